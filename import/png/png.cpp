// png.spi: every PNG form through libpng's simplified reader (palettes, grey, 16-bit samples,
// transparency). Palettes become 8-bit indexed, grey pictures 8-bit grey, coloured ones 24-bit
// (8-bit grey when they have alpha and the reader reduces them); transparency is composed over
// white; 16-bit samples without gamma information are taken as sRGB and scaled.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

#include "spi_common.h"

namespace {

constexpr spi::Format kFormat = {"Quorvel PNG reader (libpng " PNG_LIBPNG_VER_STRING ")", "*.png",
                                 "Portable Network Graphics"};
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Deflate turns at most 258 bytes into 2 bits: no PNG holds more than 1032 times its size.
constexpr uint64_t kMaxInflation = 1032;

struct ImageFree {
    void operator()(png_image* image) const { png_image_free(image); }
};

// The pixel bytes the header's IHDR chunk promises, filter bytes left out.
bool promised_bytes(const uint8_t* p, uint64_t& bytes) {
    if (std::memcmp(p, kSignature, 8) != 0 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
    const uint64_t width = spi::be32(p + 16), height = spi::be32(p + 20);
    const unsigned depth = p[24], type = p[25];
    const unsigned channels[7] = {1, 0, 3, 1, 2, 0, 4};
    if (type > 6 || !channels[type] || depth > 16) return false;
    // Sides checked before they are multiplied: 4096 x 4 x 16 bits a row, 4096 rows.
    if (!spi::side_ok(int64_t(width), int64_t(height))) return false;
    bytes = height * ((width * channels[type] * depth + 7) / 8);
    return true;
}

// Palette pictures keep their palette: 8-bit indices read straight into the bitmap, the
// colours (transparency composed over white) into its table. An 8192-pixel square costs
// 64 MiB so, against 448 MiB as colour and alpha read whole, then delivered as colour.
int32_t read_mapped(png_image& image, PlatformHandle* info, PlatformHandle* bits) {
    image.format = PNG_FORMAT_BGRA_COLORMAP;
    std::vector<uint8_t> map(4 * 256);  // room for any colour map libpng makes
    const PlatformRgbQuad black[256] = {};
    spi::Dib dib;
    if (!dib.create(int32_t(image.width), int32_t(image.height), 8, black)) return SUSIE_NO_MEMORY;
    if (!png_image_finish_read(&image, nullptr, dib.row(0), png_int_32(dib.stride()), map.data()))
        return SUSIE_BAD_DATA;
    PlatformRgbQuad table[256] = {};
    for (size_t i = 0; i < image.colormap_entries && i < 256; ++i) {
        const uint8_t* e = &map[4 * i];  // blue, green, red, alpha
        table[i] = {spi::over_white(e[0], e[3]), spi::over_white(e[1], e[3]),
                    spi::over_white(e[2], e[3]), 0};
    }
    dib.set_table(table);
    return dib.deliver(info, bits);
}

// Colour (or grey) and alpha in 8-bit samples, without gamma or colour-space chunks and not
// interlaced, is handed out by the simplified reader as it is stored. Such a picture, when the
// reader reduces it, is read here a row at a time, composed over white, straight into grey: an
// 8192-pixel square costs 64 MiB, not its 256 MiB of colour and alpha read whole besides.
struct RowJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const uint8_t> file;
    size_t at = 0;
    uint32_t width = 0, height = 0;
    unsigned channels = 0;  // 4 colour and alpha, 2 grey and alpha; 0 when not read so
    std::vector<uint8_t> row;
    spi::Dib dib;

    ~RowJob() { png_destroy_read_struct(&png, &info, nullptr); }
};

void read_bytes(png_structp png, png_bytep to, size_t n) {
    auto& job = *static_cast<RowJob*>(png_get_io_ptr(png));
    if (job.file.size() - job.at < n) png_error(png, "cut short");
    std::memcpy(to, job.file.data() + job.at, n);
    job.at += n;
}
[[noreturn]] void give_up(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void ignore(png_structp, png_const_charp) {}

// The header; false for a damaged one. Sets job.channels when the picture is read by rows.
// Nothing in this frame or the next has a destructor that libpng's jump could skip.
bool row_header(RowJob& job) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    png_set_read_fn(job.png, &job, read_bytes);
    png_read_info(job.png, job.info);
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(job.png, job.info, &job.width, &job.height, &depth, &type, &interlace, nullptr,
                 nullptr);
    const bool plain =
        depth == 8 && interlace == PNG_INTERLACE_NONE &&
        (type == PNG_COLOR_TYPE_RGB_ALPHA || type == PNG_COLOR_TYPE_GRAY_ALPHA) &&
        !png_get_valid(job.png, job.info,
                       PNG_INFO_gAMA | PNG_INFO_sRGB | PNG_INFO_iCCP | PNG_INFO_cHRM);
    if (plain && spi::grey_enough(job.width, job.height) && spi::side_ok(job.width, job.height))
        job.channels = type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 2;
    return true;
}

bool row_pixels(RowJob& job) {
    if (setjmp(png_jmpbuf(job.png))) return false;
    for (uint32_t y = 0; y < job.height; ++y) {
        png_read_row(job.png, job.row.data(), nullptr);
        const uint8_t* from = job.row.data();
        uint8_t* to = job.dib.row(int32_t(y));
        for (uint32_t x = 0; x < job.width; ++x, from += job.channels) {
            const uint8_t a = from[job.channels - 1];
            to[x] = job.channels == 2
                        ? spi::over_white(from[0], a)
                        : spi::grey_of(spi::over_white(from[0], a), spi::over_white(from[1], a),
                                       spi::over_white(from[2], a));
        }
    }
    png_read_end(job.png, nullptr);
    return true;
}

// SUSIE_NOT_SUPPORTED when the picture is not one to read by rows.
int32_t read_by_rows(std::span<const uint8_t> file, PlatformHandle* info, PlatformHandle* bits) {
    auto job = std::make_unique<RowJob>();
    job->file = file;
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, give_up, ignore);
    job->info = job->png ? png_create_info_struct(job->png) : nullptr;
    if (!job->info) return SUSIE_NO_MEMORY;
    if (!row_header(*job)) return SUSIE_BAD_DATA;
    if (!job->channels) return SUSIE_NOT_SUPPORTED;
    job->row.resize(size_t(job->width) * job->channels);
    if (!job->dib.create_grey(int32_t(job->width), int32_t(job->height))) return SUSIE_NO_MEMORY;
    if (!row_pixels(*job)) return SUSIE_BAD_DATA;
    return job->dib.deliver(info, bits);
}

