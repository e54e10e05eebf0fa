// Shared between blob.cpp, decode.cpp and their tests: labelling by runs of marked pixels.
#pragma once

#include <stdint.h>

#include <vector>

#include "quorvel.h"

// A horizontal run of marked pixels: row y, columns x0..x1 (both included).
struct LabelRun {
    uint16_t y, x0, x1;
};

// A blob as blob_label makes it, without its pixels: count, reference point, the sums of the
// pixels' offsets from it (what centring needs) and its runs.
struct LabelBlob {
    uint32_t count;
    int16_t x, y;
    int64_t sum_dx, sum_dy;
    uint32_t first_run, runs;  // into Labels::runs
};

// The blobs in ring order, the first being the one blob_label returns, and their runs, each
// blob's in scan order.
struct Labels {
    std::vector<LabelBlob> blobs;
    std::vector<LabelRun> runs;
};

// Labels the pixels with (value & mask) != 0, as blob_label does: the same blobs, counts,
// reference points and ring order. False without memory; no blobs when nothing is marked.
bool label_masked(uint8_t mask, const GrayImage* image, Labels& labels) noexcept;
// The same for the pixels with value < threshold (the read path's marking, unwritten).
bool label_darker(uint32_t threshold, const GrayImage* image, Labels& labels) noexcept;

// The reference point blob_center gives the blob: the centroid, truncated toward the old point.
void label_centre(const LabelBlob& blob, int16_t& x, int16_t& y) noexcept;
// blob_roundness of the blob once centred at (cx, cy), from its runs.
uint32_t label_roundness(const Labels& labels, const LabelBlob& blob, int16_t cx,
                         int16_t cy) noexcept;
