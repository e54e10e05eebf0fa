// Image import: the order of trials and acceptance tests over "*.spi" plug-ins, and the
// conversion of every bitmap form a plug-in may deliver to grey.
#include <gtest/gtest.h>

#include <random>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "import_internal.h"
#include "platform.h"
#include "own.h"
#include "quorvel.h"
#include "qvdib.h"
#include "test_support.h"

namespace {
using Image = qv::Gray;

// Copies the image's width x height pixels, row by row with no padding, into a vector that can be
// compared; width is widened to size_t before the product.
std::vector<uint8_t> grey(const GrayImage* image) {
    return {image->pixels, image->pixels + size_t(image->width) * image->height};
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    qvdib::put32(out, v);
}

// An information block: header of header_size bytes (fields beyond 40 zero), then extra.
std::vector<uint8_t> info_block(int32_t width, int32_t height, uint16_t depth, uint32_t compression,
                                const std::vector<uint32_t>& extra = {}, uint32_t colours_used = 0,
                                uint32_t header_size = 40, uint16_t planes = 1) {
    // Builds the 40-byte BITMAPINFOHEADER field by field, little-endian: size, width, height,
    // planes, depth, compression, three zero words, colours used and a zero word, which comes to
    // exactly 40 bytes.
    std::vector<uint8_t> info;
    put32(info, header_size);
    put32(info, uint32_t(width));
    put32(info, uint32_t(height));
    // Planes and depth are 16-bit fields, so each is written as two bytes, low byte first.
    info.push_back(uint8_t(planes)), info.push_back(uint8_t(planes >> 8));
    info.push_back(uint8_t(depth)), info.push_back(uint8_t(depth >> 8));
    put32(info, compression);
    for (int i = 0; i < 3; ++i) put32(info, 0);
    put32(info, colours_used);
    put32(info, 0);
    // For a 124-byte header this pads with zeros, so its own mask fields at offset 40 stay zero
    // until a test writes them; for 40 nothing changes.
    info.resize(header_size, 0);
    // Extra words go after the header: the three bit-field masks, or the colour table when the
    // depth is indexed.
    for (uint32_t v : extra) put32(info, v);
    return info;
}

// Pixel bits of a width x 2 picture from raw values given top row first; rows padded to 4.
std::vector<uint8_t> bits_block(uint32_t width, uint16_t depth, const std::vector<uint32_t>& raw,
                                bool top_down) {
    // The height comes from the value count, so raw must hold whole rows: six values at width 3
    // give 2 rows.
    const uint32_t height = uint32_t(raw.size()) / width;
    // Rows are rounded up to whole 32-bit words: width 3 at 24 bits is 72 bits, so 3 words or 12
    // bytes; at 4 bits it is 12 bits, so one word of 4 bytes.
    const size_t stride = (size_t(width) * depth + 31) / 32 * 4;
    std::vector<uint8_t> bits(stride * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        // A bottom-up block stores the top row last, so row y of raw lands at height - 1 - y
        // unless top_down.
        uint8_t* row = &bits[(top_down ? y : height - 1 - y) * stride];
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v = raw[y * width + x];
            if (depth < 8) {
                // Sub-byte pixels fill each byte from its high bits: at depth 1, x = 2 shifts by 8
                // - 1 - 2 = 5; at depth 4, x = 0 takes the high nibble and x = 1 the low one.
                row[x * depth / 8] |= uint8_t(v << (8 - depth - x * depth % 8));
            } else {
                // Wider values are written low byte first, so 0xFF0000 (red) becomes 00 00 FF, and
                // the 0xAB top byte of a 32-bit word lands as the fourth byte.
                for (uint32_t b = 0; b < depth / 8u; ++b)
                    row[x * depth / 8 + b] = uint8_t(v >> 8 * b);
            }
        }
    }
    return bits;
}

