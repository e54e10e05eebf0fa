// Reduction of large pictures: block averages taken row by row while the picture is converted,
// so a picture of any size costs the reduced image and one row of sums.
#include <new>

#include "reduce_internal.h"

namespace {
constexpr uint64_t kMaxSide = QV_MAX_SIDE;
}  // namespace

uint32_t gray_reduce_factor(uint64_t width, uint64_t height) noexcept {
    // Up to 4096 x 4096 a factor's block sum (at most 4096 x 4096 x 255) still fits 32 bits.
    if (width == 0 || height == 0 || width > kMaxSide * kMaxSide || height > kMaxSide * kMaxSide)
        return 0;
    const uint64_t side = width > height ? width : height;
    return uint32_t((side + kMaxSide - 1) / kMaxSide);
}

GrayReducer::GrayReducer(uint32_t width, uint32_t height, uint32_t factor)
    : width_(width), height_(height), factor_(factor), image_(nullptr) {
    if (factor == 0 || gray_reduce_factor(width, height) == 0 ||
        uint64_t(width) > uint64_t(factor) * kMaxSide ||
        uint64_t(height) > uint64_t(factor) * kMaxSide)
        throw std::bad_alloc();
    image_ = gray_create(uint16_t((width + factor - 1) / factor),
                         uint16_t((height + factor - 1) / factor));
    if (!image_) throw std::bad_alloc();
    try {
        sums_.assign(image_->width, 0);
    } catch (...) {
        gray_free(image_);
        throw;
    }
}

GrayReducer::~GrayReducer() {
    gray_free(image_);
}

void GrayReducer::add_row(const uint8_t* row) noexcept {
    if (rows_ >= height_) return;
    for (uint32_t x = 0; x < width_; ++x) sums_[x / factor_] += row[x];
    ++rows_;
    if (rows_ % factor_ == 0 || rows_ == height_) flush();
}

void GrayReducer::flush() noexcept {
    const uint32_t y = (rows_ - 1) / factor_;
    const uint32_t rows = rows_ - y * factor_;
    uint8_t* out = image_->pixels + size_t(y) * image_->width;
    for (uint32_t x = 0; x < image_->width; ++x) {
        const uint32_t columns = x + 1 < image_->width ? factor_ : width_ - x * factor_;
        out[x] = uint8_t(sums_[x] / (rows * columns));
        sums_[x] = 0;
    }
}

GrayImage* GrayReducer::release() noexcept {
    if (rows_ != height_) return nullptr;
    GrayImage* image = image_;
    image_ = nullptr;
    return image;
}
