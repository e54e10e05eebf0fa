// Image import: hands a picture file to the "*.spi" image-import plug-ins beside the program and
// turns the first picture delivered into grey.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bitfield.h"
#include "decode_internal.h"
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

// Converts the delivered picture, or the window's part of it; the locks it takes are released
// by Picture.
GrayImage* convert(const Picture& picture, const GrayWindow* window) {
    const void* info = platform_local_lock(picture.info);
    const void* bits = platform_local_lock(picture.bits);
    if (!info || !bits) return nullptr;
    const auto* i = static_cast<const uint8_t*>(info);
    const auto* b = static_cast<const uint8_t*>(bits);
    const size_t info_size = platform_local_size(picture.info);
    const size_t bits_size = platform_local_size(picture.bits);
    return window ? dib_to_gray_window(i, info_size, b, bits_size, *window)
                  : dib_to_gray_reduced(i, info_size, b, bits_size);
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

// Which picture of a file is asked for, and what the plug-in that delivers it tells of the rest.
struct Ask {
    int32_t index = 0;  // 0: the first picture, through GetPicture as every plug-in has it
    uint32_t told = 0;  // the pictures the plug-in that took the file counts in it, or 0
    const GrayWindow* window = nullptr;  // only this part of the picture; null: all of it
};

// Tries one plug-in library on the picture's bytes and tells how far it got; the picture, when
// there is one, is converted and released here, and image then owns the grey.
int32_t try_plugin(void* library, const char* path, const std::vector<uint8_t>& bytes,
                   const uint8_t* header, Ask& ask, ImageReport& report, GrayImage*& image) {
    auto info = reinterpret_cast<SusieGetPluginInfoFn>(platform_symbol(library, "GetPluginInfo"));
    auto supported = reinterpret_cast<SusieIsSupportedFn>(platform_symbol(library, "IsSupported"));
    auto get = reinterpret_cast<SusieGetPictureFn>(platform_symbol(library, "GetPicture"));
    // The two calls of a plug-in that reads several pictures of a file count only together.
    auto count =
        reinterpret_cast<SusieGetPictureCountFn>(platform_symbol(library, "GetPictureCount"));
    auto get_at = reinterpret_cast<SusieGetPictureAtFn>(platform_symbol(library, "GetPictureAt"));
    if (!count || !get_at) count = nullptr, get_at = nullptr;
    char name[QV_PATH_MAX];  // receives the plug-in's version text
    if (!info || !supported || !get || (ask.index > 0 && !get_at)) return IMAGE_NO_PLUGIN;
    if (info(0, name, QV_PATH_MAX) != 4 || std::memcmp(name, "00IN", 5) != 0)
        return IMAGE_NO_PLUGIN;
    // An empty file is offered for its (zero) header, but no plug-in gets bytes it cannot have.
    if (!supported(path, header) || bytes.empty()) return IMAGE_NOT_ACCEPTED;
    // The first picture through the call every plug-in has, later ones by their number.
    auto picture = [&](const char* buf, int32_t len, uint32_t flag, PlatformHandle* hinfo,
                       PlatformHandle* hbits) {
        return ask.index == 0 ? get(buf, len, flag, hinfo, hbits, nullptr, 0)
                              : get_at(buf, len, flag, ask.index, hinfo, hbits, nullptr, 0);
    };
    PlatformHandle hinfo = nullptr, hbits = nullptr;
    // The bytes read once, in memory: no plug-in opens the picture again by its name.
    // On failure the handles are the plug-in's business: they are not touched.
    const auto* memory = reinterpret_cast<const char*>(bytes.data());
    const auto size = int32_t(bytes.size());
    report.error = picture(memory, size, SUSIE_INPUT_MEMORY, &hinfo, &hbits);
    // A plug-in of another maker that reads files only says so; it gets the file's name, as
    // plug-ins always have, so that it keeps working (ours all take the bytes).
    const bool by_name = report.error == SUSIE_NOT_SUPPORTED;
    if (by_name) {
        hinfo = hbits = nullptr;
        report.error = picture(path, 0, SUSIE_INPUT_FILE, &hinfo, &hbits);
    }
    // Asked also when the picture failed: a damaged first page leaves the others to read.
    ask.told = 0;
    if (count) {
        const int32_t told =
            by_name ? count(path, 0, SUSIE_INPUT_FILE) : count(memory, size, SUSIE_INPUT_MEMORY);
        ask.told = told > 0 ? uint32_t(told) : 0;
    }
    if (report.error != SUSIE_OK) return IMAGE_NOT_DELIVERED;
    Picture delivered;
    delivered.info = hinfo;
    delivered.bits = hbits;
    declared_sides(delivered, report.width, report.height);
    image = convert(delivered, ask.window);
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

namespace {
// Converts rows [y0, y0 + height) of the picture a row at a time, each through the same row
// stages as a whole picture (as a picture of one row), and hands columns [x0, x0 + width) of
// each to a reducer: the whole picture is never held in grey.
GrayImage* reduce_rows(const uint8_t* info, size_t info_size, const uint8_t* bits,
                       const DibFormat& format, const GrayWindow& w) {
    uint8_t palette[256] = {};
    Fields fields;
    if (indexed(format) ? !read_palette(info, info_size, format, palette)
                        : !read_fields(info, info_size, format, fields))
        return nullptr;
    try {
        GrayReducer reducer(uint32_t(w.width), uint32_t(w.height), w.factor);
        std::vector<uint8_t> row(static_cast<size_t>(format.width));
        GrayImage line{0, 1, row.data()};  // only its pixels are written, width comes from the format
        DibFormat one = format;
        one.height = 1;
        one.top_down = true;
        for (int64_t y = w.y; y < w.y + w.height; ++y) {
            const uint8_t* source =
                bits + format.stride * uint64_t(format.top_down ? y : format.height - 1 - y);
            if (indexed(format))
                indexed_rows(source, one, palette, line);
            else
                field_rows(source, one, fields, line);
            reducer.add_row(row.data() + w.x);
        }
        return reducer.release();
    } catch (...) {
        return nullptr;
    }
}
}  // namespace

GrayImage* dib_to_gray_reduced(const uint8_t* info, size_t info_size, const uint8_t* bits,
                               size_t bits_size) noexcept {
    if (!info || !bits) return nullptr;
    DibFormat format{};
    if (!check_format(info, info_size, bits_size, format, true)) return nullptr;
    const uint32_t factor = gray_reduce_factor(uint64_t(format.width), uint64_t(format.height));
    if (factor == 1) return dib_to_gray(info, info_size, bits, bits_size);
    return reduce_rows(info, info_size, bits, format,
                       GrayWindow{0, 0, format.width, format.height, factor});
}

GrayImage* dib_to_gray_window(const uint8_t* info, size_t info_size, const uint8_t* bits,
                              size_t bits_size, const GrayWindow& window) noexcept {
    if (!info || !bits) return nullptr;
    DibFormat format{};
    if (!check_format(info, info_size, bits_size, format, true)) return nullptr;
    const GrayWindow& w = window;
    if (w.factor == 0 || w.x < 0 || w.y < 0 || w.width < 1 || w.height < 1 ||
        w.x + w.width > format.width || w.y + w.height > format.height ||
        uint64_t(w.width) > uint64_t(w.factor) * QV_MAX_SIDE ||
        uint64_t(w.height) > uint64_t(w.factor) * QV_MAX_SIDE)
        return nullptr;
    return reduce_rows(info, info_size, bits, format, w);
}

namespace {
// The formats a file's first bytes tell, for the words on a picture no plug-in reads: what it
// is and, where a common tool turns it into a format the plug-ins read, that tool. Each test
// looks only at bytes the caller has.
struct KnownFormat {
    bool (*is)(std::span<const uint8_t> head);
    const char* words;
};

bool starts(std::span<const uint8_t> head, std::string_view magic, size_t at = 0) {
    return head.size() >= at + magic.size() &&
           std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}
// An ISO media file (HEIF, AVIF) whose leading ftyp box names the brand.
bool brand(std::span<const uint8_t> head, std::initializer_list<std::string_view> brands) {
    if (!starts(head, "ftyp", 4)) return false;
    for (std::string_view b : brands)
        if (starts(head, b, 8)) return true;
    return false;
}
// An SVG drawing: an XML text whose first element, within the first bytes, is <svg.
bool svg(std::span<const uint8_t> head) {
    const std::string_view text(reinterpret_cast<const char*>(head.data()),
                                std::min<size_t>(head.size(), SUSIE_HEADER_SIZE));
    const size_t open = text.find("<svg");
    return open != std::string_view::npos &&
           (starts(head, "<svg") || starts(head, "<?xml") || starts(head, "\xEF\xBB\xBF<?xml") ||
            starts(head, "<!DOCTYPE svg"));
}

using namespace std::literals;

constexpr KnownFormat kKnownFormats[] = {
    {[](auto h) { return starts(h, "GIF87a") || starts(h, "GIF89a"); },
     "a GIF picture: convert it to PNG, e.g. with ImageMagick's convert"},
    {[](auto h) { return starts(h, "RIFF") && starts(h, "WEBP", 8); },
     "a WebP picture: convert it to PNG, e.g. with dwebp"},
    {[](auto h) {
         return brand(h, {"avif", "avis"});
     },
     "an AVIF picture: convert it to PNG, e.g. with avifdec or heif-convert"},
    {[](auto h) {
         return brand(
             h, {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1"});
     },
     "a HEIC picture: convert it to PNG, e.g. with heif-convert"},
    {[](auto h) { return starts(h, "\xFF\x0A") || starts(h, "\0\0\0\x0CJXL \r\n\x87\n"sv); },
     "a JPEG XL picture: convert it to PNG, e.g. with djxl"},
    {[](auto h) {
         return starts(h, "\xFF\x4F\xFF\x51") || starts(h, "\0\0\0\x0CjP  \r\n\x87\n"sv);
     },
     "a JPEG 2000 picture: convert it to PNG, e.g. with opj_decompress"},
    {[](auto h) { return starts(h, "%PDF-"); },
     "a PDF document: convert its pages to PNG, e.g. with pdftoppm -r 600 -png"},
    {[](auto h) { return starts(h, "%!PS"); },
     "a PostScript document: convert it to PNG, e.g. with Ghostscript (gs -sDEVICE=pnggray -r600)"},
    {svg, "an SVG drawing: convert it to PNG, e.g. with rsvg-convert"},
    {[](auto h) { return starts(h, "AT&TFORM"); },
     "a DjVu document: convert it to TIFF, e.g. with ddjvu -format=tiff"},
    {[](auto h) { return starts(h, "8BPS"); },
     "a Photoshop picture: convert it to PNG, e.g. with ImageMagick's convert"},
    {[](auto h) { return starts(h, "\x89PNG\r\n\x1A\n"); }, "a PNG picture"},
    {[](auto h) { return starts(h, "\xFF\xD8\xFF"); }, "a JPEG picture"},
    {[](auto h) {
         return starts(h, "II*") || starts(h, "MM\0*"sv) || starts(h, "II+") ||
                starts(h, "MM\0+"sv);
     },
     "a TIFF picture"},
    {[](auto h) { return starts(h, "BM"); }, "a Windows bitmap"},
};
}  // namespace

size_t image_format_words(const uint8_t* head, size_t size, char* out, size_t capacity) noexcept {
    if (!out || capacity == 0) return 0;
    out[0] = '\0';
    if (!head) return 0;
    const std::span<const uint8_t> bytes(head, size);
    for (const KnownFormat& f : kKnownFormats) {
        if (!f.is(bytes)) continue;
        const size_t n = std::strlen(f.words);
        if (n >= capacity) return 0;
        std::memcpy(out, f.words, n + 1);
        return n;
    }
    return 0;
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

namespace {
// The plug-ins beside the program tried in search order on picture ask.index of the bytes; only
// the one named by only (a file of the program's folder) when it is given. The plug-in that
// delivers is named in report.plugin.
GrayImage* import_at(const char* path, const std::vector<uint8_t>& bytes, Ask& ask,
                     const std::string& only, ImageReport& report) {
    // The file's first bytes, zero-filled behind a short file.
    uint8_t header[SUSIE_HEADER_SIZE] = {};
    if (!bytes.empty()) std::memcpy(header, bytes.data(), std::min(bytes.size(), sizeof header));
    report.outcome = IMAGE_NO_PLUGIN;
    std::string folder, tried;
    std::vector<std::string> files;
    if (!search_beside_program("*.spi", folder, files)) return nullptr;
    if (!only.empty()) files.assign(1, only);
    GrayImage* image = nullptr;
    uint32_t told = 0;  // what the plug-in that got furthest counted
    for (const std::string& file : files) {
        qv::Library library(platform_load((folder + file).c_str()));
        if (!library) continue;
        ImageReport one = report;
        one.error = 0;
        one.width = one.height = 0;
        ask.told = 0;
        const int32_t outcome = try_plugin(library.get(), path, bytes, header, ask, one, image);
        if (outcome == IMAGE_NO_PLUGIN) continue;
        tried += (tried.empty() ? "" : ", ") + file;
        // The furthest any plug-in got is what a failure is told by.
        if (outcome > report.outcome) {
            told = ask.told;
            report.outcome = outcome;
            report.error = one.error;
            report.width = one.width;
            report.height = one.height;
            copy_text(report.plugin, file);
        }
        if (image) break;
    }
    ask.told = told;
    if (!tried.empty() && report.outcome == IMAGE_NO_PLUGIN) report.outcome = IMAGE_NOT_ACCEPTED;
    copy_text(report.plugins, tried);
    if (report.outcome == IMAGE_NOT_ACCEPTED)
        image_format_words(bytes.data(), bytes.size(), report.format, sizeof report.format);
    return image;
}
}  // namespace

GrayImage* picture_import(const char* path, const std::vector<uint8_t>& bytes,
                          ImageReport& report) noexcept {
    try {
        Ask first;
        return import_at(path, bytes, first, "", report);
    } catch (...) {
        return nullptr;
    }
}

GrayImage* picture_import_window(const char* path, const std::vector<uint8_t>& bytes,
                                 const GrayWindow& window, ImageReport& report) noexcept {
    try {
        Ask first;
        first.window = &window;
        return import_at(path, bytes, first, "", report);
    } catch (...) {
        return nullptr;
    }
}

// A picture file held in memory, and what the plug-in that read its first picture told.
struct PictureFile {
    std::string path;
    std::vector<uint8_t> bytes;
    ImageReport opened;  // how the file was opened and read
    uint32_t told = 1;   // pictures in the file: 1 until a plug-in counts them
    std::string reader;  // the plug-in that delivered the first picture, once it has
};

PictureFile* picture_open(const char* path, ImageReport* report) noexcept {
    ImageReport ignored;
    ImageReport& r = report ? *report : ignored;
    try {
        auto file = std::make_unique<PictureFile>();
        if (!picture_bytes(path, file->bytes, r)) return nullptr;
        file->path = path;
        file->opened = r;
        return file.release();
    } catch (...) {
        r.outcome = IMAGE_UNREAD;
        r.error = ENOMEM;
        return nullptr;
    }
}

uint32_t picture_count(const PictureFile* file) noexcept {
    return file ? std::min<uint32_t>(file->told, QV_IMPORT_MAX_PAGES) : 0;
}

uint32_t picture_told(const PictureFile* file) noexcept {
    return file ? file->told : 0;
}

GrayImage* picture_import_at(PictureFile* file, uint32_t index, ImageReport* report) noexcept {
    ImageReport ignored;
    ImageReport& r = report ? *report : ignored;
    if (!file) return nullptr;
    r = file->opened;
    if (index >= picture_count(file)) {
        r.outcome = IMAGE_NOT_DELIVERED;
        r.error = SUSIE_BAD_DATA;
        return nullptr;
    }
    try {
        Ask ask;
        ask.index = int32_t(index);
        // Later pictures come from the plug-in that read the first: it is the one that counted.
        GrayImage* image =
            import_at(file->path.c_str(), file->bytes, ask, index == 0 ? "" : file->reader, r);
        // The plug-in that took the file counts its pictures, even when the first failed.
        if (index == 0 && r.outcome >= IMAGE_NOT_DELIVERED) {
            file->reader = r.plugin;
            file->told = std::max<uint32_t>(ask.told, 1);
        }
        return image;
    } catch (...) {
        return nullptr;
    }
}

GrayImage* picture_import_window_at(PictureFile* file, uint32_t index, const GrayWindow& window,
                                    ImageReport& report) noexcept {
    if (!file || index >= picture_count(file)) return nullptr;
    report = file->opened;
    try {
        Ask ask;
        ask.index = int32_t(index);
        ask.window = &window;
        // Asked of the plug-in that delivered the file's pictures before.
        return import_at(file->path.c_str(), file->bytes, ask, file->reader, report);
    } catch (...) {
        return nullptr;
    }
}

size_t picture_page_words(const PictureFile* file, uint32_t index, char* out,
                          size_t capacity) noexcept {
    if (!out || capacity == 0) return 0;
    out[0] = '\0';
    const uint32_t told = picture_told(file);
    int n = 0;
    if (told > 1 && index < picture_count(file))
        n = std::snprintf(out, capacity, "page %u of %u", index + 1, told);
    else if (told > QV_IMPORT_MAX_PAGES && index == QV_IMPORT_MAX_PAGES)
        n = told == QV_IMPORT_MAX_PAGES + 1
                ? std::snprintf(out, capacity, "page %u not read", told)
                : std::snprintf(out, capacity, "pages %u to %u not read", QV_IMPORT_MAX_PAGES + 1,
                                told);
    if (n > 0 && index == QV_IMPORT_MAX_PAGES && size_t(n) < capacity)
        n += std::snprintf(out + n, capacity - size_t(n), ": %u pages of a file are read at most",
                           unsigned(QV_IMPORT_MAX_PAGES));
    if (n <= 0 || size_t(n) >= capacity) {
        out[0] = '\0';
        return 0;
    }
    return size_t(n);
}

void picture_close(PictureFile* file) noexcept {
    delete file;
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