// The six colours of the 3 x 2 test picture, top row first: red, (255, 255, 254), white,
// black, (10, 20, 31), green. Neither a flipped nor a mirrored picture reads the same.
const std::vector<uint8_t> kGrey = {85, 254, 255, 0, 20, 85};
// Each colour is 0x00RRGGBB. The greys in kGrey are the mean of the three components, rounded
// down: (255 + 255 + 254) / 3 = 254, (10 + 20 + 31) / 3 = 20.
const std::vector<uint32_t> kRgb = {0xFF0000, 0xFFFFFE, 0xFFFFFF, 0x000000, 0x0A141F, 0x00FF00};

std::vector<uint32_t> palette_of(const std::vector<uint32_t>& rgb, size_t entries) {
    std::vector<uint32_t> table(rgb);  // RGBQUAD read as a little-endian word: 0x00RRGGBB
    // Entries past the given colours get one filler colour; only the short-table case reads past
    // the colours, and there it expects black rather than the filler.
    table.resize(entries, 0x123456);
    return table;
}

// One accepted form: the information block, the pixel bits and the greys it must give. An empty
// expected marks the 124-byte case, which EveryForm completes.
struct FormCase {
    const char* name;
    std::vector<uint8_t> info;
    std::vector<uint8_t> bits;
    std::vector<uint8_t> expected;
};

std::vector<FormCase> form_cases() {
    std::vector<uint32_t> idx = {0, 1, 2, 3, 4, 5};
    std::vector<uint32_t> swapped;  // red in the low byte, blue in the third
    // Moves red to the low byte and blue to the third, to match the masks {0xFF, 0xFF00,
    // 0xFF0000}, which are given in red, green, blue order: red 0xFF0000 becomes 0x0000FF.
    for (uint32_t c : kRgb) swapped.push_back((c >> 16) | (c & 0xFF00) | (c & 0xFF) << 16);
    std::vector<uint32_t> junk32;  // a fourth byte that must be ignored
    // Sets 0xAB in the top byte of every 32-bit pixel, so a plain 32-bit read passes only if that
    // byte plays no part in the grey.
    for (uint32_t c : kRgb) junk32.push_back(c | 0xAB000000u);
    // Five-bit components (31, 0, 0), (31, 31, 30), white, black, (1, 2, 3), (0, 31, 0):
    // widened as v x 255 / 31, rounded, they give these greys.
    const std::vector<uint32_t> rgb555 = {31u << 10, 31u << 10 | 31u << 5 | 30, 0x7FFF,
                                          0,         1u << 10 | 2u << 5 | 3,    31u << 5};
    // (31, 31, 30) widens to 255, 255, 247 and gives 757 / 3 = 252; (1, 2, 3) widens to 8, 16, 25
    // and gives 16.
    const std::vector<uint8_t> grey555 = {85, 252, 255, 0, 16, 85};
    const std::vector<uint32_t> rgb565 = {31u << 11, 31u << 11 | 63u << 5 | 30, 0xFFFF,
                                          0,         1u << 11 | 2u << 5 | 3,    63u << 5};
    // The green field here has six bits, so its 2 widens to 8 rather than 16, and (1, 2, 3) gives
    // (8 + 8 + 25) / 3 = 13.
    const std::vector<uint8_t> grey565 = {85, 252, 255, 0, 13, 85};
    // These index a two-entry table of red and white, so 0 reads 85 and 1 reads 255.
    std::vector<uint32_t> mono = {0, 1, 1, 1, 0, 0};
    std::vector<uint8_t> mono_grey = {85, 255, 255, 255, 85, 85};
    return {
        {"24 bottom-up", info_block(3, 2, 24, PLATFORM_BI_RGB), bits_block(3, 24, kRgb, false),
         kGrey},
        {"24 top-down", info_block(3, -2, 24, PLATFORM_BI_RGB), bits_block(3, 24, kRgb, true),
         kGrey},
        {"24 bit fields", info_block(3, 2, 24, PLATFORM_BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}),
         bits_block(3, 24, swapped, false), kGrey},
        {"32 plain", info_block(3, 2, 32, PLATFORM_BI_RGB), bits_block(3, 32, junk32, false),
         kGrey},
        {"32 bit fields", info_block(3, -2, 32, PLATFORM_BI_BITFIELDS, {0xFF, 0xFF00, 0xFF0000}),
         bits_block(3, 32, swapped, true), kGrey},
        {"32 bit fields in a 124-byte header",
         info_block(3, 2, 32, PLATFORM_BI_BITFIELDS, {}, 0, 124),
         bits_block(3, 32, kRgb, false),
         {}},  // filled in below
        {"16 5-5-5", info_block(3, 2, 16, PLATFORM_BI_RGB), bits_block(3, 16, rgb555, false),
         grey555},
        {"16 bit fields 5-6-5", info_block(3, 2, 16, PLATFORM_BI_BITFIELDS, {0xF800, 0x07E0, 0x1F}),
         bits_block(3, 16, rgb565, false), grey565},
        {"8 with 6 colours", info_block(3, 2, 8, PLATFORM_BI_RGB, palette_of(kRgb, 6), 6),
         bits_block(3, 8, idx, false), kGrey},
        {"8 top-down, full table", info_block(3, -2, 8, PLATFORM_BI_RGB, palette_of(kRgb, 256)),
         bits_block(3, 8, idx, true), kGrey},
        {"4 with 16 colours", info_block(3, 2, 4, PLATFORM_BI_RGB, palette_of(kRgb, 16)),
         bits_block(3, 4, idx, false), kGrey},
        {"1 with 2 colours", info_block(3, 2, 1, PLATFORM_BI_RGB, {0xFF0000, 0xFFFFFF}),
         bits_block(3, 1, mono, false), mono_grey},
        {"8, index past the table reads black",
         info_block(3, 2, 8, PLATFORM_BI_RGB, palette_of(kRgb, 4), 4),
         bits_block(3, 8, idx, false),
         {85, 254, 255, 0, 0, 0}},
    };
}

