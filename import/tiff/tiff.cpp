// tiff.spi: every page of a TIFF (a document feeder's scan) through libtiff, one picture each.
// Bilevel strips (fax scans in CCITT G3/G4 above all) become 1-bit pictures, turned upright;
// everything else goes through libtiff's RGBA reader (palettes, grey, 16-bit samples, CMYK, YCbCr,
// tiles, any orientation) and becomes grey or colour (grey when the reader reduces it), with
// transparency composed over white. libtiff reports nothing: its messages go to handlers of this
// file that drop them.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "spi_common.h"

namespace {

constexpr spi::Format kFormat = {"Quorvel TIFF reader (libtiff)", "*.tif;*.tiff", "TIFF"};

// libtiff refuses single allocations above this: an RGBA raster of the largest picture we
// deliver (2^26 pixels) takes 256 MiB.
constexpr tmsize_t kMaxAlloc = tmsize_t(256) << 20;

// libtiff's messages print nothing: errors are counted, and so are a decoder's warnings, which
// tell of rows it patched (a fax decoder meeting a bad code word warns and goes on).
// Returning 1 keeps libtiff's own, printing, handlers out.
int count_error(TIFF*, void* damage, const char*, const char*, va_list) {
    ++*static_cast<int*>(damage);
    return 1;
}
int count_decoder_warning(TIFF*, void* damage, const char* module, const char*, va_list) {
    if (module && std::strstr(module, "Decode")) ++*static_cast<int*>(damage);
    return 1;
}

// libtiff reads the file's bytes in memory through these, on every platform alike.
struct Source {
    std::span<const uint8_t> bytes;
    uint64_t at = 0;
};
tmsize_t source_read(thandle_t handle, void* buffer, tmsize_t size) {
    auto& source = *static_cast<Source*>(handle);
    if (size <= 0 || source.at >= source.bytes.size()) return 0;
    const size_t n = size_t(std::min<uint64_t>(uint64_t(size), source.bytes.size() - source.at));
    std::memcpy(buffer, source.bytes.data() + source.at, n);
    source.at += n;
    return tmsize_t(n);
}
tmsize_t source_write(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t source_seek(thandle_t handle, toff_t offset, int whence) {
    auto& source = *static_cast<Source*>(handle);
    const uint64_t base = whence == SEEK_CUR   ? source.at
                          : whence == SEEK_END ? source.bytes.size()
                                               : 0;
    // Offsets are unsigned: a step back from the end wraps, and anything past the bytes fails.
    const uint64_t to = base + offset;
    if (to > source.bytes.size()) return toff_t(-1);
    source.at = to;
    return toff_t(to);
}
int source_close(thandle_t) {
    return 0;  // the bytes belong to the caller
}
toff_t source_size(thandle_t handle) {
    return static_cast<Source*>(handle)->bytes.size();
}
int source_map(thandle_t, void**, toff_t*) {
    return 0;  // plain reads, through the checks of source_read
}
void source_unmap(thandle_t, void*, toff_t) {}

struct TiffClose {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* opts) const { TIFFOpenOptionsFree(opts); }
};

// The least compressed size that can hold `raw` bytes of `rows` rows: stored data is whole,
// a fax row takes at least one bit, the dictionary and run-length coders shrink by bounded
// factors. Coders without a known bound only need their data inside the file.
uint64_t least_bytes(uint16_t compression, uint64_t raw, uint64_t rows) {
    switch (compression) {
        case COMPRESSION_NONE:
            return raw;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            return (rows + 7) / 8;
        case COMPRESSION_PACKBITS:
            return raw / 64;  // 2 bytes make at most 128
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
        case COMPRESSION_JPEG:
            return raw / 4096;
        default:
            return 1;
    }
}

// True when every strip or tile lies inside the file and together they can hold the picture.
bool deliverable(TIFF* tif, uint64_t file_size, uint32_t width, uint32_t height) {
    uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint64_t stored = 0;
    for (uint32_t i = 0; i < count; ++i) {
        int err = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &err);
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &err);
        if (err || offset > file_size || bytes > file_size - offset) return false;
        stored = bytes > UINT64_MAX - stored ? UINT64_MAX : stored + bytes;  // cannot wrap
    }
    const uint64_t raw = (uint64_t(width) * samples * bits + 7) / 8 * height;
    return stored >= least_bytes(compression, raw, height);
}

