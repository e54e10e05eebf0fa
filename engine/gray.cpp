// Grey rasters: creation, 2x2 smoothing, global thresholds, discs and 1-bit bitmaps.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gray_internal.h"
#include "own.h"
#include "platform.h"
#include "platform_files.h"
#include "quorvel.h"

namespace {
using qv::File;

// One result row of the 2x2 smoothing; the rows do not overlap, so it runs in vector lanes.
void smooth_row(const uint8_t* __restrict top, const uint8_t* __restrict bottom,
                uint8_t* __restrict out, size_t width) {
    // Each result pixel is the floor of the mean of a 2x2 block, so each input row must hold width
    // + 1 pixels: 10, 11, 12 and 13 give 46 / 4 = 11.
    for (size_t x = 0; x < width; ++x)
        out[x] = uint8_t((top[x] + top[x + 1] + bottom[x] + bottom[x + 1]) / 4);
}

// Merges one row into stats, which must start at sum 0, smallest 255 and largest 0 so that the
// first row's values replace them.
void gather(const uint8_t* __restrict px, size_t n, GrayStats& stats) {
    uint32_t sum = 0;  // one row of 4096 x 255 fits
    uint8_t smallest = 255, largest = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += px[i];
        smallest = px[i] < smallest ? px[i] : smallest;
        largest = px[i] > largest ? px[i] : largest;
    }
    stats.sum += sum;
    if (smallest < stats.smallest) stats.smallest = smallest;
    if (largest > stats.largest) stats.largest = largest;
}

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}
}  // namespace

// One calloc block holds the record and its pixels right behind it, all zero, so gray_free
// releases both with one free. Each side must be 1 to QV_MAX_SIDE.
GrayImage* gray_create(uint16_t width, uint16_t height) noexcept {
    if (width == 0 || width > QV_MAX_SIDE || height == 0 || height > QV_MAX_SIDE) return nullptr;
    size_t bytes = sizeof(GrayImage) + size_t(width) * height;
    auto* image = static_cast<GrayImage*>(std::calloc(1, bytes));
    if (!image) return nullptr;
    platform_large_block(image, bytes);
    image->width = width;
    image->height = height;
    image->pixels = reinterpret_cast<uint8_t*>(image + 1);
    return image;
}

void gray_free(GrayImage* image) noexcept {
    std::free(image);
}

GrayImage* gray_smooth(const GrayImage* source) noexcept {
    if (!source) return nullptr;
    // The result is one pixel smaller each way; a source 1 pixel wide asks for width 0, which
    // gray_create refuses, so the result is null.
    GrayImage* result = gray_create(source->width - 1, source->height - 1);
    if (!result) return nullptr;
    const size_t sw = source->width;
    for (size_t y = 0; y < result->height; ++y) {
        const uint8_t* top = source->pixels + y * sw;
        smooth_row(top, top + sw, result->pixels + y * result->width, result->width);
    }
    return result;
}

// Result row y lands at y x (width - 1), never beyond source row y, whose pixels before it are
// spent: so one buffer serves, and one row on the side keeps the rows from overlapping. This
// spares the read path a second picture-sized buffer (15.6 MB at 3950 x 3950, and its page
// faults) and a pass over it for the threshold's sums.
bool gray_smooth_in_place(GrayImage* image, GrayStats& stats) noexcept {
    if (!image || image->width < 2 || image->height < 2) return false;
    const size_t sw = image->width, width = sw - 1, height = size_t(image->height) - 1;
    // Holds one smoothed row until it is copied over the source; width is at most QV_MAX_SIDE - 1
    // here.
    uint8_t row[QV_MAX_SIDE];
    stats = GrayStats{0, 255, 0};
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* top = image->pixels + y * sw;
        smooth_row(top, top + sw, row, width);
        gather(row, width, stats);
        std::memcpy(image->pixels + y * width, row, width);
    }
    // The record shrinks only after the loop, because each source row is found with the old stride
    // sw.
    image->width = uint16_t(width);
    image->height = uint16_t(height);
    return true;
}

GrayStats gray_stats(const GrayImage* image) noexcept {
    GrayStats stats{0, 255, 0};
    if (!image) return stats;
    for (size_t y = 0; y < image->height; ++y)
        gather(image->pixels + y * image->width, image->width, stats);
    return stats;
}

uint32_t gray_threshold_of(int32_t mode, const GrayStats& stats, size_t pixels) noexcept {
    // pixels must not be 0. A sum of 1000 over 10 pixels gives a mean of 100; with smallest 20,
    // mode -2 gives 60.
    const uint32_t mean = stats.sum / uint32_t(pixels);
    if (mode == -2) return (mean + stats.smallest) / 2;
    if (mode == -1 || mode == 1) return mean;
    if (mode == 2) return (mean + stats.largest) / 2;
    return 127;
}

