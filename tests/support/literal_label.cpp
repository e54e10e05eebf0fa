/*
 * Scans rows top to bottom and each row left to right, so a marked pixel's left and upper
 * neighbours are already in cell when it is reached; current ends as the blob made or merged last.
 */
#include "literal_label.h"

#include <vector>

namespace qvtest {

Blob* literal_label(uint8_t mask, const GrayImage* image) {
    const int w = image->width, h = image->height;
    std::vector<BlobPixel*> cell(size_t(w) * h, nullptr);
    Blob* current = nullptr;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!(image->pixels[y * w + x] & mask)) continue;
            current = blob_new(int16_t(x), int16_t(y), current);
            BlobPixel*& here = cell[y * w + x];
            here = current->pixels;
            // here->owner is read again for the upper merge, so that merge starts from whatever
            // blob the left merge left this pixel in.
            if (x > 0 && cell[y * w + x - 1])
                current = blob_merge(here->owner, cell[y * w + x - 1]->owner);
            if (y > 0 && cell[(y - 1) * w + x])
                current = blob_merge(here->owner, cell[(y - 1) * w + x]->owner);
        }
    return current;
}

}  // namespace qvtest