TEST(DibToGray, EveryForm) {
    std::vector<FormCase> cases = form_cases();
    // The 124-byte header holds its own masks at offset 40.
    for (FormCase& c : cases) {
        // The masks are little-endian words at offsets 40, 44 and 48: red 0x00FF0000, green
        // 0x0000FF00 and blue 0x000000FF. That matches kRgb's unswapped 0x00RRGGBB words.
        if (c.expected.empty()) {
            c.info[40] = 0, c.info[41] = 0, c.info[42] = 0xFF, c.info[43] = 0;  // red
            c.info[44] = 0, c.info[45] = 0xFF, c.info[46] = 0, c.info[47] = 0;  // green
            c.info[48] = 0xFF, c.info[49] = 0, c.info[50] = 0, c.info[51] = 0;  // blue
            c.expected = kGrey;
        }
    }
    // Each accepted form must keep the 3 x 2 size as well as the greys; a null image stops the
    // test at that case.
    for (const FormCase& c : cases) {
        Image image(dib_to_gray(c.info.data(), c.info.size(), c.bits.data(), c.bits.size()));
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->width, 3) << c.name;
        EXPECT_EQ(image->height, 2) << c.name;
        EXPECT_EQ(grey(image.get()), c.expected) << c.name;
    }
}

TEST(DibToGray, IndexedRowsOfEveryWidth) {
    // Indices read a byte at a time: widths around whole bytes of 1-, 4- and 8-bit indices,
    // random indices (fixed seed) into a table of distinct greys, a short table whose missing
    // entries read black, bottom-up and top-down.
    std::mt19937 random(808);
    // Widths just below, at and just past multiples of 8 and 16 make the last byte of a 1- or
    // 4-bit row partly used.
    for (uint16_t depth : {1, 4, 8})
        for (uint32_t width : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 33u}) {
            // The table has at most five entries: depth 1 has both of its entries, while depths 4
            // and 8 draw indices up to 15 or 255, most of them past the table.
            const uint32_t height = 3, entries = (1u << depth) > 5 ? 5 : 1u << depth;
            std::vector<uint32_t> table;
            // Each entry has three equal components of 3 x (7 + 11 i), from 21 to 153 for i = 4,
            // so the grey equals that component and no byte carries into the next.
            for (uint32_t i = 0; i < entries; ++i) table.push_back(0x030303u * (7 + 11 * i));
            std::vector<uint32_t> raw(width * height);
            std::vector<uint8_t> expected;
            for (uint32_t& v : raw) {
                v = uint32_t(random() % (1u << depth));
                // An index inside the table expects its grey, for instance 3 x (7 + 11 x 2) = 87
                // for index 2; any index past the table expects 0.
                expected.push_back(v < entries ? uint8_t(3 * (7 + 11 * v)) : 0);
            }
            // Odd widths are stored top-down and even ones bottom-up, so both row orders meet
            // partial final bytes.
            const bool top_down = width % 2 == 1;
            const int32_t h = top_down ? -int32_t(height) : int32_t(height);
            std::vector<uint8_t> info =
                info_block(int32_t(width), h, depth, PLATFORM_BI_RGB, table, entries);
            std::vector<uint8_t> bits = bits_block(width, depth, raw, top_down);
            Image image(dib_to_gray(info.data(), info.size(), bits.data(), bits.size()));
            ASSERT_TRUE(image) << depth << " bits, width " << width;
            EXPECT_EQ(grey(image.get()), expected) << depth << " bits, width " << width;
        }
}

