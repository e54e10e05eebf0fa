// gif.spi: the first picture of a GIF (an animation's first frame) through giflib, delivered
// 8-bit indexed with its own colours; the transparent colour, and the screen a frame leaves
// uncovered, are white paper.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "spi_common.h"

namespace {

#define QV_STR2(x) #x
#define QV_STR(x) QV_STR2(x)
constexpr spi::Format kFormat = {
    "Quorvel GIF reader (giflib " QV_STR(GIFLIB_MAJOR) "." QV_STR(GIFLIB_MINOR) "." QV_STR(
        GIFLIB_RELEASE) ")",
    "*.gif", "Graphics Interchange Format"};

struct Source {
    std::span<const uint8_t> file;
    size_t at = 0;
};

int read_bytes(GifFileType* gif, GifByteType* to, int n) {
    auto& source = *static_cast<Source*>(gif->UserData);
    const size_t count = std::min(size_t(n < 0 ? 0 : n), source.file.size() - source.at);
    std::memcpy(to, source.file.data() + source.at, count);
    source.at += count;
    return int(count);
}

struct GifClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The transparent colour's index from a graphic control extension, or -1.
int transparent_index(const GifByteType* block) {
    GraphicsControlBlock control;
    if (block[0] < 4 || DGifExtensionToGCB(block[0], block + 1, &control) != GIF_OK) return -1;
    return control.TransparentColor;
}

int32_t read_gif(std::span<const uint8_t> file, PlatformHandle* info, PlatformHandle* bits) {
    Source source{file};
    int error = 0;
    std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&source, read_bytes, &error));
    if (!gif) return error == D_GIF_ERR_NOT_ENOUGH_MEM ? SUSIE_NO_MEMORY : SUSIE_BAD_DATA;
    // The screen is what is delivered; its sides are checked before anything is made of them.
    if (!spi::side_ok(gif->SWidth, gif->SHeight)) return SUSIE_BAD_DATA;

    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return SUSIE_BAD_DATA;
        if (record == TERMINATE_RECORD_TYPE) return SUSIE_BAD_DATA;  // no picture in it
        if (record == IMAGE_DESC_RECORD_TYPE) break;
        if (record != EXTENSION_RECORD_TYPE) return SUSIE_BAD_DATA;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return SUSIE_BAD_DATA;
        while (block) {
            if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparent_index(block);
            if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return SUSIE_BAD_DATA;
        }
    }
    if (DGifGetImageDesc(gif.get()) != GIF_OK) return SUSIE_BAD_DATA;
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    // The frame's own sides are bounded like the screen's: its rows are read through one line.
    if (!map || !spi::side_ok(frame.Width, frame.Height) || frame.Left < 0 || frame.Top < 0)
        return SUSIE_BAD_DATA;
    // A 12-bit LZW code stands for at most 4096 pixels: a frame larger than that allows is
    // refused before its screen is made.
    if (uint64_t(frame.Width) * uint64_t(frame.Height) > (file.size() * 8 / 12 + 1) * 4096)
        return SUSIE_BAD_DATA;

    // The colours, transparency as white; an index the map lacks is white too, and so is the
    // screen outside the frame: the first unused entry, else the lightest one.
    PlatformRgbQuad table[256];
    for (int i = 0; i < 256; ++i) table[i] = {255, 255, 255, 0};
    const int colours = std::min(map->ColorCount, 256);
    for (int i = 0; i < colours; ++i)
        if (i != transparent)
            table[i] = {map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
    int paper = transparent >= 0 ? transparent : colours < 256 ? colours : 0;
    if (paper == 0 && transparent < 0 && colours == 256)
        for (int i = 1; i < 256; ++i)
            if (table[i].rgbRed + table[i].rgbGreen + table[i].rgbBlue >
                table[paper].rgbRed + table[paper].rgbGreen + table[paper].rgbBlue)
                paper = i;

    spi::Dib dib;
    if (!dib.create(gif->SWidth, gif->SHeight, 8, table)) return SUSIE_NO_MEMORY;
    for (int32_t y = 0; y < dib.height(); ++y) std::memset(dib.row(y), paper, size_t(dib.width()));

    // Interlaced frames come in four passes of rows: every 8th from 0, every 8th from 4, every
    // 4th from 2, every 2nd from 1.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    std::vector<GifPixelType> line(size_t(frame.Width));
    const int32_t visible = std::max(0, std::min(frame.Width, dib.width() - frame.Left));
    for (int pass = 0; pass < passes; ++pass)
        for (int y = frame.Interlace ? kStart[pass] : 0; y < frame.Height;
             y += frame.Interlace ? kStep[pass] : 1) {
            if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK) return SUSIE_BAD_DATA;
            const int32_t row = frame.Top + y;
            if (row >= dib.height() || visible == 0) continue;  // beyond the screen: not shown
            uint8_t* to = dib.row(row) + frame.Left;
            for (int32_t x = 0; x < visible; ++x)
                to[x] = line[size_t(x)] < colours ? line[size_t(x)] : uint8_t(paper);
        }
    return dib.deliver(info, bits);
}

bool is_gif(const uint8_t* p) {
    return std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0;
}

}  // namespace

SPI_PICTURE_PLUGIN(kFormat, is_gif, read_gif)
