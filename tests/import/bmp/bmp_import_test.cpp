// bmp.spi: every bitmap form it reads, and the files it must refuse.
#include <array>
#include <functional>

#include "import_internal.h"
#include "own.h"
#include "spi_support.h"

// The cases name only the fields that differ from a plain 24-bit picture.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {
using namespace spitest;

// Palette of the reference picture: white, red, green, blue.
const std::vector<uint32_t> kTable = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF};

// Packs the three samples as 0xRRGGBB and returns that colour's position in kTable; a colour not
// in the table returns 0, the same as white.
uint32_t index_of(const uint8_t* c) {
    for (uint32_t i = 0; i < kTable.size(); ++i)
        if (uint32_t(c[0] << 16 | c[1] << 8 | c[2]) == kTable[i]) return i;
    return 0;
}

// Describes the BMP that bmp_file builds. The defaults give a plain bottom-up 24-bit BI_RGB file
// with a 40-byte header, so each case sets only what differs.
struct Bmp {
    // 12 selects the OS/2 core header with 16-bit sizes; any other value writes the 40-byte layout
    // and pads it with zeros up to this size, as for 108 or 124.
    uint32_t header_size = 40;
    int bits = 24;
    uint32_t compression = PLATFORM_BI_RGB;
    bool top_down = false;
    std::vector<uint32_t> masks;  // after a 40-byte header, or inside a larger one
    std::vector<uint32_t> table;
    std::function<uint32_t(const uint8_t*)> value;  // a pixel's stored value from its colour
    std::vector<uint8_t> data;                      // ready pixel data instead of `value`
    // Only the header states these; rows() and rle() size the data by the Picture, so ready-made
    // data can claim a size it does not hold.
    int width = 6, height = 8;
};

std::vector<uint8_t> rows(const Picture& p, const Bmp& b) {
    // Each row is rounded up to a whole number of 32-bit words: 6 pixels at 24 bits are 144 bits,
    // (144 + 31) / 32 = 5 words, so 20 bytes; at 1 bit they are 4 bytes.
    const size_t stride = (size_t(p.width) * b.bits + 31) / 32 * 4;
    // The buffer starts zeroed so the 1- and 4-bit cases can OR their bits in and the row padding
    // stays zero.
    std::vector<uint8_t> out(stride * p.height, 0);
    for (int y = 0; y < p.height; ++y) {
        // Bottom-up storage puts picture row 0 in the last stored row unless top_down is set.
        uint8_t* row = &out[stride * size_t(b.top_down ? y : p.height - 1 - y)];
        for (int x = 0; x < p.width; ++x) {
            const uint32_t v = b.value(p.at(x, y));
            switch (b.bits) {
                case 1:
                    // The leftmost pixel takes the top bit: x = 3 shifts left by 4 into byte 0.
                    // This expects v to be 0 or 1.
                    row[x / 8] |= uint8_t(v << (7 - x % 8));
                    break;
                case 4:
                    // An even x takes the high nibble and an odd x the low one.
                    row[x / 2] |= uint8_t(v << (x % 2 ? 0 : 4));
                    break;
                case 8:
                    row[x] = uint8_t(v);
                    break;
                default:
                    // 16, 24 and 32 bits store bits / 8 bytes, lowest first, so bgr's 0xRRGGBB
                    // lands as B, G, R.
                    for (int i = 0; i < b.bits / 8; ++i)
                        row[b.bits / 8 * x + i] = uint8_t(v >> 8 * i);
            }
        }
    }
    return out;
}