// Row y of a stored bilevel picture written into a bitmap's row, mirrored when the picture is
// stored right to left.
void put_bilevel_row(const uint8_t* from, uint8_t* to, size_t bytes, uint32_t width, bool mirror) {
    if (!mirror) {
        std::memcpy(to, from, bytes);
        return;
    }
    std::memset(to, 0, bytes);
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t source = width - 1 - x;
        if (from[source / 8] >> (7 - source % 8) & 1) to[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
}

// A bilevel picture of strips read as stored: bit 0 white or black by its photometric tag.
// Stored upside down or right to left (orientations 2 to 4) its rows are put back in place; a
// fax page of 8192 pixels a side so costs 8 MiB, not the 512 MiB of colour and alpha.
int32_t read_bilevel(TIFF* tif, uint32_t width, uint32_t height, bool zero_is_white,
                     uint16_t orientation, PlatformHandle* info, PlatformHandle* bits) {
    const bool mirror = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;
    const bool flip = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT;
    uint32_t rows_per_strip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::min(std::max(rows_per_strip, 1u), height);
    const tmsize_t row_bytes = TIFFScanlineSize(tif);
    if (row_bytes != tmsize_t((width + 7) / 8)) return SUSIE_BAD_DATA;
    spi::Dib dib;
    if (!dib.create_bilevel(int32_t(width), int32_t(height), zero_is_white)) return SUSIE_NO_MEMORY;
    std::vector<uint8_t> strip(size_t(row_bytes) * rows_per_strip);
    for (uint32_t y = 0, s = 0; y < height; y += rows_per_strip, ++s) {
        const uint32_t rows = std::min(rows_per_strip, height - y);
        const tmsize_t want = row_bytes * tmsize_t(rows);
        if (TIFFReadEncodedStrip(tif, s, strip.data(), want) != want) return SUSIE_BAD_DATA;
        for (uint32_t r = 0; r < rows; ++r)
            put_bilevel_row(&strip[size_t(r) * size_t(row_bytes)],
                            dib.row(int32_t(flip ? height - 1 - (y + r) : y + r)),
                            size_t(row_bytes), width, mirror);
    }
    return dib.deliver(info, bits);
}

// The RGBA reader hands out alpha premultiplied, so white shows through by 255 - alpha.
void composed(uint32_t p, uint8_t* rgb) {
    const unsigned paper = 255 - TIFFGetA(p);
    rgb[0] = uint8_t(std::min(255u, TIFFGetR(p) + paper));
    rgb[1] = uint8_t(std::min(255u, TIFFGetG(p) + paper));
    rgb[2] = uint8_t(std::min(255u, TIFFGetB(p) + paper));
}

// A picture the reader reduces, stored upright in strips, goes through the RGBA reader a band
// of strips at a time straight into grey: an 8192-pixel square of LZW colour costs its 64 MiB
// of grey and a band, not a 256 MiB raster besides.
int32_t read_rgba_bands(TIFF* tif, uint32_t width, uint32_t height, PlatformHandle* info,
                        PlatformHandle* bits) {
    uint32_t rows_per_strip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::min(std::max(rows_per_strip, 1u), height);
    // Whole strips, at least 64 rows: a band that began inside a strip would decode its
    // beginning again.
    const uint32_t band = rows_per_strip * ((63 + rows_per_strip) / rows_per_strip);
    char message[1024];
    TIFFRGBAImage image;
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 1, message))
        return SUSIE_BAD_DATA;
    struct End {
        TIFFRGBAImage& image;
        ~End() { TIFFRGBAImageEnd(&image); }
    } end{image};
    image.req_orientation = ORIENTATION_TOPLEFT;
    spi::Dib dib;
    if (!dib.create_grey(int32_t(width), int32_t(height))) return SUSIE_NO_MEMORY;
    std::vector<uint32_t> raster(size_t(width) * std::min(band, height));
    for (uint32_t y = 0; y < height; y += band) {
        const uint32_t rows = std::min(band, height - y);
        image.row_offset = int(y);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), width, rows)) return SUSIE_BAD_DATA;
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* to = dib.row(int32_t(y + r));
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t rgb[3];
                composed(raster[size_t(r) * width + x], rgb);
                to[x] = spi::grey_of(rgb[0], rgb[1], rgb[2]);
            }
        }
    }
    return dib.deliver(info, bits);
}

