// The labelling pass in its plainest form, kept as an oracle: a one-pixel blob per marked pixel,
// merged into its left and then its upper neighbour's blob, every pixel moved at every merge.
#pragma once

#include "quorvel.h"

namespace qvtest {

// The ring blob_label's rules give for the pixels with (value & mask) != 0; null when none.
Blob* literal_label(uint8_t mask, const GrayImage* image);

}  // namespace qvtest
