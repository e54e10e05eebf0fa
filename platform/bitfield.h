// One colour channel of a bit-field pixel (16- and 32-bit device-independent bitmaps) scaled
// to 8 bits: the stand-in for the display's own conversion, shared by the engine and bmp.spi so
// that a mask gives the same colour whichever of them reads it.
#pragma once

#include <bit>
#include <cstdint>

// A field whose largest value is max turns v into v * 255 / max rounded to the nearest: 0 stays
// 0, a full field is 255 at every width, and the scale is symmetric (a 5-bit 3 is 25 and 28 is
// 230 = 255 - 25; truncating gives 24 and 230, shifting bits in gives 24 and 231). Rounding is
// also what PNG prescribes for rescaling sample depths. Fields of up to 10 bits are read from a
// table rather than divided for every sample.
class BitField {
   public:
    BitField() = default;
    explicit BitField(uint32_t mask)
        : mask_(mask), shift_(mask ? std::countr_zero(mask) : 0), max_(mask >> shift_) {
        for (uint32_t v = 0; max_ && max_ < kTableSize && v <= max_; ++v) table_[v] = scale(v);
    }
    uint8_t operator()(uint32_t pixel) const {
        const uint32_t v = (pixel & mask_) >> shift_;  // never above max_
        return max_ < kTableSize ? table_[v] : scale(v);
    }
    uint32_t max() const { return max_; }  // the field's largest value, 0 for no field

   private:
    static constexpr uint32_t kTableSize = 1024;
    uint8_t scale(uint32_t v) const { return uint8_t((uint64_t(v) * 255 + max_ / 2) / max_); }

    uint32_t mask_ = 0;
    int shift_ = 0;
    uint32_t max_ = 0;  // 0 for an empty mask: every value then reads 0 from the table
    uint8_t table_[kTableSize] = {};
};