// Any other picture through the RGBA reader, which also applies the orientation tag.
int32_t read_rgba(TIFF* tif, uint32_t width, uint32_t height, uint16_t orientation,
                  PlatformHandle* info, PlatformHandle* bits) {
    if (spi::grey_enough(width, height) && !TIFFIsTiled(tif) && orientation == ORIENTATION_TOPLEFT)
        return read_rgba_bands(tif, width, height, info, bits);
    char message[1024];
    if (!TIFFRGBAImageOK(tif, message)) return SUSIE_BAD_DATA;
    std::vector<uint32_t> raster(size_t(width) * height);
    if (!TIFFReadRGBAImageOriented(tif, width, height, raster.data(), ORIENTATION_TOPLEFT, 1))
        return SUSIE_BAD_DATA;
    // Each row is composed as it is delivered: no third copy of the picture.
    bool grey = true;
    for (size_t i = 0; i < raster.size() && grey; ++i) {
        uint8_t rgb[3];
        composed(raster[i], rgb);
        grey = rgb[0] == rgb[1] && rgb[0] == rgb[2];
    }
    return spi::deliver_rows(
        int32_t(width), int32_t(height), grey,
        [&](int32_t y, uint8_t* rgb) {
            const uint32_t* row = &raster[size_t(y) * width];
            for (uint32_t x = 0; x < width; ++x) composed(row[x], rgb + 3 * size_t(x));
        },
        info, bits);
}

// Some decoders report damage and go on with patched rows: any damage reported while
// reading the pixels refuses the picture.
// A TIFF opened on the bytes, its messages counted in damage; null when libtiff refuses it.
std::unique_ptr<TIFF, TiffClose> open_tiff(Source& source, int& damage) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
    if (!opts) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), count_error, &damage);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), count_decoder_warning, &damage);
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxAlloc);
    // Plain reads ("m": no mapping) through the bounds checks of source_read.
    return std::unique_ptr<TIFF, TiffClose>(
        TIFFClientOpenExt("picture", "rm", &source, source_read, source_write, source_seek,
                          source_close, source_size, source_map, source_unmap, opts.get()));
}

// The pages of the file: libtiff follows the chain of directories and stops at a loop.
int32_t count_tiff(std::span<const uint8_t> file) {
    int damage = 0;
    Source source{file};
    std::unique_ptr<TIFF, TiffClose> tif = open_tiff(source, damage);
    if (!tif) return 0;
    return int32_t(std::min<tdir_t>(TIFFNumberOfDirectories(tif.get()), INT32_MAX));
}

int32_t read_tiff(std::span<const uint8_t> file, int32_t page, PlatformHandle* info,
                  PlatformHandle* bits) {
    const uint64_t file_size = file.size();
    int damage = 0;
    Source source{file};
    std::unique_ptr<TIFF, TiffClose> tif = open_tiff(source, damage);
    if (!tif) return SUSIE_BAD_DATA;
    if (page > 0 && !TIFFSetDirectory(tif.get(), tdir_t(page))) return SUSIE_BAD_DATA;
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) || !spi::side_ok(width, height) ||
        !deliverable(tif.get(), file_size, width, height))
        return SUSIE_BAD_DATA;
    uint16_t bits_per_sample = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG,
             orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits_per_sample);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    const bool has_photometric = TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    const bool bilevel =
        bits_per_sample == 1 && samples == 1 && has_photometric &&
        (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) &&
        !TIFFIsTiled(tif.get()) && orientation >= ORIENTATION_TOPLEFT &&
        orientation <= ORIENTATION_BOTLEFT;
    // Complaints about the directory that libtiff got over do not count; damaged pixels do.
    damage = 0;
    PlatformHandle picture_info = nullptr, picture_bits = nullptr;
    const int32_t result =
        bilevel ? read_bilevel(tif.get(), width, height, photometric == PHOTOMETRIC_MINISWHITE,
                               orientation, &picture_info, &picture_bits)
                : read_rgba(tif.get(), width, height, orientation, &picture_info, &picture_bits);
    if (result != SUSIE_OK) return result;
    if (damage) {
        platform_local_free(picture_info);
        platform_local_free(picture_bits);
        return SUSIE_BAD_DATA;
    }
    *info = picture_info;
    *bits = picture_bits;
    return SUSIE_OK;
}

// Byte order mark and the version: 42 for classic TIFF, 43 for BigTIFF.
bool is_tiff(const uint8_t* p) {
    const bool intel = p[0] == 'I' && p[1] == 'I' && p[3] == 0 && (p[2] == 42 || p[2] == 43);
    const bool motorola = p[0] == 'M' && p[1] == 'M' && p[2] == 0 && (p[3] == 42 || p[3] == 43);
    return intel || motorola;
}

int32_t first_page(std::span<const uint8_t> file, PlatformHandle* info, PlatformHandle* bits) {
    return read_tiff(file, 0, info, bits);
}

}  // namespace

SPI_PICTURE_PLUGIN(kFormat, is_tiff, first_page)

SPI_PICTURE_PAGES(count_tiff, read_tiff)
