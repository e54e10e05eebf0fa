// Shared between gray.cpp, decode.cpp and their tests: the read path's smoothing and threshold
// in fewer sweeps.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform_files.h"
#include "quorvel.h"

// What gray_threshold's first pass gathers: the sum of all pixels, the smallest and largest.
struct GrayStats {
    uint32_t sum;
    uint8_t smallest, largest;
};

// The sums of a picture's pixels, as gray_threshold gathers them.
GrayStats gray_stats(const GrayImage* image) noexcept;

// The threshold T that gray_threshold chooses by mode from stats of pixels pixels; a pixel is
// marked when value < T for a negative mode and value > T otherwise.
uint32_t gray_threshold_of(int32_t mode, const GrayStats& stats, size_t pixels) noexcept;

// gray_smooth without a second image: the result is written over the source, whose record
// then holds the smaller size, and stats are gathered on the way. False (image unchanged) for
// a null image or one pixel wide or high.
bool gray_smooth_in_place(GrayImage* image, GrayStats& stats) noexcept;

// gray_write_bmp that tells how the write ended (a link or a pipe at the name is refused before
// anything is made); *count receives the pixel-row bytes written, 0 unless done.
PlatformWrite gray_write_bmp_whole(const char* name, uint8_t mask, const GrayImage* image,
                                   uint32_t* count) noexcept;