TEST(DibToGray, RefusesOtherFormsAndShortBlocks) {
    const auto bits24 = bits_block(3, 24, kRgb, false);
    const auto info24 = info_block(3, 2, 24, PLATFORM_BI_RGB);
    struct Refused {
        const char* name;
        std::vector<uint8_t> info;
        std::vector<uint8_t> bits;
    } cases[] = {
        {"run-length 8", info_block(3, 2, 8, PLATFORM_BI_RLE8, palette_of(kRgb, 256)),
         bits_block(3, 8, {0, 1, 2, 3, 4, 5}, false)},
        {"2 bits", info_block(3, 2, 2, PLATFORM_BI_RGB, palette_of(kRgb, 4)), bits24},
        {"64 bits", info_block(3, 2, 64, PLATFORM_BI_RGB), std::vector<uint8_t>(64, 0)},
        {"0 bits", info_block(3, 2, 0, PLATFORM_BI_RGB), bits24},
        {"bit fields on 8 bits", info_block(3, 2, 8, PLATFORM_BI_BITFIELDS, palette_of(kRgb, 256)),
         bits24},
        {"JPEG inside", info_block(3, 2, 24, 4), bits24},
        {"2 planes", info_block(3, 2, 24, PLATFORM_BI_RGB, {}, 0, 40, 2), bits24},
        {"bits one byte short", info24, std::vector<uint8_t>(bits24.begin(), bits24.end() - 1)},
        {"colour table cut short", info_block(3, 2, 8, PLATFORM_BI_RGB, palette_of(kRgb, 255)),
         bits_block(3, 8, {0, 1, 2, 3, 4, 5}, false)},
        {"masks missing", info_block(3, 2, 32, PLATFORM_BI_BITFIELDS, {0xFF, 0xFF00}),
         bits_block(3, 32, kRgb, false)},
        {"header of 12 bytes", std::vector<uint8_t>(info24.begin(), info24.begin() + 12), bits24},
        {"header claims more than its block", info_block(3, 2, 24, PLATFORM_BI_RGB, {}, 0, 40),
         bits24},
        {"width 0", info_block(0, 2, 24, PLATFORM_BI_RGB), bits24},
        {"height 0", info_block(3, 0, 24, PLATFORM_BI_RGB), bits24},
        {"width 4097", info_block(4097, 1, 8, PLATFORM_BI_RGB), std::vector<uint8_t>(4100, 0)},
        {"height -4097", info_block(1, -4097, 8, PLATFORM_BI_RGB), std::vector<uint8_t>(20000, 0)},
        {"height of the most negative", info_block(1, INT32_MIN, 24, PLATFORM_BI_RGB), bits24},
        {"negative width", info_block(-3, 2, 24, PLATFORM_BI_RGB), bits24},
    };
    // Case 11 is "header claims more than its block": its size field becomes 41 while only 40
    // bytes are passed.
    cases[11].info[0] = 41;  // biSize one past the block
    for (const Refused& c : cases)
        EXPECT_EQ(dib_to_gray(c.info.data(), c.info.size(), c.bits.data(), c.bits.size()), nullptr)
            << c.name;
    // A null information or pixel block is refused whatever sizes come with it.
    EXPECT_EQ(dib_to_gray(nullptr, 40, bits24.data(), bits24.size()), nullptr);
    EXPECT_EQ(dib_to_gray(info24.data(), info24.size(), nullptr, 0), nullptr);
}

