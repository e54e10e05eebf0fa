// gif.spi: palettes, interlaced rows, transparency, a frame smaller than its screen, and files
// it must refuse.
#include <gif_lib.h>

#include <map>

#include "spi_support.h"

namespace {
using namespace spitest;

// Options for gif_file; the defaults give one opaque, non-interlaced frame that fills its screen.
struct Gif {
    bool interlaced = false;
    int transparent = -1;      // the index written as transparent, or -1
    int left = 0, top = 0;     // the frame's place on the screen
    int screen_extra = 0;      // the screen is this much wider and taller than the frame
    bool second_frame = false;  // an animation: a black frame follows, never shown
};

// The output callback for EGifOpen. It appends the bytes to the vector given as user data and
// returns n to report every byte as written.
int append(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// The picture as a GIF whose palette lists its colours in order of first appearance.
std::vector<uint8_t> gif_file(const Picture& p, const Gif& g = {}) {
    // Maps each RGB triple to its palette slot, so a repeated colour reuses the slot first given
    // to it.
    std::map<std::vector<uint8_t>, int> index;
    std::vector<GifColorType> colours;
    std::vector<GifPixelType> pixels;
    for (size_t i = 0; i < p.rgb.size(); i += 3) {
        std::vector<uint8_t> c(p.rgb.begin() + i, p.rgb.begin() + i + 3);
        auto [at, added] = index.emplace(c, int(colours.size()));
        if (added) colours.push_back({c[0], c[1], c[2]});
        pixels.push_back(GifPixelType(at->second));
    }
    while (colours.size() < 8) colours.push_back({0, 0, 0});
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, append, &error);
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
    // Asks for GIF89a, the version that carries the graphics control extension.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, p.width + g.screen_extra, p.height + g.screen_extra, 8, 0, map);
    for (int frame = 0; frame < (g.second_frame ? 2 : 1); ++frame) {
        if (g.transparent >= 0 && frame == 0) {
            // Disposal 0, no user input, no delay, and the chosen transparent index. It is written
            // only before the first frame.
            GraphicsControlBlock control = {0, false, 0, g.transparent};
            GifByteType ext[4];
            const size_t n = EGifGCBToExtension(&control, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
        }
        EGifPutImageDesc(gif, g.left, g.top, p.width, p.height, g.interlaced, nullptr);
        // The four interlace passes: rows 0, 8, 16…; then 4, 12…; then 2, 6, 10…; then the odd
        // rows. At height 16, pass 0 writes rows 0 and 8.
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        // The second frame uses the last palette slot, which the padding leaves black when fewer
        // than 8 colours appear.
        std::vector<GifPixelType> black(size_t(p.width), GifPixelType(colours.size() - 1));
        for (int pass = 0; pass < (g.interlaced ? 4 : 1); ++pass)
            for (int y = g.interlaced ? kStart[pass] : 0; y < p.height;
                 y += g.interlaced ? kStep[pass] : 1)
                EGifPutLine(gif, frame ? black.data() : &pixels[size_t(y) * p.width], p.width);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

TEST(GifImport, IdentityAndHeaders) {
    check_identity("gif");
}

TEST(GifImport, EveryFormDecodesTheReference) {
    const Picture colour = reference(false, 2), grey = reference(true, 2);
    // Index 1 is the first colour met after white: the green corner, which transparency makes
    // white paper.
    Picture clear = colour;
    for (size_t i = 0; i < clear.rgb.size(); i += 3)
        if (clear.rgb[i] == 0 && clear.rgb[i + 1] == 255) clear.rgb[i] = clear.rgb[i + 2] = 255;
    // A frame placed at (3, 2) of a screen 5 pixels larger: white around it.
    Picture placed;
    placed.width = colour.width + 5, placed.height = colour.height + 5;
    placed.rgb.assign(size_t(placed.width) * placed.height * 3, 255);
    for (int y = 0; y < colour.height; ++y)
        std::memcpy(&placed.rgb[3 * (size_t(y + 2) * placed.width + 3)], colour.at(0, y),
                    3 * size_t(colour.width));
    struct Case {
        const char* name;
        const Picture& picture;
        Gif gif;
        const Picture& expected;
    } cases[] = {
        {"colour", colour, {}, colour},
        {"grey", grey, {}, grey},
        {"interlaced", colour, {true}, colour},
        {"transparent", colour, {false, 1}, clear},
        {"placed on a larger screen", colour, {false, -1, 3, 2, 5}, placed},
        {"first frame of two", colour, {false, -1, 0, 0, 0, true}, colour},
    };
    qvtest::TempDir dir;
    Plugin plugin("gif.spi");
    for (const Case& c : cases) {
        Picture got;
        ASSERT_EQ(decode_bytes(plugin, dir, gif_file(c.picture, c.gif), got), SUSIE_OK) << c.name;
        EXPECT_EQ(difference(got, c.expected), 0) << c.name;
        EXPECT_EQ(got.bits, 8) << c.name;
    }
}

TEST(GifImport, RefusesWhatItCannotReadWhole) {
    const std::vector<uint8_t> good = gif_file(reference(false, 4));
    auto screen = [&](uint16_t width, uint16_t height) {
        std::vector<uint8_t> f = good;
        // Bytes 6 to 9, right after the six-byte signature, hold the screen width and height, low
        // byte first.
        f[6] = uint8_t(width), f[7] = uint8_t(width >> 8);
        f[8] = uint8_t(height), f[9] = uint8_t(height >> 8);
        return f;
    };
    std::vector<uint8_t> cut = good;
    cut.resize(good.size() - 10);
    // A 2 by 2 screen with no colour table, followed at once by the ';' trailer, so no image is
    // present.
    const std::vector<uint8_t> no_picture = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0, 0, 0, ';'};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"no width", screen(0, 32)},
        {"a side over the limit", screen(16385, 32)},
        {"over the pixel limit", screen(16384, 16384)},
        {"cut short", cut},
        {"no picture", no_picture},
        {"header only", {'G', 'I', 'F', '8', '9', 'a'}},
    };
    qvtest::TempDir dir;
    Plugin plugin("gif.spi");
    for (const Case& c : cases) {
        Picture got;
        EXPECT_NE(decode_bytes(plugin, dir, c.bytes, got), SUSIE_OK) << c.name;
    }
}

TEST(GifImport, SurvivesDamagedFiles) {
    // An interlaced file with a transparent index, so the damage also reaches the extension and
    // the pass order.
    survive_damage("gif.spi", gif_file(reference(false, 4), {true, 2}));
}

}  // namespace
