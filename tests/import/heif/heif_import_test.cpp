// heif.spi: colour and grey HEIC pictures, the turn a phone records, and files it must refuse.
#include <libheif/heif.h>

#include "spi_support.h"

namespace {
using namespace spitest;

heif_error append(heif_context*, const void* data, size_t size, void* userdata) {
    auto* out = static_cast<std::vector<uint8_t>*>(userdata);
    out->insert(out->end(), static_cast<const uint8_t*>(data),
                static_cast<const uint8_t*>(data) + size);
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

// The picture as HEVC at its best quality, recorded with the given turn (its pixels are stored
// as they are; a reader shows them turned).
std::vector<uint8_t> heic_file(const Picture& p,
                               heif_orientation turn = heif_orientation_normal) {
    heif_init(nullptr);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossless(encoder, 1);
    heif_image* image = nullptr;
    heif_image_create(p.width, p.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, p.width, p.height, 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(plane + size_t(y) * stride, p.at(0, y), 3 * size_t(p.width));
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = turn;
    heif_context_encode_image(context, image, encoder, options, nullptr);
    std::vector<uint8_t> out;
    heif_writer writer = {1, append};
    heif_context_write(context, &writer, &out);
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    heif_deinit();
    return out;
}

// The picture turned a quarter clockwise: its left column becomes the top row.
Picture turned_clockwise(const Picture& p) {
    Picture t;
    t.width = p.height, t.height = p.width;
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            const uint8_t* c = p.at(y, p.height - 1 - x);
            t.rgb.insert(t.rgb.end(), c, c + 3);
        }
    return t;
}

TEST(HeifImport, IdentityAndHeaders) {
    check_identity("heif");
}

TEST(HeifImport, EveryFormDecodesTheReference) {
    const Picture colour = reference(false, 8), grey = reference(true, 8);
    const Picture turned = turned_clockwise(colour);
    struct Case {
        const char* name;
        const Picture& picture;
        heif_orientation turn;
        const Picture& expected;
        int delivered_bits;
    } cases[] = {
        {"colour", colour, heif_orientation_normal, colour, 24},
        {"grey", grey, heif_orientation_normal, grey, 8},
        // The F with its green corner at the top right turned: the corner lands bottom right.
        {"turned a quarter", colour, heif_orientation_rotate_90_cw, turned, 24},
    };
    qvtest::TempDir dir;
    Plugin plugin("heif.spi");
    for (const Case& c : cases) {
        Picture got;
        ASSERT_EQ(decode_bytes(plugin, dir, heic_file(c.picture, c.turn), got), SUSIE_OK)
            << c.name;
        // The colours go through YCbCr: measured within 2 of each sample.
        EXPECT_LE(difference(got, c.expected), 6) << c.name;
        EXPECT_EQ(got.bits, c.delivered_bits) << c.name;
    }
}

// libheif applies the file's turn and mirror (irot, imir) itself: each of the eight
// orientations, which libheif numbers as Exif does, shows the F as a viewer shows it.
TEST(HeifImport, EveryOrientationShowsThePictureUpright) {
    const Picture colour = reference(false, 8);
    qvtest::TempDir dir;
    Plugin plugin("heif.spi");
    for (int turn = 1; turn <= 8; ++turn) {
        Picture got;
        ASSERT_EQ(decode_bytes(plugin, dir, heic_file(colour, heif_orientation(turn)), got),
                  SUSIE_OK)
            << turn;
        EXPECT_LE(difference(got, shown_as(colour, turn)), 6) << "orientation " << turn;
    }
}

TEST(HeifImport, RefusesWhatItCannotReadWhole) {
    const std::vector<uint8_t> good = heic_file(reference(false, 4));
    std::vector<uint8_t> cut = good;
    cut.resize(good.size() * 2 / 3);
    std::vector<uint8_t> header(good.begin(), good.begin() + 32);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut short", cut},
        {"header only", header},
    };
    qvtest::TempDir dir;
    Plugin plugin("heif.spi");
    for (const Case& c : cases) {
        Picture got;
        EXPECT_NE(decode_bytes(plugin, dir, c.bytes, got), SUSIE_OK) << c.name;
    }
}

TEST(HeifImport, SurvivesDamagedFiles) {
    survive_damage("heif.spi", heic_file(reference(false, 4)), 120);
}

}  // namespace
