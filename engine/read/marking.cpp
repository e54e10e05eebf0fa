/*
 * Turns a smoothed picture's grey sums into its own threshold, then labels by runs every pixel
 * darker than it.
 */
#include "marking.h"

uint32_t marking_threshold(const GrayStats& stats, size_t pixels) noexcept {
    return gray_threshold_of(QV_READ_THRESHOLD, stats, pixels);
}

bool marking_label(const GrayImage* smoothed, const GrayStats& stats, Labels& labels) noexcept {
    // A missing or empty picture gives false before any labelling, so labels is left as it was.
    if (!smoothed || smoothed->width == 0 || smoothed->height == 0) return false;
    const size_t pixels = size_t(smoothed->width) * smoothed->height;
    return label_darker(marking_threshold(stats, pixels), smoothed, labels);
}