int32_t read_png(std::span<const uint8_t> file, PlatformHandle* info, PlatformHandle* bits) {
    uint64_t promised = 0;
    if (file.size() < 33 || !promised_bytes(file.data(), promised)) return SUSIE_BAD_DATA;

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    std::unique_ptr<png_image, ImageFree> guard(&image);
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return SUSIE_BAD_DATA;
    if (!spi::side_ok(image.width, image.height) || file.size() < promised / kMaxInflation)
        return SUSIE_BAD_DATA;
    if (image.format & PNG_FORMAT_FLAG_COLORMAP) return read_mapped(image, info, bits);
    const int32_t by_rows = read_by_rows(file, info, bits);
    if (by_rows != SUSIE_NOT_SUPPORTED) return by_rows;

    const bool alpha = image.format & PNG_FORMAT_FLAG_ALPHA;
    const bool colour = image.format & PNG_FORMAT_FLAG_COLOR;
    // Colour with alpha that is not read by rows is read whole before it is composed: then a
    // picture the reader reduces is delivered grey, 320 MiB for an 8192-pixel square, not 448.
    const bool grey = !colour || (alpha && spi::grey_enough(image.width, image.height));
    image.format = colour ? (alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR)
                          : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
    // Without gAMA or sRGB, 16-bit samples are sRGB like 8-bit ones: reduce them by scaling.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;

    spi::Dib dib;
    if (!(grey ? dib.create_grey(image.width, image.height)
               : dib.create_colour(image.width, image.height)))
        return SUSIE_NO_MEMORY;
    if (!alpha) {
        if (!png_image_finish_read(&image, nullptr, dib.row(0), png_int_32(dib.stride()), nullptr))
            return SUSIE_BAD_DATA;
        return dib.deliver(info, bits);
    }
    const unsigned channels = PNG_IMAGE_PIXEL_CHANNELS(image.format);
    std::vector<uint8_t> pixels(size_t(image.width) * image.height * channels);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return SUSIE_BAD_DATA;
    const uint8_t* from = pixels.data();
    const unsigned colours = alpha ? channels - 1 : channels;
    for (int32_t y = 0; y < dib.height(); ++y) {
        uint8_t* to = dib.row(y);
        for (int32_t x = 0; x < dib.width(); ++x, from += channels) {
            const uint8_t a = alpha ? from[channels - 1] : 255;
            uint8_t c[3];
            for (unsigned k = 0; k < colours; ++k) c[k] = spi::over_white(from[k], a);
            if (!grey)
                for (unsigned k = 0; k < 3; ++k) *to++ = c[k];
            else
                *to++ = colours == 1 ? c[0] : spi::grey_of(c[0], c[1], c[2]);
        }
    }
    return dib.deliver(info, bits);
}

bool is_png(const uint8_t* header) {
    uint64_t bytes = 0;
    return promised_bytes(header, bytes);
}

}  // namespace

SPI_PICTURE_PLUGIN(kFormat, is_png, read_png)