std::vector<uint8_t> bmp_file(const Bmp& b, const Picture& p) {
    // A set `value` builds the rows from the picture; otherwise `data` is used as it stands.
    const std::vector<uint8_t> pixels = b.value ? rows(p, b) : b.data;
    std::vector<uint8_t> info;
    // The core header has no compression, size or table-count fields, and it has no sign on the
    // height, so top_down is not written.
    if (b.header_size == 12) {
        put32(info, 12), put16(info, b.width), put16(info, b.height), put16(info, 1),
            put16(info, b.bits);
    } else {
        // A negative height marks the rows as top-down.
        put32(info, b.header_size), put32(info, b.width),
            put32(info, b.top_down ? -b.height : b.height);
        put16(info, 1), put16(info, b.bits), put32(info, b.compression);
        // The image size is the pixel byte count, followed by the two resolution fields.
        put32(info, uint32_t(pixels.size())), put32(info, 2835), put32(info, 2835);
        // Colours used equals the table length, and the important-colours field is 0.
        put32(info, uint32_t(b.table.size())), put32(info, 0);
        for (uint32_t m : b.masks) put32(info, m);
        // resize only grows, so masks after a 40-byte header stay beyond it, while a 108- or
        // 124-byte header takes them inside and is zero-padded to its size.
        info.resize(std::max<size_t>(info.size(), b.header_size), 0);
    }
    // Entries are written low byte first, so 0xFF0000 is stored as 00 00 FF. Core headers use
    // 3-byte entries and the others 4, the last one zero.
    for (uint32_t c : b.table) {
        info.insert(info.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
        if (b.header_size != 12) info.push_back(0);
    }
    std::vector<uint8_t> file = {'B', 'M'};
    // The file size covers the 14-byte file header, the header and table together in `info`, and
    // the pixels; the four reserved bytes are 0.
    put32(file, uint32_t(14 + info.size() + pixels.size())), put32(file, 0);
    // The pixels start right after the table, because the table was appended to `info`.
    put32(file, uint32_t(14 + info.size()));
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// RLE data of the reference picture, bottom line first: the bottom line in absolute mode, the
// top line's five white pixels skipped with a delta, every other line as runs.
std::vector<uint8_t> rle(const Picture& p, bool four) {
    std::vector<uint8_t> out;
    // In RLE4 one byte holds two pixels, so repeating the index in both nibbles makes a
    // single-colour run: index 2 becomes 0x22.
    auto pair = [&](uint32_t i) { return uint8_t(four ? i << 4 | i : i); };
    for (int line = 0; line < p.height; ++line) {
        const int y = p.height - 1 - line;
        if (line == 0) {
            // An escape of 0 followed by a count of 3 or more starts absolute mode; here the count
            // is the whole width.
            out.insert(out.end(), {0, uint8_t(p.width)});
            std::vector<uint8_t> bytes;
            for (int x = 0; x < p.width; ++x) {
                const uint32_t i = index_of(p.at(x, y));
                if (!four)
                    bytes.push_back(uint8_t(i));
                else if (x % 2 == 0)
                    bytes.push_back(uint8_t(i << 4));
                else
                    bytes.back() |= uint8_t(i);
            }
            // Absolute data must end on a 16-bit boundary; 6 pixels in RLE4 fill 3 bytes, padded
            // to 4.
            if (bytes.size() % 2) bytes.push_back(0);
            out.insert(out.end(), bytes.begin(), bytes.end());
        } else if (y == 0) {
            // The escape 0, 2 is a delta that moves right 5 and down 0, leaving x = 0..4
            // unwritten; a run of one then draws the pixel at x = 5.
            out.insert(out.end(), {0, 2, 5, 0, 1, pair(index_of(p.at(5, 0)))});
        } else {
            for (int x = 0; x < p.width;) {
                int n = 1;
                while (x + n < p.width && index_of(p.at(x + n, y)) == index_of(p.at(x, y))) ++n;
                out.insert(out.end(), {uint8_t(n), pair(index_of(p.at(x, y)))});
                x += n;
            }
        }
        // Every line ends with 0, 0; the top line is written last and ends with 0, 1, the
        // end-of-bitmap mark.
        out.insert(out.end(), {0, uint8_t(y == 0 ? 1 : 0)});
    }
    return out;
}

uint32_t rgb555(const uint8_t* c) {
    // Keeps the top five bits of each channel, red highest. This is the layout that 16-bit BI_RGB
    // implies.
    return (c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3;
}
uint32_t rgb565(const uint8_t* c) {
    // Green keeps six bits, matching the masks 0xF800, 0x07E0, 0x001F.
    return (c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3;
}
uint32_t bgr(const uint8_t* c) {
    return uint32_t(c[0]) << 16 | c[1] << 8 | c[2];
}

TEST(BmpImport, IdentityAndHeaders) {
    check_identity("bmp");
}

TEST(BmpImport, EveryFormDecodesTheReference) {
    const Picture colour = reference(false), grey = reference(true);
    Picture bilevel = reference(true);
    // Bilevel is the grey reference with every non-black sample raised to 255.
    for (uint8_t& v : bilevel.rgb) v = v == 0 ? 0 : 255;
    // The translucent form: an opaque F, transparent black paper, a half-opaque green corner.
    Picture composed = colour;
    const uint8_t half_green[3] = {127, 255, 127};
    // Byte offset 3 × 5 is pixel 5 of row 0, the top-right pixel of a 6-wide picture.
    std::memcpy(&composed.rgb[3 * 5], half_green, 3);
    auto argb = [](const uint8_t* c) {
        const uint32_t rgb = bgr(c);
        if (rgb == 0xFFFFFF) return 0u;
        // White becomes fully transparent black, green gets alpha 0x80 and every other colour is
        // opaque. The expected half_green is that green over white paper: 255 − 128 = 127 in red
        // and blue.
        return (rgb == 0x00FF00 ? 0x80000000u : 0xFF000000u) | rgb;
    };
    struct Case {
        const char* name;
        Bmp bmp;
        const Picture& expected;
        // The bit depth the plug-in reports for the decoded picture: 1 for the 1-bit table, 8 for
        // the grey table and for RLE, and 24 otherwise.
        int delivered_bits;
    } cases[] = {
        {"1-bit, white first",
         {.bits = 1,
          .table = {0xFFFFFF, 0},
          .value = [](const uint8_t* c) { return bgr(c) == 0xFF0000 ? 1u : 0u; }},
         bilevel,
         1},
        {"4-bit table", {.bits = 4, .table = kTable, .value = index_of}, colour, 24},
        {"8-bit table", {.bits = 8, .table = kTable, .value = index_of}, colour, 24},
        {"8-bit grey",
         {.bits = 8,
          .table = {0x000000, 0x404040, 0x808080, 0xFFFFFF},
          .value =
              [](const uint8_t* c) {
                  // index_of gives white 0, red 1, green 2 and blue 3, so white takes 0xFFFFFF,
                  // red black, green 0x808080 and blue 0x404040.
                  return std::array{3u, 0u, 2u, 1u}[index_of(c)];
              }},
         grey,
         8},
        {"16-bit 5-5-5", {.bits = 16, .value = rgb555}, colour, 24},
        {"16-bit 5-6-5 fields",
         {.bits = 16,
          .compression = PLATFORM_BI_BITFIELDS,
          .masks = {0xF800, 0x07E0, 0x001F},
          .value = rgb565},
         colour,
         24},
        {"24-bit", {.bits = 24, .value = bgr}, colour, 24},
        {"24-bit top-down", {.bits = 24, .top_down = true, .value = bgr}, colour, 24},
        {"32-bit", {.bits = 32, .value = bgr}, colour, 24},
        {"32-bit V5 alpha",
         {.header_size = 124,
          .bits = 32,
          .compression = PLATFORM_BI_BITFIELDS,
          .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
          .value = argb},
         composed,
         24},
        {"32-bit V4 unused alpha",
         {.header_size = 108,
          .bits = 32,
          .compression = PLATFORM_BI_BITFIELDS,
          .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
          .value = [](const uint8_t* c) { return uint32_t(c[2]) << 16 | c[1] << 8 | c[0]; }},
         colour,
         24},
        {"OS/2 core 24-bit", {.header_size = 12, .bits = 24, .value = bgr}, colour, 24},
        {"OS/2 core 8-bit table",
         {.header_size = 12, .bits = 8, .table = kTable, .value = index_of},
         colour,
         24},
        {"RLE8",
         {.bits = 8, .compression = PLATFORM_BI_RLE8, .table = kTable, .data = rle(colour, false)},
         colour,
         8},
        {"RLE4",
         {.bits = 4, .compression = PLATFORM_BI_RLE4, .table = kTable, .data = rle(colour, true)},
         colour,
         8},
    };
    qvtest::TempDir dir;
    Plugin plugin("bmp.spi");
    for (const Case& c : cases) {
        Picture got;
        // A misleading name: the plug-in goes by the bytes.
        ASSERT_EQ(decode_bytes(plugin, dir, bmp_file(c.bmp, colour), got, "picture.png"), SUSIE_OK)
            << c.name;
        EXPECT_EQ(difference(got, c.expected), 0) << c.name;
        EXPECT_EQ(got.bits, c.delivered_bits) << c.name;
    }
}

// RLE pixels that the data skips are white, indices past the table black, whatever room the
// table leaves for a white of its own: one row of 4 pixels, two runs, the last pixel skipped.
TEST(BmpImport, RleSkippedPixelsAreWhiteIndicesPastTheTableBlack) {
    std::vector<uint32_t> full(256);
    // The table is written as B = 0, G = i, R = i, so index 7 reads as (7, 7, 0).
    for (uint32_t i = 0; i < 256; ++i) full[i] = i << 16 | i << 8;  // no white among them
    // Builds a single-row picture from RGB triples in order.
    auto picture = [](std::vector<std::vector<uint8_t>> pixels) {
        Picture p;
        p.width = int(pixels.size());
        p.height = 1;
        for (const auto& c : pixels) p.rgb.insert(p.rgb.end(), c.begin(), c.end());
        return p;
    };
    const std::vector<uint8_t> white = {255, 255, 255}, red = {255, 0, 0}, black = {0, 0, 0};
    const struct {
        const char* name;
        std::vector<uint32_t> table;
        std::vector<uint8_t> data;
        Picture expected;
    } cases[] = {
        {"white added behind the table",
         {0xFF0000},
         {2, 0, 1, 0, 0, 1},
         picture({red, red, red, white})},
        // Index 1 is where white would be added: the pixels are kept apart from the marks.
        {"index past the table", {0xFF0000}, {2, 0, 1, 1, 0, 1}, picture({red, red, black, white})},
        {"full table without white",
         full,
         {3, 7, 0, 1},
         picture({{7, 7, 0}, {7, 7, 0}, {7, 7, 0}, white})},
    };
    qvtest::TempDir dir;
    Plugin plugin("bmp.spi");
    for (const auto& c : cases) {
        // No `value` is set, so bmp_file writes c.data as it stands; c.expected is passed only to
        // satisfy the parameter.
        const Bmp b = {.bits = 8,
                       .compression = PLATFORM_BI_RLE8,
                       .table = c.table,
                       .data = c.data,
                       .width = 4,
                       .height = 1};
        Picture got;
        ASSERT_EQ(decode_bytes(plugin, dir, bmp_file(b, c.expected), got), SUSIE_OK) << c.name;
        EXPECT_EQ(difference(got, c.expected), 0) << c.name;
    }
}

TEST(BmpImport, RefusesWhatItCannotReadWhole) {
    const Picture colour = reference(false);
    const Bmp plain = {.bits = 24, .value = bgr};
    std::vector<uint8_t> truncated = bmp_file(plain, colour);
    // Drops the last 10 pixel bytes, so the rows are incomplete.
    truncated.resize(truncated.size() - 10);
    std::vector<uint8_t> odd_bits = bmp_file(plain, colour);
    // Offset 28 is the bit-count field: 14 bytes of file header, then size, width and height at 4
    // bytes each and planes at 2.
    odd_bits[28] = 7;
    std::vector<uint8_t> rle_unended = bmp_file(
        {.bits = 8, .compression = PLATFORM_BI_RLE8, .table = kTable, .data = rle(colour, false)},
        colour);
    rle_unended.resize(rle_unended.size() - 2);  // no end-of-bitmap mark
    std::vector<uint8_t> rle_overrun = bmp_file(
        {.bits = 8, .compression = PLATFORM_BI_RLE8, .table = kTable, .data = {0, 200, 1, 2}},
        colour);
    std::vector<uint8_t> pixels_outside = bmp_file(plain, colour);
    // Offset 10 is the low byte of the pixel-data offset in the file header.
    pixels_outside[10] = 200;  // the pixels start past the end
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"truncated rows", truncated},
        {"bit count 7", odd_bits},
        {"RLE without its end", rle_unended},
        {"RLE absolute run past the data", rle_overrun},
        {"pixels past the end", pixels_outside},
        {"16385 wide",
         bmp_file(
             {.bits = 24, .data = std::vector<uint8_t>(16388 * 3, 0), .width = 16385, .height = 1},
             colour)},
        {"16385 high", bmp_file({.bits = 8,
                                 .table = kTable,
                                 .data = std::vector<uint8_t>(16385 * 4, 0),
                                 .width = 1,
                                 .height = 16385},
                                colour)},
        {"4000 by 4000 in 100 bytes",
         bmp_file({.bits = 24, .data = std::vector<uint8_t>(46, 0), .width = 4000, .height = 4000},
                  colour)},
        {"no width", bmp_file({.bits = 24, .data = {0, 0, 0, 0}, .width = 0, .height = 1}, colour)},
    };
    qvtest::TempDir dir;
    Plugin plugin("bmp.spi");
    for (const Case& c : cases) {
        Picture got;
        EXPECT_NE(decode_bytes(plugin, dir, c.bytes, got), SUSIE_OK) << c.name;
    }
    Picture got;
    EXPECT_NE(plugin.decode(dir / "missing.bmp", got), SUSIE_OK);
    PlatformHandle info = nullptr, bits = nullptr;
    qvtest::write_file(dir / "f.bmp", bmp_file(plain, colour));
    EXPECT_NE(plugin.picture((dir / "f.bmp").c_str(), 0, 1, &info, &bits, nullptr, 0),
              SUSIE_OK);  // memory, not a file
    // After either refusal, both out-handles must still be null.
    EXPECT_NE(plugin.picture((dir / "f.bmp").c_str(), 10, 0, &info, &bits, nullptr, 0), SUSIE_OK);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(bits, nullptr);
}

TEST(BmpImport, BitFieldsScaleAsTheEngineDoes) {
    // A ramp of every 5-bit grey, (v, v, v) for v = 0..31, read by bmp.spi and by the engine's
    // own conversion of the same bitmap: both round v x 255 / 31 to the nearest.
    Bmp ramp{.bits = 16, .width = 32, .height = 1};
    for (uint32_t v = 0; v < 32; ++v) {
        const uint16_t pixel = uint16_t(v << 10 | v << 5 | v);
        ramp.data.push_back(uint8_t(pixel)), ramp.data.push_back(uint8_t(pixel >> 8));
    }
    // The data is ready-made, so an empty picture is enough.
    const std::vector<uint8_t> file = bmp_file(ramp, Picture{});
    qvtest::TempDir dir;
    qvtest::write_file(dir / "ramp.bmp", file);
    Plugin plugin("bmp.spi");
    ASSERT_TRUE(plugin.loaded());
    Picture read;
    ASSERT_EQ(plugin.decode(dir / "ramp.bmp", read), SUSIE_OK);
    ASSERT_EQ(read.width, 32);

    // With no table and no masks, the 40-byte header at 14 is followed by the pixels at 54.
    const size_t info_at = 14, bits_at = 14 + 40;
    qv::Gray engine(dib_to_gray(file.data() + info_at, bits_at - info_at, file.data() + bits_at,
                                file.size() - bits_at));
    ASSERT_TRUE(engine);
    for (uint32_t v = 0; v < 32; ++v) {
        // Rounding to the nearest: v = 3 gives (765 + 15) / 31 = 25, where truncating 765 / 31
        // would give 24; v = 28 gives 7155 / 31 = 230.
        const unsigned expected = (v * 255 + 15) / 31;
        EXPECT_EQ(grey_of(read, int(v), 0), expected) << v;
        EXPECT_EQ(engine->pixels[v], expected) << v;
    }
    EXPECT_EQ(grey_of(read, 3, 0), 25);  // not 24
    EXPECT_EQ(grey_of(read, 28, 0), 230);
}

TEST(BmpImport, SurvivesDamagedFiles) {
    const Picture colour = reference(false, 4);
    // The header takes the picture's size, because rle() and rows() follow the picture and the 6
    // by 8 default would not match it.
    survive_damage("bmp.spi", bmp_file({.bits = 8,
                                        .compression = PLATFORM_BI_RLE8,
                                        .table = kTable,
                                        .data = rle(colour, false),
                                        .width = colour.width,
                                        .height = colour.height},
                                       colour));
    survive_damage("bmp.spi", bmp_file({.header_size = 124,
                                        .bits = 16,
                                        .compression = PLATFORM_BI_BITFIELDS,
                                        .masks = {0xF800, 0x07E0, 0x001F},
                                        .value = rgb565,
                                        .width = colour.width,
                                        .height = colour.height},
                                       colour));
}

}  // namespace
