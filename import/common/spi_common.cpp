// Shared parts of our image-import plug-ins.
#include "spi_common.h"

#include "platform_files.h"

#include <algorithm>
#include <cstring>

namespace spi {

// The number is checked before buf, so an unknown infono returns 0 even with a valid buffer.
// Number 0 gives the fixed interface string, and 1 to 3 give the Format's fields.
int32_t plugin_info(const Format& format, int32_t infono, char* buf, int32_t buflen) noexcept {
    const char* text = nullptr;
    switch (infono) {
        case 0:
            text = "00IN";
            break;
        case 1:
            text = format.description;
            break;
        case 2:
            text = format.filter;
            break;
        case 3:
            text = format.name;
            break;
        default:
            return 0;
    }
    if (!buf || buflen <= 0) return 0;
    // At most buflen - 1 characters are copied, leaving room for the terminator. For example, a
    // 20-character text with buflen 8 gives n = 7, buf[7] = '\0', and a result of 7. With buflen
    // 1, only the terminator is written.
    const size_t n = std::min(std::strlen(text), size_t(buflen) - 1);
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    return int32_t(n);
}

// Memory input is viewed where it lies, so the span is valid only while the caller's buffer is.
// Any other input kind treats buf as a file name.
bool Input::take(const char* buf, int32_t len, uint32_t flag) {
    if ((flag & SUSIE_INPUT_MASK) == SUSIE_INPUT_MEMORY) {
        bytes_ = {reinterpret_cast<const uint8_t*>(buf), size_t(len)};
        return true;
    }
    // The kind is checked on the descriptor read here, so a pipe cannot make us wait for ever.
    unsigned long long size = 0;
    qv::File file(platform_open_regular(buf, &size));
    // An empty file, or one over the limit, is refused before anything is allocated.
    if (!file || size == 0 || size > QV_IMPORT_MAX_BYTES) return false;
    // Left uninitialised before the read: zeroing 48 MB first cost a sixth of a large
    // bitmap's reading time.
    owned_ = std::make_unique_for_overwrite<uint8_t[]>(size_t(size));
    // On a short read, bytes_ stays empty. owned_ keeps the buffer until the Input is destroyed.
    if (std::fread(owned_.get(), 1, size_t(size), file.get()) != size_t(size)) return false;
    bytes_ = {owned_.get(), size_t(size)};
    return true;
}

Dib::~Dib() {
    release();
}

// Only the bits handle is still locked at this point, because create unlocks the info handle. Both
// handles are nulled afterwards, so a second call, or the destructor after deliver, frees nothing.
void Dib::release() {
    if (bits_handle_) {
        platform_local_unlock(bits_handle_);
        platform_local_free(bits_handle_);
    }
    if (info_handle_) platform_local_free(info_handle_);
    info_handle_ = bits_handle_ = nullptr;
    bits_ = nullptr;
}

bool Dib::create(int32_t width, int32_t height, int bits,
                 std::span<const PlatformRgbQuad> palette) {
    // Calling release first lets one Dib be created again without leaking its earlier handles.
    release();
    if (!side_ok(width, height)) return false;
    // For example, width 10 at 1 bit gives (10 + 31) / 32 * 4 = 4 bytes, and at 24 bits (240 + 31)
    // / 32 * 4 = 32 bytes.
    const size_t stride = dib_stride(width, bits);
    info_handle_ = platform_local_alloc(sizeof(PlatformBitmapInfoHeader) +
                                        palette.size() * sizeof(PlatformRgbQuad));
    bits_handle_ = platform_local_alloc(stride * size_t(height));
    auto* head = static_cast<uint8_t*>(platform_local_lock(info_handle_));
    bits_ = static_cast<uint8_t*>(platform_local_lock(bits_handle_));
    if (!head || !bits_) {
        if (head) platform_local_unlock(info_handle_);
        release();
        return false;
    }
    PlatformBitmapInfoHeader header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = -height;  // top-down: row 0 is the top row
    header.biPlanes = 1;
    header.biBitCount = uint16_t(bits);
    header.biCompression = PLATFORM_BI_RGB;
    header.biSizeImage = uint32_t(stride * size_t(height));
    header.biXPelsPerMeter = header.biYPelsPerMeter = 3780;  // 96 dots per inch
    header.biClrUsed = uint32_t(palette.size());
    std::memcpy(head, &header, sizeof header);
    // The colour table follows the header directly, matching biClrUsed.
    if (!palette.empty()) std::memcpy(head + sizeof header, palette.data(), palette.size_bytes());
    platform_local_unlock(info_handle_);
    // table_size_ is what bounds set_table's writes.
    table_size_ = palette.size();
    stride_ = stride;
    width_ = width;
    height_ = height;
    return true;
}

bool Dib::create_grey(int32_t width, int32_t height) {
    PlatformRgbQuad grey[256];
    // Each index maps to the grey level of the same value, so a pixel byte is its own grey level.
    for (int i = 0; i < 256; ++i) grey[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    return create(width, height, 8, grey);
}

bool Dib::create_bilevel(int32_t width, int32_t height, bool zero_is_white) {
    const PlatformRgbQuad black{0, 0, 0, 0}, white{255, 255, 255, 0};
    const PlatformRgbQuad table[2] = {zero_is_white ? white : black, zero_is_white ? black : white};
    return create(width, height, 1, table);
}

void Dib::set_table(std::span<const PlatformRgbQuad> entries) {
    auto* head = static_cast<uint8_t*>(platform_local_lock(info_handle_));
    if (!head) return;
    // Entries beyond the table are dropped. Supplying fewer entries leaves the rest of the table
    // as create wrote it.
    const size_t n = std::min(entries.size(), table_size_);
    std::memcpy(head + sizeof(PlatformBitmapInfoHeader), entries.data(),
                n * sizeof(PlatformRgbQuad));
    platform_local_unlock(info_handle_);
}

int32_t Dib::deliver(PlatformHandle* info, PlatformHandle* bits) {
    // The info handle was already unlocked in create. After the handles are nulled, the caller
    // owns both, and the destructor releases nothing.
    platform_local_unlock(bits_handle_);
    *info = info_handle_;
    *bits = bits_handle_;
    info_handle_ = bits_handle_ = nullptr;
    bits_ = nullptr;
    return SUSIE_OK;
}

bool is_grey(std::span<const uint8_t> rgb) {
    // One or two trailing bytes that don't form a triple are ignored. An empty span counts as
    // grey.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != rgb[i + 1] || rgb[i] != rgb[i + 2]) return false;
    return true;
}

int32_t deliver_rgb(int32_t width, int32_t height, std::span<const uint8_t> rgb,
                    PlatformHandle* info, PlatformHandle* bits) {
    const size_t row_bytes = size_t(width) * 3;
    // side_ok runs first so the product cannot overflow. For example, 100 x 50 needs at least
    // 15000 bytes. Extra bytes are allowed and ignored.
    if (!side_ok(width, height) || rgb.size() < row_bytes * size_t(height)) return SUSIE_BAD_DATA;
    return deliver_rows(
        width, height, is_grey(rgb.first(row_bytes * size_t(height))),
        [&](int32_t y, uint8_t* out) {
            std::memcpy(out, rgb.data() + row_bytes * size_t(y), row_bytes);
        },
        info, bits);
}

}  // namespace spi