TEST(DibToGray, LargestSide) {
    // One top-down row 4096 pixels wide at 1 bit: 4096 bits are 512 bytes, already a whole number
    // of words. The table maps index 0 to black and index 1 to white.
    const auto info = info_block(4096, -1, 1, PLATFORM_BI_RGB, {0, 0xFFFFFF});
    std::vector<uint8_t> bits(512, 0x55);
    Image image(dib_to_gray(info.data(), info.size(), bits.data(), bits.size()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 4096);
    // 0x55 is 01010101, so the first pixel (high bit) is index 0, black, and the last (low bit of
    // the last byte) is index 1, white.
    EXPECT_EQ(image->pixels[0], 0);
    EXPECT_EQ(image->pixels[4095], 255);
}

// A folder holding the "program" and the plug-ins a test chooses, and a log of their calls.
class ImportTest : public ::testing::Test {
   protected:
    // dir must stay declared before log and picture, because members are built in declaration
    // order and both paths are made from it.
    qvtest::TempDir dir;
    std::string log = dir / "calls.log";
    std::string picture = dir / "pic.qvdib";

    // QV_TEST_LOG names the log file the test plug-ins append their calls to. The picture is the 3
    // x 2 24-bit bottom-up test picture.
    void SetUp() override {
        qvtest::set_env("QV_TEST_LOG", log);
        qvtest::write_file(picture, qvdib::file(info_block(3, 2, 24, PLATFORM_BI_RGB),
                                                bits_block(3, 24, kRgb, false)));
    }
    // Removing the variable keeps later tests from writing into this test's log.
    void TearDown() override { qvtest::unset_env("QV_TEST_LOG"); }

    void use(const std::vector<std::string>& plugins) {
        std::filesystem::create_directories(dir.path() / "prog");
        qvtest::stage(dir.path() / "prog", plugins);
        qvtest::run_from(dir.path() / "prog");
    }
    // Returns the logged lines in order; a log that was never created gives an empty list.
    std::vector<std::string> calls() {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(ImportTest, FirstPluginThatDeliversWinsAndTheSecondIsNotLoaded) {
    use({"ti_pic.spi", "ti_pic2.spi"});
    Image image(image_import(picture.c_str()));
    ASSERT_TRUE(image);
    EXPECT_EQ(grey(image.get()), kGrey);
    // The supported line ends with the count of non-zero bytes, counted here over the picture
    // file.
    unsigned nonzero = 0;
    for (uint8_t b : qvtest::read_file(picture)) nonzero += b != 0;
    const std::string header = " 51564449 " + std::to_string(nonzero);
    // The plug-in gets the file's bytes in memory (input form 1), never its name to open.
    const std::string size = std::to_string(qvtest::read_file(picture).size());
    // ti_pic2 never appears: once ti_pic delivers, the import stops after unloading ti_pic.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{
                  "ti_pic load", "ti_pic info 0 1024", "ti_pic supported " + picture + header,
                  "ti_pic picture memory " + size + " 1 none 0", "ti_pic unload"}));
}

