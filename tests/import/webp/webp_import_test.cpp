// webp.spi: lossless and lossy pictures, grey and colour, transparency, and files it must
// refuse.
#include <webp/encode.h>

#include "spi_support.h"

namespace {
using namespace spitest;

enum class Kind { lossless, lossy, transparent };

// The picture as WebP; transparent: white paper stored as transparent black.
std::vector<uint8_t> webp_file(const Picture& p, Kind kind) {
    uint8_t* out = nullptr;
    size_t size = 0;
    if (kind == Kind::transparent) {
        std::vector<uint8_t> rgba;
        for (size_t i = 0; i < p.rgb.size(); i += 3) {
            const bool paper = p.rgb[i] == 255 && p.rgb[i + 1] == 255 && p.rgb[i + 2] == 255;
            for (int k = 0; k < 3; ++k) rgba.push_back(paper ? 0 : p.rgb[i + k]);
            rgba.push_back(paper ? 0 : 255);
        }
        size = WebPEncodeLosslessRGBA(rgba.data(), p.width, p.height, 4 * p.width, &out);
    } else if (kind == Kind::lossless) {
        size = WebPEncodeLosslessRGB(p.rgb.data(), p.width, p.height, 3 * p.width, &out);
    } else {
        size = WebPEncodeRGB(p.rgb.data(), p.width, p.height, 3 * p.width, 100, &out);
    }
    std::vector<uint8_t> file(out, out + size);
    WebPFree(out);
    return file;
}

// The middle pixel of each cell of a picture of 6 by 8 cells: lossy coding halves the colour's
// resolution, so the edges between red, green and white blur while the cells keep their colour.
Picture cell_middles(const Picture& p) {
    Picture m;
    m.width = 6, m.height = 8, m.bits = p.bits;
    if (p.width % 6 || p.height % 8) return m;
    const int scale = p.width / 6;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint8_t* c = p.at(x * scale + scale / 2, y * scale + scale / 2);
            m.rgb.insert(m.rgb.end(), c, c + 3);
        }
    return m;
}

TEST(WebpImport, IdentityAndHeaders) {
    check_identity("webp");
}

TEST(WebpImport, EveryFormDecodesTheReference) {
    const Picture colour = reference(false, 8), grey = reference(true, 8);
    struct Case {
        const char* name;
        Kind kind;
        const Picture& expected;
        int tolerance;  // lossy: compared at the cells' middles
        int delivered_bits;
    } cases[] = {
        {"lossless colour", Kind::lossless, colour, 0, 24},
        {"lossless grey", Kind::lossless, grey, 0, 8},
        {"transparent", Kind::transparent, colour, 0, 24},
        {"lossy colour", Kind::lossy, colour, 8, 24},
    };
    qvtest::TempDir dir;
    Plugin plugin("webp.spi");
    for (const Case& c : cases) {
        Picture got;
        ASSERT_EQ(decode_bytes(plugin, dir, webp_file(c.expected, c.kind), got), SUSIE_OK)
            << c.name;
        if (c.kind == Kind::lossy)
            EXPECT_LE(difference(cell_middles(got), cell_middles(c.expected)), c.tolerance)
                << c.name;
        else
            EXPECT_EQ(difference(got, c.expected), 0) << c.name;
        EXPECT_EQ(got.bits, c.delivered_bits) << c.name;
    }
}

TEST(WebpImport, RefusesWhatItCannotReadWhole) {
    const std::vector<uint8_t> good = webp_file(reference(false, 4), Kind::lossless);
    // A lossless header claiming 16384 by 16384 pixels, four times the pixel limit.
    std::vector<uint8_t> huge = good;
    huge[21] = 0xFF, huge[22] = 0xFF, huge[23] = 0xFF, huge[24] |= 0x0F;
    std::vector<uint8_t> cut = good;
    cut.resize(good.size() / 2);
    std::vector<uint8_t> lossy_cut = webp_file(reference(false, 8), Kind::lossy);
    lossy_cut.resize(lossy_cut.size() - 20);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"over the pixel limit", huge},
        {"cut short", cut},
        {"lossy cut short", lossy_cut},
        {"header only", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}},
    };
    qvtest::TempDir dir;
    Plugin plugin("webp.spi");
    for (const Case& c : cases) {
        Picture got;
        EXPECT_NE(decode_bytes(plugin, dir, c.bytes, got), SUSIE_OK) << c.name;
    }
}

TEST(WebpImport, SurvivesDamagedFiles) {
    survive_damage("webp.spi", webp_file(reference(false, 4), Kind::transparent));
    survive_damage("webp.spi", webp_file(reference(false, 4), Kind::lossy));
}

}  // namespace
