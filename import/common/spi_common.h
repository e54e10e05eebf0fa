// What every image-import plug-in of ours shares: the information query, the two handles of a
// device-independent bitmap and the size checks made before anything large is allocated.
//
// Every picture is delivered top-down (negative height), rows padded to 4 bytes, in one of
// four forms: 1-bit with a two-entry colour table (bilevel), 8-bit with a 256-entry grey
// table (grey), 8-bit with a 256-entry table of the picture's own colours (indexed) or 24-bit
// blue-green-red (colour). The information handle holds the 40-byte header followed by the
// colour table; biClrUsed counts its entries. Each plug-in takes its input as the file's bytes
// in memory (how the host hands it) or as a file name, which it reads whole into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "own.h"
#include "susie.h"

namespace spi {

// What GetPluginInfo reports beyond the interface version: 1 the description, 2 the file
// filter, 3 the format's name.
struct Format {
    const char* description;
    const char* filter;
    const char* name;
};

// Answers GetPluginInfo: copies the text for infono (a terminator included, cut to buflen)
// and returns the characters written before the terminator; 0 for an unknown number or no room.
int32_t plugin_info(const Format& format, int32_t infono, char* buf, int32_t buflen) noexcept;

// The largest picture delivered. The engine reduces pictures over 4096 a side by block
// averages, so a whole page comes through: A4 at 600 dpi is 4961 x 7016 pixels, at 800 dpi
// 6614 x 9354 (62 million pixels, 186 MB as colour).
constexpr int64_t kMaxSide = QV_IMPORT_MAX_SIDE;
constexpr int64_t kMaxPixels = QV_IMPORT_MAX_PIXELS;

// True when both sides lie in 1..16384 and the picture holds at most 2^26 pixels.
constexpr bool side_ok(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
           width * height <= kMaxPixels;
}

// Bytes of one row of `width` pixels of `bits` each, padded to 4 bytes.
constexpr size_t dib_stride(int32_t width, int bits) {
    return (size_t(width) * size_t(bits) + 31) / 32 * 4;
}

// The composition of a colour with its opacity over white paper, rounded.
constexpr uint8_t over_white(unsigned colour, unsigned alpha) {
    return uint8_t((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}

// The arguments every GetPicture checks first: the file's bytes in memory (len of them) or a
// file name (len 0), and two places for the handles.
constexpr bool picture_args_ok(const char* buf, int32_t len, uint32_t flag,
                               const PlatformHandle* info, const PlatformHandle* bits) {
    const uint32_t input = flag & SUSIE_INPUT_MASK;
    return buf && info && bits &&
           ((input == SUSIE_INPUT_FILE && len == 0) ||
            (input == SUSIE_INPUT_MEMORY && len > 0 && len <= QV_IMPORT_MAX_BYTES));
}

// GetPicture's input as the whole file's bytes: memory input as the host gave it, a file named
// read whole (at most QV_IMPORT_MAX_BYTES) and kept here. The bytes are never copied
// otherwise: the decoders read them where they lie.
class Input {
   public:
    // False when the file cannot be opened or read, is not a regular file, is empty or is
    // larger than the limit.
    bool take(const char* buf, int32_t len, uint32_t flag);
    std::span<const uint8_t> bytes() const { return bytes_; }

   private:
    std::unique_ptr<uint8_t[]> owned_;
    std::span<const uint8_t> bytes_;
};

// GetPicture's frame, the same in every plug-in: checks the arguments and takes the input,
// then runs read(bytes), which returns a GetPicture result; no exception leaves it (no memory
// is SUSIE_NO_MEMORY, anything else thrown while reading is SUSIE_BAD_DATA).
template <class Read>
int32_t get_picture(const char* buf, int32_t len, uint32_t flag, const PlatformHandle* info,
                    const PlatformHandle* bits, Read read) noexcept {
    if (!picture_args_ok(buf, len, flag, info, bits)) return SUSIE_NOT_SUPPORTED;
    try {
        Input input;
        if (!input.take(buf, len, flag)) return SUSIE_READ_ERROR;
        return read(input.bytes());
    } catch (const std::bad_alloc&) {
        return SUSIE_NO_MEMORY;
    } catch (...) {
        return SUSIE_BAD_DATA;
    }
}

// GetPictureAt's frame: get_picture for picture index, which read(bytes, index) reads; a
// negative index is no picture (SUSIE_BAD_DATA).
template <class Read>
int32_t get_picture_at(const char* buf, int32_t len, uint32_t flag, int32_t index,
                       const PlatformHandle* info, const PlatformHandle* bits, Read read) noexcept {
    if (index < 0) return SUSIE_BAD_DATA;
    return get_picture(buf, len, flag, info, bits,
                       [&](std::span<const uint8_t> file) { return read(file, index); });
}

// GetPictureCount's frame: checks the input as get_picture does and runs count(bytes), which
// returns the pictures in the file; 0 for bad arguments, an input that cannot be had, or
// anything thrown.
template <class Count>
int32_t count_pictures(const char* buf, int32_t len, uint32_t flag, Count count) noexcept {
    const PlatformHandle unused = nullptr;
    if (!picture_args_ok(buf, len, flag, &unused, &unused)) return 0;
    try {
        Input input;
        if (!input.take(buf, len, flag)) return 0;
        return count(input.bytes());
    } catch (...) {
        return 0;
    }
}

// Little- and big-endian fields of a byte block whose size the caller has checked.
inline uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A picture the reader reduces (a side over QV_MAX_SIDE) is delivered as 8-bit grey even when
// it is coloured: the grey the reader makes of the colour, the truncated mean of red, green
// and blue, at a third of the memory (an 8192-pixel square: 64 MiB against 192 MiB).
constexpr bool grey_enough(int64_t width, int64_t height) {
    return width > QV_MAX_SIDE || height > QV_MAX_SIDE;
}
constexpr uint8_t grey_of(unsigned red, unsigned green, unsigned blue) {
    return uint8_t((red + green + blue) / 3);
}

// A picture being made: the two handles, locked while the decoder fills them, released unless
// delivered. Rows are addressed from the top.
class Dib {
   public:
    Dib() = default;
    ~Dib();
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;

    // Allocates a bitmap of 1, 8 or 24 bits with the given colour table, all bits zero.
    // False (and nothing kept) for a size side_ok refuses or no memory.
    bool create(int32_t width, int32_t height, int bits,
                std::span<const PlatformRgbQuad> palette = {});
    bool create_grey(int32_t width, int32_t height);  // 8 bits, grey table
    bool create_colour(int32_t width, int32_t height) { return create(width, height, 24); }
    // 1 bit; bit value 0 is black unless zero_is_white.
    bool create_bilevel(int32_t width, int32_t height, bool zero_is_white);
    // Rewrites the first entries of the colour table made by create, for a decoder that learns
    // its colours while it fills the rows; entries past the table are not written.
    void set_table(std::span<const PlatformRgbQuad> entries);

    uint8_t* row(int32_t y) { return bits_ + size_t(y) * stride_; }
    const uint8_t* row(int32_t y) const { return bits_ + size_t(y) * stride_; }
    size_t stride() const { return stride_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

    // Unlocks both handles and hands them to the caller; SUSIE_OK.
    int32_t deliver(PlatformHandle* info, PlatformHandle* bits);

   private:
    void release();
    PlatformHandle info_handle_ = nullptr;
    PlatformHandle bits_handle_ = nullptr;
    uint8_t* bits_ = nullptr;
    size_t table_size_ = 0;
    size_t stride_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// True when every red-green-blue triple of the span is grey.
bool is_grey(std::span<const uint8_t> rgb);

// Delivers a picture row by row: row(y, rgb) writes row y (0 the top) as 8-bit red, green,
// blue into 3 * width bytes. A grey picture, and one grey_enough, becomes 8-bit grey, any
// other 24-bit colour. SUSIE_NO_MEMORY when the bitmap cannot be made.
template <class Row>
int32_t deliver_rows(int32_t width, int32_t height, bool grey, Row&& row, PlatformHandle* info,
                     PlatformHandle* bits) {
    grey = grey || grey_enough(width, height);
    Dib dib;
    if (!(grey ? dib.create_grey(width, height) : dib.create_colour(width, height)))
        return SUSIE_NO_MEMORY;
    std::vector<uint8_t> rgb(size_t(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        row(y, rgb.data());
        uint8_t* to = dib.row(y);
        for (size_t x = 0; x < size_t(width); ++x) {
            if (grey) {
                to[x] = grey_of(rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]);
            } else {
                to[3 * x] = rgb[3 * x + 2];
                to[3 * x + 1] = rgb[3 * x + 1];
                to[3 * x + 2] = rgb[3 * x];
            }
        }
    }
    return dib.deliver(info, bits);
}

// Delivers 8-bit red-green-blue pixels (top row first, no padding) as deliver_rows does.
int32_t deliver_rgb(int32_t width, int32_t height, std::span<const uint8_t> rgb,
                    PlatformHandle* info, PlatformHandle* bits);

}  // namespace spi

// The three exports every plug-in defines, and the two of a plug-in that reads several
// pictures of a file (built with PAGES).
QV_EXTERN_C QV_EXPORT int32_t QV_CALL GetPluginInfo(int32_t infono, char* buf,
                                                    int32_t buflen) noexcept;
QV_EXTERN_C QV_EXPORT int32_t QV_CALL IsSupported(const char* filename,
                                                  const void* header) noexcept;
QV_EXTERN_C QV_EXPORT int32_t QV_CALL GetPicture(const char* buf, int32_t len, uint32_t flag,
                                                 PlatformHandle* info, PlatformHandle* bits,
                                                 SusieProgress progress, int32_t data) noexcept;
QV_EXTERN_C QV_EXPORT int32_t QV_CALL GetPictureCount(const char* buf, int32_t len,
                                                      uint32_t flag) noexcept;
QV_EXTERN_C QV_EXPORT int32_t QV_CALL GetPictureAt(const char* buf, int32_t len, uint32_t flag,
                                                   int32_t index, PlatformHandle* info,
                                                   PlatformHandle* bits, SusieProgress progress,
                                                   int32_t data) noexcept;

// The three exports of every image-import plug-in, defined by one that needs nothing more of
// them with its format's description, accepts(header), true when the first SUSIE_HEADER_SIZE
// bytes are its format, and read(file, info, bits), GetPicture's reading of the file's first
// picture.
#define SPI_PICTURE_PLUGIN(format, accepts, read)                                            \
    QV_EXTERN_C QV_EXPORT int32_t QV_CALL GetPluginInfo(int32_t infono, char* buf,           \
                                                        int32_t buflen) noexcept {           \
        return spi::plugin_info(format, infono, buf, buflen);                                \
    }                                                                                        \
    QV_EXTERN_C QV_EXPORT int32_t QV_CALL IsSupported(const char*,                           \
                                                      const void* header) noexcept {         \
        return header && accepts(static_cast<const uint8_t*>(header)) ? 1 : 0;               \
    }                                                                                        \
    QV_EXTERN_C QV_EXPORT int32_t QV_CALL GetPicture(                                        \
        const char* buf, int32_t len, uint32_t flag, PlatformHandle* info,                   \
        PlatformHandle* bits, SusieProgress, int32_t) noexcept {                             \
        return spi::get_picture(buf, len, flag, info, bits,                                  \
                                [&](std::span<const uint8_t> file) {                         \
                                    return read(file, info, bits);                           \
                                });                                                          \
    }

// The two exports of a plug-in that reads several pictures of a file, defined by it once with
// its own count(bytes), the pictures in the file, and read(bytes, index, info, bits), GetPicture
// for one of them.
#define SPI_PICTURE_PAGES(count, read)                                                    \
    QV_EXTERN_C QV_EXPORT int32_t QV_CALL GetPictureCount(const char* buf, int32_t len,   \
                                                          uint32_t flag) noexcept {       \
        return spi::count_pictures(buf, len, flag, count);                                \
    }                                                                                     \
    QV_EXTERN_C QV_EXPORT int32_t QV_CALL GetPictureAt(                                   \
        const char* buf, int32_t len, uint32_t flag, int32_t index, PlatformHandle* info, \
        PlatformHandle* bits, SusieProgress, int32_t) noexcept {                          \
        return spi::get_picture_at(buf, len, flag, index, info, bits,                     \
                                   [&](std::span<const uint8_t> file, int32_t page) {     \
                                       return read(file, page, info, bits);               \
                                   });                                                    \
    }