// Plug-ins refused early get no supported or picture call: the two bad ones are asked info and
// unloaded, and ti_partial is unloaded with no info call at all.
TEST_F(ImportTest, WrongVersionIsNotAskedAnythingElse) {
    use({"ti_badlen.spi", "ti_badver.spi", "ti_partial.spi", "ti_pic.spi"});
    Image image(image_import(picture.c_str()));
    ASSERT_TRUE(image);
    std::vector<std::string> got = calls();
    // Guards the slice below and got[8], which would read past the end of a shorter log.
    ASSERT_GE(got.size(), 8u);
    EXPECT_EQ(
        std::vector<std::string>(got.begin(), got.begin() + 8),
        (std::vector<std::string>{"ti_badlen load", "ti_badlen info 0 1024", "ti_badlen unload",
                                  "ti_badver load", "ti_badver info 0 1024", "ti_badver unload",
                                  "ti_partial load", "ti_partial unload"}));
    EXPECT_EQ(got[8], "ti_pic load");
}

// A plug-in that gives no picture, or too large a one, is unloaded before the next is tried, and
// the third one delivers.
TEST_F(ImportTest, FailedAndOversizedPicturesPassToTheNextPlugin) {
    use({"ti_giant.spi", "ti_nopic.spi", "ti_pic.spi"});
    Image image(image_import(picture.c_str()));
    ASSERT_TRUE(image);
    EXPECT_EQ(grey(image.get()), kGrey);
    std::vector<std::string> got;  // plug-in and call, for pictures and unloading
    for (const std::string& line : calls()) {
        const size_t space = line.find(' ');
        // Takes the second word of each line. For a two-word line the second find gives npos, and
        // substr stops at the end of the line.
        const std::string call = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
        if (call == "picture" || call == "unload") got.push_back(line.substr(0, space + 1) + call);
    }
    EXPECT_EQ(got,
              (std::vector<std::string>{"ti_giant picture", "ti_giant unload", "ti_nopic picture",
                                        "ti_nopic unload", "ti_pic picture", "ti_pic unload"}));
}

// The five lines are the lone plug-in's calls, and no image comes back.
TEST_F(ImportTest, OversizedPictureAloneGivesNone) {
    // The picture's handles are freed all the same: the leak checker of the asan build sees it.
    use({"ti_giant.spi"});
    EXPECT_EQ(image_import(picture.c_str()), nullptr);
    EXPECT_EQ(calls().size(), 5u);
}

