// png.spi: grey, colour, palette, transparent and 16-bit pictures, and files it must refuse.
#include <png.h>
#include <zlib.h>

#include "spi_support.h"

// Cases name only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {
using namespace spitest;

// Describes one PNG for png_file to write, filled positionally by the cases, which is why the file
// turns off the missing-initializer warning. Only the colour type must be given; a missing depth
// means 8, an empty palette writes no PLTE, an empty transparency writes no tRNS, and a missing
// interlaced flag writes rows straight through.
struct Png {
    int colour_type;  // PNG_COLOR_TYPE_*
    int depth = 8;
    std::vector<uint8_t> pixels;  // rows of samples as libpng takes them, big-endian for 16 bits
    std::vector<png_color> palette;
    std::vector<uint8_t> transparency;  // tRNS for palette pictures
    bool interlaced = false;
};

// libpng write callback: it appends each block it is handed to the vector that png_set_write_fn
// registered as the I/O pointer, so the whole file builds up in memory.
void append(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Encodes p at width by height into bytes held in memory. The sample buffer must hold exactly
// height rows of equal length, because the row stride is derived from its size.
std::vector<uint8_t> png_file(const Png& p, int width, int height) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append, nullptr);
    png_set_IHDR(png, info, width, height, p.depth, p.colour_type,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), int(p.palette.size()));
    if (!p.transparency.empty())
        png_set_tRNS(png, info, p.transparency.data(), int(p.transparency.size()), nullptr);
    png_write_info(png, info);
    // For example, 6 by 8 RGB 8-bit samples give 144 bytes, so the stride is 144 / 8 = 18 bytes
    // per row, that is 6 pixels of 3 bytes. Packed 1-bit rows give 1 byte per row.
    const size_t stride = p.pixels.size() / height;
    std::vector<png_bytep> rows;
    // libpng takes non-const row pointers but only reads through them, so the const_cast leaves
    // the test's samples unchanged.
    for (int y = 0; y < height; ++y) rows.push_back(const_cast<png_bytep>(&p.pixels[stride * y]));
    png_write_image(png, rows.data());  // all passes when interlaced
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The reference picture as samples: grey or RGB, with alpha or as 16 bits when asked.
std::vector<uint8_t> samples(const Picture& p, bool grey, bool alpha, bool wide) {
    // Builds the samples one pixel at a time from the picture's RGB triples. Grey keeps only the
    // first byte of each triple, which suits grey pictures whose three channels are equal.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < p.rgb.size(); i += 3) {
        std::vector<uint8_t> px(p.rgb.begin() + i, p.rgb.begin() + i + (grey ? 1 : 3));
        if (alpha) {
            // White paper transparent (stored black), the rest opaque.
            const bool paper = p.rgb[i] == 255 && p.rgb[i + 1] == 255 && p.rgb[i + 2] == 255;
            // A transparent white pixel is stored as black. The decoder can then only give back
            // white by compositing over white, not by ignoring the alpha.
            if (paper) std::fill(px.begin(), px.end(), 0);
            px.push_back(paper ? 0 : 255);
        }
        for (uint8_t v : px) {
            out.push_back(v);
            // At 16 bits each value becomes its high byte, with a scrambled low byte after it. The
            // picture decodes to the reference only if the plug-in keeps the high byte and drops
            // the low one.
            if (wide) out.push_back(uint8_t(v ^ 0x5A));  // a low byte the reduction must drop
        }
    }
    return out;
}

TEST(PngImport, IdentityAndHeaders) {
    check_identity("png");
}

