// Image import: hands a picture file to the "*.spi" image-import plug-ins beside the program and
// turns the first picture delivered into grey.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitfield.h"
#include "import_internal.h"
#include "own.h"
#include "platform.h"
#include "platform_files.h"
#include "quorvel.h"
#include "reduce_internal.h"
#include "search_internal.h"
#include "susie.h"

namespace {
uint32_t get16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t get32(const uint8_t* p) {
    return get16(p) | get16(p + 2) << 16;
}

using Field = BitField;  // one colour component described by a bit-field mask

using qv::Gray;

// The two handles of a delivered picture: unlocked and freed on every path.
class Picture {
   public:
    PlatformHandle info = nullptr;
    PlatformHandle bits = nullptr;
    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture() {
        // A plug-in that stored one handle twice must not make us free it twice.
        if (bits == info) bits = nullptr;
        for (PlatformHandle h : {info, bits}) {
            if (!h) continue;
            while (platform_local_unlock(h)) {
            }
            platform_local_free(h);
        }
    }
};

// Converts the delivered picture; the locks it takes are released by Picture.
GrayImage* convert(const Picture& picture) {
    const void* info = platform_local_lock(picture.info);
    const void* bits = platform_local_lock(picture.bits);
    if (!info || !bits) return nullptr;
    return dib_to_gray_reduced(static_cast<const uint8_t*>(info),
                               platform_local_size(picture.info),
                               static_cast<const uint8_t*>(bits),
                               platform_local_size(picture.bits));
}

// The sides an information block declares (rows either way), when it is long enough.
void declared_sides(const Picture& picture, int64_t& width, int64_t& height) {
    const auto* block = static_cast<const uint8_t*>(platform_local_lock(picture.info));
    if (block && platform_local_size(picture.info) >= 12) {
        width = int32_t(get32(block + 4));
        height = int32_t(get32(block + 8));
        if (height < 0) height = -height;
    }
    if (block) platform_local_unlock(picture.info);
}

// Tries one plug-in library on the picture's bytes and tells how far it got; the picture, when
// there is one, is converted and released here, and image then owns the grey.
int32_t try_plugin(void* library, const char* path, const std::vector<uint8_t>& bytes,
                   const uint8_t* header, ImageReport& report, GrayImage*& image) {
    auto info = reinterpret_cast<SusieGetPluginInfoFn>(platform_symbol(library, "GetPluginInfo"));
    auto supported = reinterpret_cast<SusieIsSupportedFn>(platform_symbol(library, "IsSupported"));
    auto get = reinterpret_cast<SusieGetPictureFn>(platform_symbol(library, "GetPicture"));
    char name[QV_PATH_MAX];  // receives the plug-in's version text
    if (!info || !supported || !get) return IMAGE_NO_PLUGIN;
    if (info(0, name, QV_PATH_MAX) != 4 || std::memcmp(name, "00IN", 5) != 0)
        return IMAGE_NO_PLUGIN;
    // An empty file is offered for its (zero) header, but no plug-in gets bytes it cannot have.
    if (!supported(path, header) || bytes.empty()) return IMAGE_NOT_ACCEPTED;
    PlatformHandle hinfo = nullptr, hbits = nullptr;
    // The bytes read once, in memory: no plug-in opens the picture again by its name.
    // On failure the handles are the plug-in's business: they are not touched.
    report.error = get(reinterpret_cast<const char*>(bytes.data()), int32_t(bytes.size()),
                       SUSIE_INPUT_MEMORY, &hinfo, &hbits, nullptr, 0);
    // A plug-in of another maker that reads files only says so; it gets the file's name, as
    // plug-ins always have, so that it keeps working (ours all take the bytes).
    if (report.error == SUSIE_NOT_SUPPORTED) {
        hinfo = hbits = nullptr;
        report.error = get(path, 0, 0, &hinfo, &hbits, nullptr, 0);
    }
    if (report.error != SUSIE_OK) return IMAGE_NOT_DELIVERED;
    Picture picture;
    picture.info = hinfo;
    picture.bits = hbits;
    declared_sides(picture, report.width, report.height);
    image = convert(picture);
    if (image) return IMAGE_READ;
    // Larger pictures are read reduced; only sides no whole factor brings within the grey
    // image's limit are too large.
    const bool sides = report.width >= 1 && report.height >= 1 &&
                       gray_reduce_factor(uint64_t(report.width), uint64_t(report.height)) != 0;
    return sides ? IMAGE_UNKNOWN_FORM : IMAGE_TOO_LARGE;
}

void copy_text(char (&to)[QV_PATH_MAX], const std::string& text) {
    std::snprintf(to, sizeof to, "%s", text.c_str());
}
}  // namespace

