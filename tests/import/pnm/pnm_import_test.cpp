// pnm.spi: plain and raw bitmaps, grey maps and pixel maps, and files it must refuse.
#include "spi_support.h"

namespace {
using namespace spitest;
using namespace std::string_literals;

// Copies the string's bytes one for one, embedded NULs included, which the s-literal tests depend
// on.
std::vector<uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

// The reference picture as an any-map of the given kind with samples scaled to maxval.
std::vector<uint8_t> pnm_file(int kind, const Picture& p, uint32_t maxval = 255,
                              const std::string& header_extra = "") {
    // header_extra goes between the comment line and the size, so an extra comment can test
    // comment handling there.
    std::string text = "P" + std::to_string(kind) + "\n# made by the tests\n" + header_extra +
                       std::to_string(p.width) + " " + std::to_string(p.height) + "\n";
    // Only grey maps and pixel maps carry a maxval; P1 and P4 bitmaps go straight from the size to
    // the raster.
    if (kind != 1 && kind != 4) text += std::to_string(maxval) + "\n";
    std::vector<uint8_t> out = bytes_of(text);
    const int channels = kind == 3 || kind == 6 ? 3 : 1;
    for (int y = 0; y < p.height; ++y) {
        uint8_t packed = 0;
        for (int x = 0; x < p.width; ++x) {
            // Black is judged by the first channel alone, and in PBM a black pixel is 1.
            const bool black = p.at(x, y)[0] == 0;
            if (kind == 1) {
                out.push_back(black ? '1' : '0');  // no separators: allowed for bits
            } else if (kind == 4) {
                // Packs pixels into bytes with the most significant bit first. The byte is flushed
                // after every eighth pixel and at the row's end, so each row starts on a fresh
                // byte: a width of 6 gives one byte per row.
                packed |= uint8_t(black << (7 - x % 8));
                if (x % 8 == 7 || x == p.width - 1) out.push_back(packed), packed = 0;
            } else {
                for (int c = 0; c < channels; ++c) {
                    // Scales to maxval with rounding. For example, 255 at maxval 1000 gives
                    // (255000 + 127) / 255 = 1000, and 128 at 65535 gives 32896.
                    const uint32_t v = (p.at(x, y)[c] * maxval + 127) / 255;
                    if (kind <= 3) {
                        // Plain samples end alternately in a space and a newline, since any white
                        // space separates them.
                        const std::string n = std::to_string(v) + (c % 2 ? "\n" : " ");
                        out.insert(out.end(), n.begin(), n.end());
                    } else if (maxval > 255) {
                        // With a maxval above 255 raw samples take two bytes, high byte first.
                        out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
                    } else {
                        out.push_back(uint8_t(v));
                    }
                }
            }
        }
        if (kind == 1) out.push_back('\n');
    }
    return out;
}

TEST(PnmImport, IdentityAndHeaders) {
    check_identity("pnm");
}

TEST(PnmImport, EveryFormDecodesTheReference) {
    const Picture colour = reference(false), grey = reference(true);
    Picture bilevel = grey;
    for (uint8_t& v : bilevel.rgb) v = v ? 255 : 0;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const Picture& expected;
        int delivered_bits;
    } cases[] = {
        {"P1", pnm_file(1, grey), bilevel, 1},
        {"P4", pnm_file(4, grey), bilevel, 1},
        {"P2", pnm_file(2, grey), grey, 8},
        {"P5", pnm_file(5, grey), grey, 8},
        {"P5 16-bit", pnm_file(5, grey, 65535), grey, 8},
        {"P2 maxval 1000", pnm_file(2, grey, 1000), grey, 8},
        {"P3", pnm_file(3, colour), colour, 24},
        {"P6", pnm_file(6, colour), colour, 24},
        {"P6 16-bit", pnm_file(6, colour, 65535), colour, 24},
        {"P6 grey content", pnm_file(6, grey), grey, 8},
        {"P5 comment inside the size", pnm_file(5, grey, 255, "# another\n"), grey, 8},
    };
    qvtest::TempDir dir;
    Plugin plugin("pnm.spi");
    for (const Case& c : cases) {
        Picture got;
        // A name ending in .jpg shows that the plug-in goes by the content, not the file name.
        ASSERT_EQ(decode_bytes(plugin, dir, c.bytes, got, "picture.jpg"), SUSIE_OK) << c.name;
        EXPECT_EQ(difference(got, c.expected), 0) << c.name;
        EXPECT_EQ(got.bits, c.delivered_bits) << c.name;
    }
    // 16-bit samples keep their high byte's meaning: 0x8000 of 65535 is 128.
    Picture got;
    // The raw sample is 0x8000 = 32768, and 32768 * 255 / 65535 is 127.5, which the test expects
    // to come through as 128.
    ASSERT_EQ(decode_bytes(plugin, dir, bytes_of("P5 1 1 65535\n\x80\x00"s), got), SUSIE_OK);
    EXPECT_EQ(got.rgb[0], 128);
}

TEST(PnmImport, RefusesWhatItCannotReadWhole) {
    const Picture colour = reference(false);
    std::vector<uint8_t> truncated = pnm_file(6, colour);
    truncated.resize(truncated.size() - 1);
    std::vector<uint8_t> plain_truncated = pnm_file(3, colour);
    plain_truncated.resize(plain_truncated.size() - 20);
    // Claims 16,000,000 samples but supplies 80, so the plug-in must refuse it rather than pad the
    // rest.
    const std::string big = "P5 4000 4000 255\n" + std::string(80, '\0');
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"raw truncated", truncated},
        {"plain truncated", plain_truncated},
        {"plain sample above maxval", bytes_of("P2 2 1 15 3 16\n")},
        {"plain letter", bytes_of("P2 2 1 15 3 x\n")},
        {"plain bit 2", bytes_of("P1 2 1 0 2\n")},
        {"raw sample above maxval", bytes_of("P5 2 1 100\n\x10\x70")},
        {"maxval 0", bytes_of("P5 1 1 0\n\0"s)},
        {"maxval 65536", bytes_of("P5 1 1 65536\n\0\0"s)},
        {"4097 wide", bytes_of("P4 4097 1\n" + std::string(513, '\0'))},
        {"4097 high", bytes_of("P5 1 4097 255\n" + std::string(4097, '\0'))},
        {"4000 by 4000 in 100 bytes", bytes_of(big)},
        {"no width", bytes_of("P5 0 1 255\n\0"s)},
        {"huge width", bytes_of("P5 99999999999999 1 255\n\0"s)},
        // 2^32 + 1: a reader that multiplies before it checks reads these as 1.
        {"width 4294967297", bytes_of("P5 4294967297 1 255\n\0"s)},
        {"height 4294967297", bytes_of("P5 1 4294967297 255\n\0"s)},
        {"plain sample 9 with maxval 1", bytes_of("P2 1 1 1 9\n")},
        {"no white space before the raster", bytes_of("P5 1 1 255#\0"s)},
    };
    qvtest::TempDir dir;
    Plugin plugin("pnm.spi");
    for (const Case& c : cases) {
        Picture got;
        EXPECT_NE(decode_bytes(plugin, dir, c.bytes, got), SUSIE_OK) << c.name;
    }
}

TEST(PnmImport, SurvivesDamagedFiles) {
    // The same damage is applied to a plain file and to a raw 16-bit file, covering both parsing
    // paths.
    survive_damage("pnm.spi", pnm_file(3, reference(false, 2)));
    survive_damage("pnm.spi", pnm_file(6, reference(false, 2), 65535));
}

}  // namespace
