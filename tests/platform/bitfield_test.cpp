// The bit-field channel scaler that the engine and bmp.spi share: known answers at every width.
#include <gtest/gtest.h>

#include <cstdint>

#include "bitfield.h"

namespace {

TEST(BitField, RoundsToTheNearestEightBitValue) {
    struct Case {
        uint32_t mask;
        uint32_t pixel;
        unsigned expected;
    } cases[] = {
        // 5 bits: 3 x 255 / 31 is 24.68 and 28 x 255 / 31 is 230.32, so 3 and 28 mirror each
        // other (25 + 230 = 255); truncating would give 24.
        {0x001F, 0, 0},
        {0x001F, 3, 25},
        {0x001F, 16, 132},
        {0x001F, 28, 230},
        {0x001F, 31, 255},
        {0x7C00, 3u << 10, 25},
        {0x7C00, 3u << 10 | 0x83FF, 25},  // the bits outside the mask do not count
        {0x07E0, 3u << 5, 12},            // 6 bits: 12.14
        {0x07E0, 63u << 5, 255},
        {0x8000, 0x8000, 255},  // 1 bit
        {0x8000, 0x7FFF, 0},
        {0xFF00, 0xAB00, 0xAB},         // 8 bits pass unchanged
        {0x3FF00000, 3u << 20, 1},      // 10 bits, the largest from the table: 0.75
        {0x3FF00000, 512u << 20, 128},  // 127.62
        {0x3FF00000, 1023u << 20, 255},
        {0x0FFF, 8, 0},  // 12 bits, computed: 0.498
        {0x0FFF, 9, 1},  // 0.56
        {0x0FFF, 4095, 255},
        {0xFFFFFFFF, 0x80000000, 128},  // all 32 bits: no overflow on the way
        {0xFFFFFFFF, 0xFFFFFFFF, 255},
        {0, 0xFFFFFFFF, 0},  // no field at all
    };
    for (const Case& c : cases) {
        const BitField field(c.mask);
        EXPECT_EQ(field(c.pixel), c.expected) << std::hex << c.mask << " " << c.pixel;
    }
    EXPECT_EQ(BitField()(0xFFFFFFFF), 0);
    EXPECT_EQ(BitField(0x7C00).max(), 31u);
    EXPECT_EQ(BitField(0).max(), 0u);
}

}  // namespace