namespace {
// What the information block says about the pixel bits, once checked.
struct DibFormat {
    uint32_t header_size, depth, compression, colours_used;
    int64_t width, height;
    bool top_down;
    uint64_t stride;
};

// First stage: the header read and checked against both blocks. False for any form that is
// not read, for sides of 0 or above 4096 (with reduce: sides no reduction brings within 4096),
// and for bits too short for the rows.
bool check_format(const uint8_t* info, size_t info_size, size_t bits_size, DibFormat& f,
                  bool reduce = false) {
    if (info_size < sizeof(PlatformBitmapInfoHeader)) return false;
    f.header_size = get32(info);
    f.width = int32_t(get32(info + 4));
    const int64_t signed_height = int32_t(get32(info + 8));
    const uint32_t planes = get16(info + 12);
    f.depth = get16(info + 14);
    f.compression = get32(info + 16);
    f.colours_used = get32(info + 32);
    if (f.header_size < sizeof(PlatformBitmapInfoHeader) || f.header_size > info_size ||
        planes != 1)
        return false;
    f.top_down = signed_height < 0;
    f.height = f.top_down ? -signed_height : signed_height;
    if (f.width < 1 || f.height < 1) return false;
    if (reduce ? gray_reduce_factor(uint64_t(f.width), uint64_t(f.height)) == 0
               : f.width > QV_MAX_SIDE || f.height > QV_MAX_SIDE)
        return false;
    f.stride = (uint64_t(f.width) * f.depth + 31) / 32 * 4;
    return f.stride * uint64_t(f.height) <= bits_size;
}

bool indexed(const DibFormat& f) {
    return f.depth == 1 || f.depth == 4 || f.depth == 8;
}

// Second stage, indexed pictures: the grey of each colour-table entry; indices past the table
// read as black.
bool read_palette(const uint8_t* info, size_t info_size, const DibFormat& f,
                  uint8_t (&palette)[256]) {
    if (f.compression != PLATFORM_BI_RGB) return false;
    uint64_t entries = f.colours_used ? f.colours_used : 1u << f.depth;
    if (entries > (1u << f.depth)) entries = 1u << f.depth;
    if (entries * 4 > info_size - f.header_size) return false;
    for (uint64_t i = 0; i < entries; ++i) {
        const uint8_t* q = info + f.header_size + 4 * i;  // blue, green, red, reserved
        palette[i] = uint8_t((q[0] + q[1] + q[2]) / 3);
    }
    return true;
}

struct Fields {
    Field red{0}, green{0}, blue{0};
};

// Second stage, direct colours: the bit fields of red, green and blue.
bool read_fields(const uint8_t* info, size_t info_size, const DibFormat& f, Fields& fields) {
    if (f.depth != 16 && f.depth != 24 && f.depth != 32) return false;
    if (f.compression == PLATFORM_BI_BITFIELDS) {
        // Newer headers hold the masks themselves; the classic one has them behind it.
        const size_t at = f.header_size >= 52 ? 40 : f.header_size;
        if (info_size < at + 12) return false;
        fields = Fields{Field(get32(info + at)), Field(get32(info + at + 4)),
                        Field(get32(info + at + 8))};
        return true;
    }
    if (f.compression != PLATFORM_BI_RGB) return false;
    if (f.depth == 16)
        fields = Fields{Field(0x7C00), Field(0x03E0), Field(0x001F)};
    else
        fields = Fields{Field(0xFF0000), Field(0x00FF00), Field(0x0000FF)};
    return true;
}

// Third stage, indexed rows: a whole byte of indices at a time through a table of the greys
// it stands for, 8 pixels of a two-colour scan at once (importing the 3950 x 3950 bitmap of a
// 3000-byte payload took 18 ms pixel by pixel, 6 ms so).
void indexed_rows(const uint8_t* bits, const DibFormat& f, const uint8_t (&palette)[256],
                  GrayImage& image) {
    const size_t width = size_t(f.width), depth = f.depth, per_byte = 8 / depth;
    uint8_t greys[256][8];
    for (size_t b = 0; b < 256; ++b)
        for (size_t k = 0; k < per_byte; ++k)
            greys[b][k] = palette[(b >> (8 - depth * (k + 1))) & ((1u << depth) - 1)];
    const size_t whole = width / per_byte;
    // An 8-bit grey picture's palette is most often the identity: its rows are the grey.
    bool identity = depth == 8;
    for (size_t v = 0; identity && v < 256; ++v) identity = palette[v] == v;
    for (int64_t y = 0; y < f.height; ++y) {
        const uint8_t* row = bits + f.stride * uint64_t(f.top_down ? y : f.height - 1 - y);
        uint8_t* out = image.pixels + size_t(y) * width;
        if (identity) {
            std::memcpy(out, row, width);
            continue;
        }
        for (size_t i = 0; i < whole; ++i) std::memcpy(out + i * per_byte, greys[row[i]], per_byte);
        for (size_t x = whole * per_byte; x < width; ++x)
            out[x] = greys[row[whole]][x - whole * per_byte];
    }
}

// Third stage, direct rows: each pixel's fields, the truncated mean of the three.
void field_rows(const uint8_t* bits, const DibFormat& f, const Fields& fields,
                GrayImage& image) {
    const size_t width = size_t(f.width), bytes = f.depth / 8;
    for (int64_t y = 0; y < f.height; ++y) {
        const uint8_t* row = bits + f.stride * uint64_t(f.top_down ? y : f.height - 1 - y);
        uint8_t* out = image.pixels + size_t(y) * width;
        for (size_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * bytes;
            uint32_t value = p[0] | uint32_t(p[1]) << 8;
            if (bytes >= 3) value |= uint32_t(p[2]) << 16;
            if (bytes == 4) value |= uint32_t(p[3]) << 24;
            out[x] = uint8_t((fields.red(value) + fields.green(value) + fields.blue(value)) / 3);
        }
    }
}
}  // namespace