uint32_t gray_threshold(int32_t mode, uint8_t mark, GrayImage* image) noexcept {
    // A mark of 0 returns 0 and leaves the picture as it is; otherwise every pixel becomes mark or
    // 0, and the number marked is returned.
    if (mark == 0 || !image) return 0;
    const size_t n = size_t(image->width) * image->height;
    uint8_t* px = image->pixels;
    const GrayStats stats = gray_stats(image);  // 4096 x 4096 x 255 still fits 32 bits
    const uint32_t t = gray_threshold_of(mode, stats, n);
    const bool dark = mode < 0;
    uint32_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        // The comparisons are strict: with mode -1 and a mean of 100, a pixel of 99 is marked and
        // one of 100 is not; mode 0 marks pixels above 127.
        bool hit = dark ? px[i] < t : px[i] > t;
        px[i] = hit ? mark : 0;
        count += hit;
    }
    return count;
}

uint32_t gray_disc(uint16_t cx, uint16_t cy, uint16_t radius, uint8_t value, int32_t op,
                   GrayImage* image) noexcept {
    if (value == 0 || !image) return 0;
    // No clipping: a disc that would cross an edge is left out whole.
    if (cx < radius || uint32_t(cx) + radius >= image->width || cy < radius ||
        uint32_t(cy) + radius >= image->height)
        return 0;
    // A disc at cx 95 with radius 5 in a picture 100 wide is left out above, as 95 + 5 is not
    // below 100; at cx 94 it reaches column 99.
    const int32_t r = radius;
    const int64_t r2 = int64_t(r) * r;
    uint32_t count = 0;
    for (int32_t dy = -r; dy <= r; ++dy) {
        uint8_t* row = image->pixels + size_t(cy + dy) * image->width;
        for (int32_t dx = -r; dx <= r; ++dx) {
            if (int64_t(dx) * dx + int64_t(dy) * dy > r2) continue;
            uint8_t& p = row[cx + dx];
            // Only the bits of value change; an op other than the three changes nothing but is
            // still counted.
            if (op == GRAY_CLEAR)
                p &= uint8_t(~value);
            else if (op == GRAY_SET)
                p |= value;
            else if (op == GRAY_TOGGLE)
                p ^= value;
            ++count;
        }
    }
    return count;
}

namespace {
// Carries the mask and picture into put_bmp through platform_write_whole's context pointer, and
// brings back in count the row bytes written.
struct BmpRows {
    uint8_t mask;
    const GrayImage* image;
    uint32_t count;
};

// A 14-byte file header, a 40-byte info header and two colour entries make the 62 bytes before the
// pixels. Each row is padded to whole 32-bit groups: width 33 gives 8 bytes. The first short write
// returns false.
bool put_bmp(FILE* file, void* context) {
    auto& bmp = *static_cast<BmpRows*>(context);
    const GrayImage* image = bmp.image;
    const uint32_t width = image->width, height = image->height;
    const uint32_t stride = 4 * ((width + 31) / 32);
    uint8_t fileHeader[14] = {'B', 'M'};
    put32(fileHeader + 2, 62 + stride * height);
    put32(fileHeader + 10, 62);
    uint8_t info[40] = {};
    put32(info + 0, 40);
    put32(info + 4, width);
    put32(info + 8, height);
    put16(info + 12, 1);
    put16(info + 14, 1);
    // Index 0 is white and index 1 is black, so pixels that share a bit with mask come out black.
    const uint8_t colours[2][4] = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    if (std::fwrite(fileHeader, sizeof fileHeader, 1, file) != 1 ||
        std::fwrite(info, sizeof info, 1, file) != 1 ||
        std::fwrite(colours, 4, 2, file) != 2)
        return false;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = image->pixels + size_t(y) * width;
        for (uint32_t x0 = 0; x0 < width; x0 += 32) {
            uint8_t group[4] = {};
            // The leftmost pixel goes in the highest bit; x0 is a multiple of 32, so x % 8 is its
            // place within its byte.
            for (uint32_t x = x0; x < x0 + 32 && x < width; ++x)
                if (row[x] & bmp.mask) group[(x - x0) / 8] |= uint8_t(0x80 >> (x % 8));
            if (std::fwrite(group, 4, 1, file) != 1) return false;
            bmp.count += 4;
        }
    }
    return true;
}
}  // namespace

PlatformWrite gray_write_bmp_whole(const char* name, uint8_t mask, const GrayImage* image,
                                   uint32_t* count) noexcept {
    if (count) *count = 0;
    if (!name || !image) return PLATFORM_WRITE_CANNOT_CREATE;
    // A picture written again replaces the old one whole, as compilers replace their outputs.
    BmpRows bmp{mask, image, 0};
    const PlatformWrite result = platform_write_whole(name, true, put_bmp, &bmp);
    if (result == PLATFORM_WRITE_DONE && count) *count = bmp.count;
    return result;
}

uint32_t gray_write_bmp(const char* name, uint8_t mask, const GrayImage* image) noexcept {
    uint32_t count = 0;
    // A result of 0 stands for a failed write, since a finished one writes at least one 4-byte
    // group per row.
    return gray_write_bmp_whole(name, mask, image, &count) == PLATFORM_WRITE_DONE ? count : 0;
}