// Each case encodes the 6 by 8 reference and expects an exact match together with the bit depth
// the plug-in reports: 8 for grey and palette forms, 24 for direct colour.
TEST(PngImport, EveryFormDecodesTheReference) {
    const Picture colour = reference(false), grey = reference(true);
    std::vector<uint8_t> indices;
    // Maps each pixel to an index in the four-colour table: white is 0, red is 1, green is 2, and
    // anything else is 3 (blue). The mapping looks only at the red and green bytes.
    for (size_t i = 0; i < colour.rgb.size(); i += 3)
        indices.push_back(colour.rgb[i] == 255 ? (colour.rgb[i + 1] == 255 ? 0 : 1)
                                               : (colour.rgb[i + 1] == 255 ? 2 : 3));
    const std::vector<png_color> table = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Half-transparent green corner over white: (0, 255, 0) at alpha 128 gives 127, 255, 127.
    Picture composed = colour;
    // Bytes 15 to 17 are pixel 5 of the top row, the top-right green corner. Its red and blue
    // become 127 because the tRNS entry for index 2 is 128; the trace is given beside the
    // over_white lambda below.
    composed.rgb[15] = composed.rgb[17] = 127;
    std::vector<uint8_t> bilevel_rows;  // 1-bit grey: the F black, the rest white
    // Packs each row into one byte, with bit 7 for x = 0 and the two low bits left as padding. In
    // 1-bit PNG grey a set bit is white, so a nonzero grey maps to 1.
    for (int y = 0; y < 8; ++y) {
        uint8_t bits = 0;
        for (int x = 0; x < 6; ++x) bits |= uint8_t((grey.at(x, y)[0] ? 1 : 0) << (7 - x));
        bilevel_rows.push_back(bits);
    }
    Picture bilevel = grey;
    for (uint8_t& v : bilevel.rgb) v = v ? 255 : 0;
    struct Case {
        const char* name;
        Png png;
        const Picture& expected;
        int delivered_bits;
    } cases[] = {
        {"grey", {PNG_COLOR_TYPE_GRAY, 8, samples(grey, true, false, false)}, grey, 8},
        {"grey 16-bit", {PNG_COLOR_TYPE_GRAY, 16, samples(grey, true, false, true)}, grey, 8},
        {"grey 1-bit", {PNG_COLOR_TYPE_GRAY, 1, bilevel_rows}, bilevel, 8},
        {"grey with alpha",
         {PNG_COLOR_TYPE_GRAY_ALPHA, 8, samples(grey, true, true, false)},
         grey,
         8},
        {"colour", {PNG_COLOR_TYPE_RGB, 8, samples(colour, false, false, false)}, colour, 24},
        {"colour 16-bit",
         {PNG_COLOR_TYPE_RGB, 16, samples(colour, false, false, true)},
         colour,
         24},
        {"colour with alpha",
         {PNG_COLOR_TYPE_RGBA, 8, samples(colour, false, true, false)},
         colour,
         24},
        {"colour 16-bit with alpha",
         {PNG_COLOR_TYPE_RGBA, 16, samples(colour, false, true, true)},
         colour,
         24},
        // Palettes stay palettes: 8-bit indices, the colours composed over white in the table.
        {"palette", {PNG_COLOR_TYPE_PALETTE, 8, indices, table}, colour, 8},
        {"palette interlaced", {PNG_COLOR_TYPE_PALETTE, 8, indices, table, {}, true}, colour, 8},
        {"palette with tRNS",
         {PNG_COLOR_TYPE_PALETTE, 8, indices, table, {0, 255, 128}},
         composed,
         8},
    };
    qvtest::TempDir dir;
    Plugin plugin("png.spi");
    for (const Case& c : cases) {
        Picture got;
        // Decodes every case at the reference's 6 by 8 size, handing the plug-in a file name that
        // does not match PNG.
        ASSERT_EQ(decode_bytes(plugin, dir, png_file(c.png, 6, 8), got, "picture.bmp"), SUSIE_OK)
            << c.name;
        EXPECT_EQ(difference(got, c.expected), 0) << c.name;
        EXPECT_EQ(got.bits, c.delivered_bits) << c.name;
    }
}