GrayImage* dib_to_gray(const uint8_t* info, size_t info_size, const uint8_t* bits,
                       size_t bits_size) noexcept {
    if (!info || !bits) return nullptr;
    DibFormat format{};
    if (!check_format(info, info_size, bits_size, format)) return nullptr;
    uint8_t palette[256] = {};
    Fields fields;
    if (indexed(format) ? !read_palette(info, info_size, format, palette)
                        : !read_fields(info, info_size, format, fields))
        return nullptr;
    Gray image(gray_create(uint16_t(format.width), uint16_t(format.height)));
    if (!image) return nullptr;
    if (indexed(format))
        indexed_rows(bits, format, palette, *image);
    else
        field_rows(bits, format, fields, *image);
    return image.release();
}

GrayImage* dib_to_gray_reduced(const uint8_t* info, size_t info_size, const uint8_t* bits,
                               size_t bits_size) noexcept {
    if (!info || !bits) return nullptr;
    DibFormat format{};
    if (!check_format(info, info_size, bits_size, format, true)) return nullptr;
    const uint32_t factor = gray_reduce_factor(uint64_t(format.width), uint64_t(format.height));
    if (factor == 1) return dib_to_gray(info, info_size, bits, bits_size);
    uint8_t palette[256] = {};
    Fields fields;
    if (indexed(format) ? !read_palette(info, info_size, format, palette)
                        : !read_fields(info, info_size, format, fields))
        return nullptr;
    try {
        // Converted a row at a time into block sums: the whole picture is never held in grey.
        // Each row goes through the same row stages as a whole picture, as a picture of one row.
        GrayReducer reducer(uint32_t(format.width), uint32_t(format.height), factor);
        std::vector<uint8_t> row(static_cast<size_t>(format.width));
        GrayImage line{0, 1, row.data()};  // only its pixels are written, width comes from the format
        DibFormat one = format;
        one.height = 1;
        one.top_down = true;
        for (int64_t y = 0; y < format.height; ++y) {
            const uint8_t* source =
                bits + format.stride * uint64_t(format.top_down ? y : format.height - 1 - y);
            if (indexed(format))
                indexed_rows(source, one, palette, line);
            else
                field_rows(source, one, fields, line);
            reducer.add_row(row.data());
        }
        return reducer.release();
    } catch (...) {
        return nullptr;
    }
}

