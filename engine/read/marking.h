// The marking stage of a reading: which pixels of the smoothed picture are ink, labelled into
// marks once for every reader of the picture (the literal walk and the careful reading). A
// rule that judges ink by its surroundings is another function of this stage, not a second
// labelling.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "gray_internal.h"
#include "label_internal.h"

// The picture's own threshold, the read path's: halfway between the mean and the darkest
// grey. A pixel darker than it is ink.
uint32_t marking_threshold(const GrayStats& stats, size_t pixels) noexcept;

// Labels the ink of a smoothed picture, whose sums stats holds, by the picture's own
// threshold. False without memory; no blobs when nothing is dark enough.
bool marking_label(const GrayImage* smoothed, const GrayStats& stats, Labels& labels) noexcept;