// 4097 pixels halved is (4097 + 1) / 2 = 2049, so pixels[2048] comes from the single last pixel.
// The last logged line shows that ti_pic was never loaded.
TEST_F(ImportTest, PictureOver4096IsReadReduced) {
    // 4097 black pixels in a row: halved to 2049, the last block a single pixel.
    use({"ti_huge.spi", "ti_pic.spi"});
    Image image(image_import(picture.c_str()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2049);
    EXPECT_EQ(image->height, 1);
    EXPECT_EQ(image->pixels[2048], 0);
    EXPECT_EQ(calls().back(), "ti_huge unload");
}

TEST_F(ImportTest, InconsistentBlocksPassToTheNextPlugin) {
    auto bits = bits_block(3, 24, kRgb, false);
    // Dropping the last byte leaves the file's pixel block one byte short of what its header
    // requires.
    bits.pop_back();
    qvtest::write_file(picture, qvdib::file(info_block(3, 2, 24, PLATFORM_BI_RGB), bits));
    use({"ti_pic.spi", "ti_pic2.spi"});
    EXPECT_EQ(image_import(picture.c_str()), nullptr);
    std::vector<std::string> got = calls();
    EXPECT_EQ(got.back(), "ti_pic2 unload");
    // Ten lines: both plug-ins went through their calls and were unloaded, and neither result was
    // accepted.
    EXPECT_EQ(got.size(), 10u);
}

// Files under four bytes are offered with zero bytes after their content: "abc" shows as 61626300
// with 3 non-zero bytes, and an empty file as zeros with 0.
TEST_F(ImportTest, ShortAndEmptyFilesAreOfferedZeroFilled) {
    use({"ti_nopic.spi"});
    const std::string shorter = dir / "abc", empty = dir / "empty";
    qvtest::write_file(shorter, {'a', 'b', 'c'});
    qvtest::write_file(empty, {});
    EXPECT_EQ(image_import(shorter.c_str()), nullptr);
    EXPECT_EQ(image_import(empty.c_str()), nullptr);
    std::vector<std::string> supported;
    for (const std::string& line : calls())
        if (line.find(" supported ") != std::string::npos) supported.push_back(line);
    EXPECT_EQ(supported, (std::vector<std::string>{"ti_nopic supported " + shorter + " 61626300 3",
                                                   "ti_nopic supported " + empty + " 00000000 0"}));
}

// The working directory is restored before the ASSERT, so a failure cannot leave the process
// inside dir.
TEST_F(ImportTest, RelativePathIsPassedUnchanged) {
    use({"ti_pic.spi"});
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    Image image(image_import("pic.qvdib"));
    std::filesystem::current_path(before);
    ASSERT_TRUE(image);
    std::vector<std::string> got = calls();
    ASSERT_EQ(got.size(), 5u);
    // Compares only the first 28 characters: the relative name as given, then the first digit of
    // the header field.
    EXPECT_EQ(got[2].substr(0, 28), "ti_pic supported pic.qvdib 5");
    EXPECT_EQ(got[3], "ti_pic picture memory " + std::to_string(qvtest::read_file(picture).size()) +
                          " 1 none 0");
}

TEST_F(ImportTest, PluginWrittenInC) {
    // ti_c99.spi, compiled as strict C99, delivers a 3 x 4 "F" of grey 60 on white for files
    // that begin with "C99PIC", and nothing for the others.
    use({"ti_c99.spi"});
    const std::string file = dir / "f.c99";
    qvtest::write_file(file, {'C', '9', '9', 'P', 'I', 'C'});
    Image image(image_import(file.c_str()));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 3);
    ASSERT_EQ(image->height, 4);
    // Rows top to bottom are 60 60 60, 60 255 255, 60 60 60 and 60 255 255: an F three pixels
    // wide.
    EXPECT_EQ(grey(image.get()),
              (std::vector<uint8_t>{60, 60, 60, 60, 255, 255, 60, 60, 255, 60, 255, 255}));
    // The test picture does not begin with C99PIC, and no other plug-in is staged, so nothing is
    // read.
    EXPECT_EQ(image_import(picture.c_str()), nullptr);
}

// A missing file, a null name, an empty program path and a folder with no plug-ins all give null,
// and the empty log shows that no plug-in was loaded in any of them.
TEST_F(ImportTest, NothingLoadedWithoutFileProgramOrPlugins) {
    use({"ti_pic.spi"});
    EXPECT_EQ(image_import((dir / "missing").c_str()), nullptr);
    EXPECT_EQ(image_import(nullptr), nullptr);
    qvtest::set_program_path("");
    EXPECT_EQ(image_import(picture.c_str()), nullptr);
    // The plug-ins were staged only in dir/prog, so running from dir finds none.
    qvtest::run_from(dir.path());  // a folder without plug-ins
    EXPECT_EQ(image_import(picture.c_str()), nullptr);
    EXPECT_TRUE(calls().empty());
}