// The report passes the platform's kind on as it is.
static_assert(int(IMAGE_KIND_FOLDER) == int(PLATFORM_KIND_FOLDER) &&
              int(IMAGE_KIND_PIPE) == int(PLATFORM_KIND_PIPE) &&
              int(IMAGE_KIND_DEVICE) == int(PLATFORM_KIND_DEVICE) &&
              int(IMAGE_KIND_OTHER) == int(PLATFORM_KIND_OTHER));

bool picture_bytes(const char* path, std::vector<uint8_t>& bytes, ImageReport& report) noexcept {
    report = ImageReport{};
    bytes.clear();
    if (!path) return false;
    try {
        // Only a regular file, checked on the descriptor read: a pipe or a device would make
        // the reading wait for ever.
        unsigned long long size = 0;
        PlatformKind kind = PLATFORM_KIND_FILE;
        errno = 0;
        qv::File file(platform_open_regular(path, &size, &kind));
        if (!file) {
            report.outcome = kind == PLATFORM_KIND_FILE ? IMAGE_NO_FILE : IMAGE_NOT_FILE;
            report.error = errno;
            report.kind = kind;
            return false;
        }
        report.bytes = size;
        if (size > QV_IMPORT_MAX_BYTES) {
            report.outcome = IMAGE_FILE_TOO_LARGE;
            return false;
        }
        bytes.resize(size_t(size));
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
        // A file that grew since it was measured is read on to its end, within the limit.
        uint8_t more[1 << 16];
        for (size_t n; (n = std::fread(more, 1, sizeof more, file.get())) > 0;) {
            if (bytes.size() + n > QV_IMPORT_MAX_BYTES) {
                report.outcome = IMAGE_FILE_TOO_LARGE;
                report.bytes = bytes.size() + n;
                bytes.clear();
                return false;
            }
            bytes.insert(bytes.end(), more, more + n);
        }
        report.bytes = bytes.size();
        if (std::ferror(file.get())) {
            report.outcome = IMAGE_UNREAD;
            report.error = errno;
            bytes.clear();
            return false;
        }
        return true;
    } catch (...) {
        report.outcome = IMAGE_UNREAD;
        report.error = ENOMEM;
        bytes.clear();
        return false;
    }
}

GrayImage* picture_import(const char* path, const std::vector<uint8_t>& bytes,
                          ImageReport& report) noexcept {
    try {
        // The file's first bytes, zero-filled behind a short file.
        uint8_t header[SUSIE_HEADER_SIZE] = {};
        if (!bytes.empty())
            std::memcpy(header, bytes.data(), std::min(bytes.size(), sizeof header));
        report.outcome = IMAGE_NO_PLUGIN;
        std::string folder, tried;
        std::vector<std::string> files;
        if (!search_beside_program("*.spi", folder, files)) return nullptr;
        GrayImage* image = nullptr;
        for (const std::string& file : files) {
            qv::Library library(platform_load((folder + file).c_str()));
            if (!library) continue;
            ImageReport one = report;
            one.error = 0;
            one.width = one.height = 0;
            const int32_t outcome = try_plugin(library.get(), path, bytes, header, one, image);
            if (outcome == IMAGE_NO_PLUGIN) continue;
            tried += (tried.empty() ? "" : ", ") + file;
            // The furthest any plug-in got is what a failure is told by.
            if (outcome > report.outcome) {
                report.outcome = outcome;
                report.error = one.error;
                report.width = one.width;
                report.height = one.height;
                copy_text(report.plugin, file);
            }
            if (image) break;
        }
        if (!tried.empty() && report.outcome == IMAGE_NO_PLUGIN)
            report.outcome = IMAGE_NOT_ACCEPTED;
        copy_text(report.plugins, tried);
        return image;
    } catch (...) {
        return nullptr;
    }
}

GrayImage* image_import_report(const char* path, ImageReport* report) noexcept {
    ImageReport ignored;
    ImageReport& r = report ? *report : ignored;
    std::vector<uint8_t> bytes;
    if (!picture_bytes(path, bytes, r)) return nullptr;
    return picture_import(path, bytes, r);
}

GrayImage* image_import(const char* path) noexcept {
    return image_import_report(path, nullptr);
}
