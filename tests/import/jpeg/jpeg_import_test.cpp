// jpeg.spi: grey, colour, progressive and CMYK pictures, and files it must refuse.
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>

#include "spi_support.h"

namespace {
using namespace spitest;

enum class Kind { grey, colour, progressive, cmyk };

// The reference picture, 8 pixels a cell so that every block is flat and the only loss is
// rounding. CMYK is written Adobe-style, inverted, as its writers do.
std::vector<uint8_t> jpeg_file(Kind kind, const Picture& p) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(p.width);
    cinfo.image_height = JDIMENSION(p.height);
    cinfo.input_components = kind == Kind::grey ? 1 : kind == Kind::cmyk ? 4 : 3;
    cinfo.in_color_space = kind == Kind::grey   ? JCS_GRAYSCALE
                           : kind == Kind::cmyk ? JCS_CMYK
                                                : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c)
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    if (kind == Kind::progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row;
    for (int y = 0; y < p.height; ++y) {
        row.clear();
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = p.at(x, y);
            if (kind == Kind::grey)
                row.push_back(c[0]);
            else
                row.insert(row.end(), c, c + 3);
            if (kind == Kind::cmyk) row.push_back(255);  // inverted: no black ink
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// Rewrites the frame header's height and width.
std::vector<uint8_t> claim(std::vector<uint8_t> file, uint16_t width, uint16_t height) {
    for (size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
            file[i + 5] = uint8_t(height >> 8), file[i + 6] = uint8_t(height);
            file[i + 7] = uint8_t(width >> 8), file[i + 8] = uint8_t(width);
            break;
        }
    return file;
}

TEST(JpegImport, IdentityAndHeaders) {
    check_identity("jpeg");
}

TEST(JpegImport, EveryFormDecodesTheReference) {
    const Picture colour = reference(false, 8), grey = reference(true, 8);
    struct Case {
        const char* name;
        Kind kind;
        const Picture& expected;
        int delivered_bits;
    } cases[] = {
        {"grey", Kind::grey, grey, 8},
        {"colour", Kind::colour, colour, 24},
        {"progressive", Kind::progressive, colour, 24},
        {"CMYK", Kind::cmyk, colour, 24},
    };
    qvtest::TempDir dir;
    Plugin plugin("jpeg.spi");
    for (const Case& c : cases) {
        Picture got;
        ASSERT_EQ(decode_bytes(plugin, dir, jpeg_file(c.kind, c.kind == Kind::grey ? grey : colour),
                               got, "picture.tif"),
                  SUSIE_OK)
            << c.name;
        EXPECT_LE(difference(got, c.expected), 4) << c.name;
        EXPECT_EQ(got.bits, c.delivered_bits) << c.name;
    }
}

// The file with an Exif block right after its start marker that gives orientation turn, in
// Intel or Motorola byte order, the tag among other entries of the first directory.
std::vector<uint8_t> with_exif(const std::vector<uint8_t>& jpeg, int turn, bool intel) {
    std::vector<uint8_t> tiff = intel ? std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0}
                                      : std::vector<uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8};
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            tiff.push_back(uint8_t(value >> 8 * (intel ? i : bytes - 1 - i)));
    };
    put(3, 2);  // entries: the maker, the orientation, the resolution unit
    for (const auto& [tag, value] :
         {std::pair{0x010Fu, 0u}, {0x0112u, unsigned(turn)}, {0x0128u, 2u}}) {
        put(tag, 2), put(3, 2), put(1, 4), put(value, 2), put(0, 2);
    }
    put(0, 4);  // no next directory
    std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    app1[2] = uint8_t((app1.size() - 2) >> 8), app1[3] = uint8_t(app1.size() - 2);
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Every Exif orientation shows the stored F upright as a viewer shows it, grey and colour, in
// both byte orders; a block the reader cannot use leaves the picture as stored.
TEST(JpegImport, ExifOrientationTurnsThePicture) {
    qvtest::TempDir dir;
    Plugin plugin("jpeg.spi");
    for (const bool grey : {false, true}) {
        const Picture stored = reference(grey, 8);
        const std::vector<uint8_t> jpeg = jpeg_file(grey ? Kind::grey : Kind::colour, stored);
        for (int turn = 1; turn <= 8; ++turn) {
            Picture got;
            ASSERT_EQ(decode_bytes(plugin, dir, with_exif(jpeg, turn, turn % 2 == 1), got),
                      SUSIE_OK)
                << turn;
            EXPECT_LE(difference(got, shown_as(stored, turn)), 4) << "orientation " << turn;
        }
        std::vector<uint8_t> odd = with_exif(jpeg, 9, true);  // no orientation there is
        Picture got;
        ASSERT_EQ(decode_bytes(plugin, dir, odd, got), SUSIE_OK);
        EXPECT_LE(difference(got, stored), 4);
        odd = with_exif(jpeg, 6, true);
        odd[2 + 4 + 6 + 4] = 0xFF;  // the directory's offset past the block
        ASSERT_EQ(decode_bytes(plugin, dir, odd, got), SUSIE_OK);
        EXPECT_LE(difference(got, stored), 4);
    }
}

TEST(JpegImport, RefusesWhatItCannotReadWhole) {
    const Picture colour = reference(false, 8);
    for (Kind kind : {Kind::colour, Kind::progressive}) {
        const std::vector<uint8_t> good = jpeg_file(kind, colour);
        std::vector<uint8_t> truncated(good.begin(), good.end() - 20);  // inside the last scan
        std::vector<uint8_t> corrupt = good;
        // A marker where scan data should go: the scan ends before its blocks.
        corrupt[good.size() - 40] = 0xFF, corrupt[good.size() - 39] = 0xD9;
        std::vector<uint8_t> no_frame = good;
        no_frame.resize(20);
        struct Case {
            const char* name;
            std::vector<uint8_t> bytes;
        } cases[] = {
            {"truncated", truncated},
            {"corrupt scan", corrupt},
            {"headers only", no_frame},
            {"16385 wide", claim(good, 16385, 1)},
            {"16385 high", claim(good, 1, 16385)},
            {"8193 by 8193", claim(good, 8193, 8193)},
            {"4000 by 4000 in a few hundred bytes", claim(good, 4000, 4000)},
        };
        qvtest::TempDir dir;
        Plugin plugin("jpeg.spi");
        Picture got;
        ASSERT_EQ(decode_bytes(plugin, dir, good, got), SUSIE_OK);
        for (const Case& c : cases)
            EXPECT_NE(decode_bytes(plugin, dir, c.bytes, got), SUSIE_OK)
                << c.name << (kind == Kind::progressive ? ", progressive" : "");
    }
}

TEST(JpegImport, SurvivesDamagedFiles) {
    const Picture colour = reference(false, 8);
    survive_damage("jpeg.spi", jpeg_file(Kind::progressive, colour));
    survive_damage("jpeg.spi", jpeg_file(Kind::cmyk, colour));
}

}  // namespace