// The format a file's first bytes tell, for a picture no plug-in reads: the article and name,
// the converter where one is known, and nothing for bytes of no known format.
TEST(ImageFormatWords, TellsTheFormatAndItsConverter) {
    using namespace std::literals;
    // The heads are string_view literals so that their embedded zero bytes count in the length
    // passed on.
    const struct {
        std::string_view head;
        const char* words;
    } cases[] = {
        {"GIF89a\x02\0\x02\0"sv,
         "a GIF picture: convert it to PNG, e.g. with ImageMagick's convert"},
        {"GIF87a"sv, "a GIF picture: convert it to PNG, e.g. with ImageMagick's convert"},
        {"RIFF\x1A\0\0\0WEBPVP8L"sv, "a WebP picture: convert it to PNG, e.g. with dwebp"},
        {"\0\0\0\x1C"
         "ftypavif\0\0\0\0avifmif1"sv,
         "an AVIF picture: convert it to PNG, e.g. with avifdec or heif-convert"},
        {"\0\0\0\x18"
         "ftypheic\0\0\0\0mif1heic"sv,
         "a HEIC picture: convert it to PNG, e.g. with heif-convert"},
        {"\0\0\0\x18"
         "ftypmif1\0\0\0\0mif1heic"sv,
         "a HEIC picture: convert it to PNG, e.g. with heif-convert"},
        {"\xFF\x0A\xFA\x7F"sv, "a JPEG XL picture: convert it to PNG, e.g. with djxl"},
        {"\0\0\0\x0CJXL \r\n\x87\n"sv, "a JPEG XL picture: convert it to PNG, e.g. with djxl"},
        {"\0\0\0\x0CjP  \r\n\x87\n"sv,
         "a JPEG 2000 picture: convert it to PNG, e.g. with opj_decompress"},
        {"%PDF-1.7\n"sv,
         "a PDF document: convert its pages to PNG, e.g. with pdftoppm -r 600 -png"},
        {"%!PS-Adobe-3.0\n"sv,
         "a PostScript document: convert it to PNG, e.g. with Ghostscript (gs -sDEVICE=pnggray "
         "-r600)"},
        {"<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">"sv,
         "an SVG drawing: convert it to PNG, e.g. with rsvg-convert"},
        {"<svg width=\"10\">"sv, "an SVG drawing: convert it to PNG, e.g. with rsvg-convert"},
        {"AT&TFORM\0\0\0\0DJVU"sv,
         "a DjVu document: convert it to TIFF, e.g. with ddjvu -format=tiff"},
        {"8BPS\0\x01"sv, "a Photoshop picture: convert it to PNG, e.g. with ImageMagick's convert"},
        {"\x89PNG\r\n\x1A\n"sv, "a PNG picture"},
        {"\xFF\xD8\xFF\xE0"sv, "a JPEG picture"},
        {"MM\0*\0\0\0\x08"sv, "a TIFF picture"},
        {"II*\0\x08\0\0\0"sv, "a TIFF picture"},
        {"BM"sv, "a Windows bitmap"},
        // Neither a picture nor a known document; an XML text that is no drawing; cut short.
        {"no picture"sv, ""},
        {"<?xml version=\"1.0\"?><html/>"sv, ""},
        {"\0\0\0\x18"
         "ftypisom"sv,
         ""},
        {"GIF8"sv, ""},
        {""sv, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.head));
        // out starts as "x", so an empty string shows the call wrote its terminator even when
        // nothing matched.
        char out[256] = "x";
        const auto* head = reinterpret_cast<const uint8_t*>(c.head.data());
        EXPECT_EQ(image_format_words(head, c.head.size(), out, sizeof out), std::strlen(c.words));
        EXPECT_STREQ(out, c.words);
        // Words that do not fit are not cut: none at all.
        if (*c.words) {
            // A buffer of exactly strlen bytes has no room for the terminator, so the call returns
            // 0 and leaves out empty.
            EXPECT_EQ(image_format_words(head, c.head.size(), out, std::strlen(c.words)), 0u);
            EXPECT_STREQ(out, "");
        }
    }
    // A null head still empties out; a null out gives 0 and nothing is written.
    char out[8] = "x";
    EXPECT_EQ(image_format_words(nullptr, 4, out, sizeof out), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(image_format_words(reinterpret_cast<const uint8_t*>("GIF89a"), 6, nullptr, 8), 0u);
}

}  // namespace