// Rewrites the IHDR chunk's size fields and its checksum.
std::vector<uint8_t> claim(std::vector<uint8_t> file, uint32_t width, uint32_t height) {
    // The offsets follow the PNG layout: an 8-byte signature, the 4-byte IHDR length, the type at
    // 12, the width at 16 and the height at 20, each big-endian. The CRC covers the type and 13
    // data bytes (17 bytes from offset 12) and sits at offset 29. The image data is left as it
    // was, so only the header lies.
    for (int i = 0; i < 4; ++i) {
        file[16 + i] = uint8_t(width >> (24 - 8 * i));
        file[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    const uint32_t crc = uint32_t(crc32(0, &file[12], 17));
    for (int i = 0; i < 4; ++i) file[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return file;
}

// Over 4096 wide, transparency comes as the grey the reader would make of the colour composed
// over white, whether it is read a row at a time (plain 8-bit samples) or whole (interlaced).
TEST(PngImport, TransparencyOverTheReducedSideComesAsGrey) {
    // One column past 4096 puts the picture over the side the plug-in reduces, and nine rows cover
    // a full reference cell plus one row.
    const int width = 4097, height = 9;
    const Picture cell = reference(false);
    std::vector<uint8_t> rgba, ga;
    Picture expected_colour, expected_grey;
    for (Picture* p : {&expected_colour, &expected_grey}) p->width = width, p->height = height;
    // Composites one channel over white with rounding. For c = 0 and a = 128 it gives (0 + 255 *
    // 127 + 127) / 255 = 127.
    auto over_white = [](unsigned c, unsigned a) { return (c * a + 255 * (255 - a) + 127) / 255; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* c = cell.at(x % cell.width, y % cell.height);
            // Alpha wraps modulo 256 because of the uint8_t cast, so the pixels cover the whole
            // range of opacities rather than only opaque or clear.
            const uint8_t a = uint8_t(x * 7 + y * 13);
            rgba.insert(rgba.end(), {c[0], c[1], c[2], a});
            // The grey-with-alpha form uses the cell's green channel as its grey value.
            ga.insert(ga.end(), {c[1], a});
            const uint8_t g =
                uint8_t((over_white(c[0], a) + over_white(c[1], a) + over_white(c[2], a)) / 3);
            const uint8_t h = uint8_t(over_white(c[1], a));
            expected_colour.rgb.insert(expected_colour.rgb.end(), {g, g, g});
            expected_grey.rgb.insert(expected_grey.rgb.end(), {h, h, h});
        }
    const struct {
        const char* name;
        Png png;
        const Picture& expected;
    } cases[] = {
        {"colour by rows", {PNG_COLOR_TYPE_RGBA, 8, rgba}, expected_colour},
        {"colour interlaced, whole", {PNG_COLOR_TYPE_RGBA, 8, rgba, {}, {}, true}, expected_colour},
        {"grey by rows", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, ga}, expected_grey},
    };
    qvtest::TempDir dir;
    Plugin plugin("png.spi");
    for (const auto& c : cases) {
        Picture got;
        ASSERT_EQ(decode_bytes(plugin, dir, png_file(c.png, width, height), got), SUSIE_OK)
            << c.name;
        EXPECT_EQ(difference(got, c.expected), 0) << c.name;
        EXPECT_EQ(got.bits, 8) << c.name;
    }
}

TEST(PngImport, RefusesWhatItCannotReadWhole) {
    // The plug-in must accept the untouched file before the damaged variants can show it refusing
    // them. Its 96 by 128 size must match the picture's pixel count, because png_file derives the
    // row stride from the sample count.
    const Picture colour = reference(false, 16);
    const std::vector<uint8_t> good =
        png_file({PNG_COLOR_TYPE_RGB, 8, samples(colour, false, false, false)}, 96, 128);
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<uint8_t> corrupt = good;
    // The middle byte of the file falls inside the IDAT data, so flipping it breaks that chunk's
    // CRC or the deflate stream.
    corrupt[good.size() / 2] ^= 0xFF;  // inside the image data: its checksum fails
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"truncated", truncated},
        {"corrupt data", corrupt},
        {"16385 wide", claim(good, 16385, 1)},
        {"16385 high", claim(good, 1, 16385)},
        {"8193 by 8193", claim(good, 8193, 8193)},
        {"4000 by 4000 in a few hundred bytes", claim(good, 4000, 4000)},
        {"no height", claim(good, 10, 0)},
    };
    qvtest::TempDir dir;
    Plugin plugin("png.spi");
    Picture got;
    ASSERT_EQ(decode_bytes(plugin, dir, good, got), SUSIE_OK);
    for (const Case& c : cases)
        EXPECT_NE(decode_bytes(plugin, dir, c.bytes, got), SUSIE_OK) << c.name;
}

TEST(PngImport, SurvivesDamagedFiles) {
    const Picture colour = reference(false, 4);
    // Damages a 16-bit RGBA file, which exercises both the alpha path and the high-byte reduction.
    survive_damage("png.spi",
                   png_file({PNG_COLOR_TYPE_RGBA, 16, samples(colour, false, true, true)},
                            colour.width, colour.height));
}

}  // namespace
