// Shared between import.cpp, reduce.cpp and their tests: pictures larger than a grey image may
// be are reduced by block averages while they are converted, never held whole in grey.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "quorvel.h"

// The smallest whole factor that brings both sides within 4096 (1 for pictures within it);
// 0 for a side of 0 or one too large to reduce (over 4096 x 4096 pixels).
uint32_t gray_reduce_factor(uint64_t width, uint64_t height) noexcept;

// Takes the grey rows of a width x height picture, top row first, and keeps the truncated mean
// of every factor x factor block (the blocks of the last row and column may be smaller and are
// averaged over the pixels they hold). Holds only the reduced image and one row of sums.
class GrayReducer {
   public:
    // Throws std::bad_alloc when the reduced image or the sums cannot be had.
    GrayReducer(uint32_t width, uint32_t height, uint32_t factor);
    ~GrayReducer();
    GrayReducer(const GrayReducer&) = delete;
    GrayReducer& operator=(const GrayReducer&) = delete;

    void add_row(const uint8_t* row) noexcept;
    // The reduced image once every row has been added, else null; the caller then owns it.
    GrayImage* release() noexcept;

   private:
    void flush() noexcept;
    uint32_t width_, height_, factor_;
    uint32_t rows_ = 0;  // rows added so far
    GrayImage* image_;
    std::vector<uint32_t> sums_;
};
