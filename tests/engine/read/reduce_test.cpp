// Large pictures: reduced by the smallest whole factor that brings them within 4096, each grey
// pixel the truncated mean of its block; pictures within 4096 are left as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "import_internal.h"
#include "platform.h"
#include "qvdib.h"
#include "quorvel.h"
#include "reduce_internal.h"

namespace {
struct GrayDeleter {
    void operator()(GrayImage* image) const { gray_free(image); }
};
using Image = std::unique_ptr<GrayImage, GrayDeleter>;

// An 8-bit grey top-down DIB whose palette maps index i to grey i.
struct Dib {
    std::vector<uint8_t> info, bits;
};
Dib grey_dib(uint32_t width, uint32_t height, uint8_t (*value)(uint32_t x, uint32_t y)) {
    Dib dib;
    for (uint32_t v : {40u, width, uint32_t(-int32_t(height))}) qvdib::put32(dib.info, v);
    for (uint8_t b : {1, 0, 8, 0}) dib.info.push_back(b);
    for (int i = 0; i < 6; ++i) qvdib::put32(dib.info, 0);
    for (uint32_t i = 0; i < 256; ++i) qvdib::put32(dib.info, i * 0x010101);
    const size_t stride = (width + 3) / 4 * 4;
    dib.bits.assign(stride * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) dib.bits[y * stride + x] = value(x, y);
    return dib;
}

TEST(ReduceFactor, SmallestWholeFactor) {
    const struct {
        uint64_t width, height;
        uint32_t factor;
    } cases[] = {
        {1, 1, 1},       {4096, 4096, 1},     {4097, 1, 2},         {1, 4097, 2},
        {8192, 300, 2},  {8193, 300, 3},      {7016, 9921, 3},  // an A4 page at 1200 dpi
        {0, 5, 0},       {5, 0, 0},           {4096u * 4096, 1, 4096}, {4096u * 4096 + 1, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gray_reduce_factor(c.width, c.height), c.factor) << c.width << " x " << c.height;
}

// 4099 x 5 pixels, each column's grey its own column number modulo 251 and each row adding 1:
// halved to 2050 x 3, where the last column and the last row hold single pixels.
TEST(ReducedImport, BlockMeansUpToTheEdges) {
    auto value = [](uint32_t x, uint32_t y) { return uint8_t(x % 251 + y); };
    const Dib dib = grey_dib(4099, 5, value);
    EXPECT_EQ(dib_to_gray(dib.info.data(), dib.info.size(), dib.bits.data(), dib.bits.size()),
              nullptr);
    Image image(dib_to_gray_reduced(dib.info.data(), dib.info.size(), dib.bits.data(),
                                    dib.bits.size()));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 2050);
    ASSERT_EQ(image->height, 3);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 2050; ++x) {
            uint32_t sum = 0, n = 0;
            for (uint32_t yy = 2 * y; yy < std::min(2 * y + 2, 5u); ++yy)
                for (uint32_t xx = 2 * x; xx < std::min(2 * x + 2, 4099u); ++xx) sum += value(xx, yy), ++n;
            ASSERT_EQ(image->pixels[y * 2050 + x], sum / n) << x << ", " << y;
        }
    // The means truncate: columns 0 and 1 of rows 0 and 1 hold 0, 1, 1, 2.
    EXPECT_EQ(image->pixels[0], 1);
    // The last column holds column 4098 alone (4098 mod 251 = 82), over rows 0 and 1.
    EXPECT_EQ(image->pixels[2049], (82 + 83) / 2);
}

TEST(ReducedImport, PicturesWithin4096AreUntouched) {
    auto value = [](uint32_t x, uint32_t y) { return uint8_t(x * 7 + y * 13); };
    for (uint32_t width : {1u, 333u, 4096u}) {
        const Dib dib = grey_dib(width, 3, value);
        Image plain(dib_to_gray(dib.info.data(), dib.info.size(), dib.bits.data(), dib.bits.size()));
        Image reduced(dib_to_gray_reduced(dib.info.data(), dib.info.size(), dib.bits.data(),
                                          dib.bits.size()));
        ASSERT_TRUE(plain && reduced);
        ASSERT_EQ(reduced->width, plain->width);
        EXPECT_TRUE(std::equal(plain->pixels, plain->pixels + width * 3, reduced->pixels));
    }
}

// What a header promises is checked against the bits before any reduction starts.
TEST(ReducedImport, ShortBitsAreRefused) {
    Dib dib = grey_dib(9000, 2, [](uint32_t, uint32_t) { return uint8_t(0); });
    dib.bits.resize(dib.bits.size() - 1);
    EXPECT_EQ(dib_to_gray_reduced(dib.info.data(), dib.info.size(), dib.bits.data(),
                                  dib.bits.size()),
              nullptr);
}
// A window of a picture over 4096, at its own resolution and reduced: the picture's own pixels
// or their block means, and nothing outside the picture or over 4096 once reduced.
TEST(ReducedImport, AWindowIsThePicturesOwnPart) {
    auto value = [](uint32_t x, uint32_t y) { return uint8_t(x % 251 + 3 * y); };
    const Dib dib = grey_dib(9000, 7, value);
    auto window = [&](GrayWindow w) {
        return Image(dib_to_gray_window(dib.info.data(), dib.info.size(), dib.bits.data(),
                                        dib.bits.size(), w));
    };
    Image own = window({4900, 2, 4096, 5, 1});
    ASSERT_TRUE(own);
    ASSERT_EQ(own->width, 4096);
    ASSERT_EQ(own->height, 5);
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 4096; ++x)
            ASSERT_EQ(own->pixels[y * 4096 + x], value(4900 + x, 2 + y)) << x << ", " << y;
    Image halved = window({11, 1, 6, 4, 2});
    ASSERT_TRUE(halved);
    ASSERT_EQ(halved->width, 3);
    EXPECT_EQ(halved->pixels[0], (value(11, 1) + value(12, 1) + value(11, 2) + value(12, 2)) / 4);
    for (const GrayWindow& outside : {GrayWindow{4905, 0, 4096, 7, 1}, GrayWindow{0, 3, 10, 5, 1},
                                      GrayWindow{-1, 0, 10, 7, 1}, GrayWindow{0, 0, 4097, 7, 1},
                                      GrayWindow{0, 0, 0, 7, 1}, GrayWindow{0, 0, 10, 7, 0}})
        EXPECT_FALSE(window(outside)) << outside.x << " " << outside.width << " " << outside.factor;
}
}  // namespace
