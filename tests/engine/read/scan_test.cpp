// Pictures as a scanner delivers them: the bitmap of a payload enlarged to 3 pixels a unit,
// rotated, blurred, with grey noise and saved as JPEG, read back through the image-import
// plug-ins. Each case states whether the decoder's rules recover the payload; the table in
// README.md ("Reading scanned pictures") is this test's output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decode_internal.h"
#include "picture_io.h"
#include "quorvel.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;
using qvpic::Image;

using qvtest::File;

struct Variant {
    const char* name;
    int scale;        // pixels a unit
    double degrees;   // rotation
    int blur;         // passes of the 1-2-1 blur
    double noise;     // standard deviation of the grey noise, 0 for none
    int jpeg;         // JPEG quality, 0 for PNG
    int dust;         // dark specks: 0 none, 1 on the margin, 2 among the dots
    bool shadow;      // the left edge darkened as under a lifted scanner lid
    bool decodes13;   // the 13-byte payload comes back whole by the literal rules
    bool decodes110;  // so does a 110-byte payload (100 bytes of data)
    bool careful13;   // the same with the careful reading after a failed literal one
    bool careful110;
};

// Measured once and kept: a change in the decoder that changes a row shows here.
const Variant kVariants[] = {
    {"3 px/unit", 3, 0, 0, 0, 0, 0, false, true, true, true, true},
    {"3 px/unit, slightly blurred", 3, 0, 1, 0, 0, 0, false, true, true, true, true},
    {"3 px/unit, smoothed (4 blur passes)", 3, 0, 4, 0, 0, 0, false, true, true, true, true},
    {"3 px/unit, rotated 5 degrees", 3, 5, 0, 0, 0, 0, false, true, true, true, true},
    {"3 px/unit, rotated 30 degrees", 3, 30, 0, 0, 0, 0, false, true, true, true, true},
    {"3 px/unit, rotated 90 degrees", 3, 90, 0, 0, 0, 0, false, true, true, true, true},
    {"3 px/unit, grey noise sigma 25", 3, 0, 0, 25, 0, 0, false, true, true, true, true},
    {"3 px/unit, grey noise sigma 50", 3, 0, 0, 50, 0, 0, false, true, true, true, true},
    {"3 px/unit, grey noise sigma 80", 3, 0, 0, 80, 0, 0, false, false, false, true, true},
    {"3 px/unit, JPEG quality 75", 3, 0, 0, 0, 75, 0, false, true, true, true, true},
    {"3 px/unit, JPEG quality 10", 3, 0, 0, 0, 10, 0, false, true, true, true, true},
    {"3 px/unit, rotated 5, blurred, noise 10, JPEG 75", 3, 5, 1, 10, 75, 0, false, true, true, true, true},
    {"3 px/unit, rotated 30, blurred, noise 25, JPEG 75", 3, 30, 1, 25, 75, 0, false, true, true, true, true},
    {"3 px/unit, dust specks on the margin", 3, 0, 0, 0, 0, 1, false, true, true, true, true},
    {"3 px/unit, dust specks among the dots", 3, 0, 0, 0, 0, 2, false, false, false, true, true},
    {"3 px/unit, shadow along one edge", 3, 0, 0, 0, 0, 0, true, true, true, true, true},
    {"2 px/unit, rotated 45, blurred twice, noise 40, JPEG 50", 2, 45, 2, 40, 50, 0, false, false,
     false, true, true},
    {"1 px/unit, rotated 30 degrees", 1, 30, 0, 0, 0, 0, false, true, true, true, true},
    {"1 px/unit, smoothed (8 blur passes)", 1, 0, 8, 0, 0, 0, false, true, true, true, true},
    {"1 px/unit, JPEG quality 20", 1, 0, 0, 0, 20, 0, false, true, true, true, true},
    {"1 px/unit, grey noise sigma 25", 1, 0, 0, 25, 0, 0, false, true, true, true, true},
    {"1 px/unit, grey noise sigma 50", 1, 0, 0, 50, 0, 0, false, false, false, true, true},
};

// What one picture gave: whether the payload came back by the literal rules and with the
// careful reading, and the blobs found against the dots of the chain (a difference means
// specks or dots lost or joined).
struct Outcome {
    bool reads;
    bool careful;
    uint32_t blobs;
};

// The literal rules alone, without the careful reading: with literal, every step of the start
// search and the walk follows the whole ring; otherwise the faster searches that must agree.
std::vector<uint8_t> literal_decode(const std::string& path, bool literal = true) {
    File stream(std::tmpfile());
    Image image(image_import(path.c_str()));
    Image smoothed(image ? gray_smooth(image.get()) : nullptr);
    if (smoothed && gray_threshold(-2, 1, smoothed.get()))
        dot_decode_ring(blob_label(1, smoothed.get()), stream.get(), literal);
    return qvtest::read_stream(stream.get());
}

bool holds(const std::vector<uint8_t>& read, const std::vector<uint8_t>& payload) {
    return read.size() >= payload.size() && std::equal(payload.begin(), payload.end(), read.begin());
}

uint32_t count_blobs(const std::string& path) {
    Image image(image_import(path.c_str()));
    if (!image) return 0;
    Image smoothed(gray_smooth(image.get()));
    if (!smoothed || !gray_threshold(-2, 1, smoothed.get())) return 0;
    Blob* ring = blob_label(1, smoothed.get());
    uint32_t blobs = 0;
    for (Blob* b = ring; b; b = b->next == ring ? nullptr : b->next) ++blobs;
    blob_free_ring(ring);
    return blobs;
}

// A white margin of `units` pixels around the bitmap, as on a printed page.
Image with_margin(const GrayImage* page, int units) {
    Image out(gray_create(uint16_t(page->width + 2 * units), uint16_t(page->height + 2 * units)));
    std::fill_n(out->pixels, size_t(out->width) * out->height, 255);
    for (int y = 0; y < page->height; ++y)
        std::copy_n(page->pixels + size_t(y) * page->width, page->width,
                    &qvpic::at(out.get(), units, y + units));
    return out;
}

class ScannedPictures : public ::testing::Test {
   protected:
    qvtest::TempDir dir;
    fs::path prog = dir.path() / "prog";

    void SetUp() override {
        fs::create_directories(prog);
        qvtest::stage(prog, {"qvbmp.qvp", "bmp.spi", "png.spi", "jpeg.spi"});
        qvtest::run_from(prog);
    }

    // The payload's bitmap, one unit a pixel, as grey.
    Image draw(const std::vector<uint8_t>& payload, const std::string& name) {
        const std::string path = qvtest::draw_bitmap(payload, dir / name);
        EXPECT_EQ(path, (dir / name) + ".bmp");
        return Image(image_import(path.c_str()));
    }

    Outcome reads(const GrayImage* page, const Variant& v, const std::vector<uint8_t>& payload) {
        constexpr int kMargin = 30;
        Image picture = qvpic::scale(with_margin(page, kMargin).get(), v.scale);
        if (v.dust) {
            // Twelve specks of 5 by 5 pixels: in the margin's outer part, or anywhere among
            // the dots.
            std::mt19937 random(12);
            const int m = v.dust == 1 ? kMargin * v.scale / 2 : kMargin * v.scale;
            for (int i = 0; i < 12; ++i) {
                int x = int(random() % uint32_t(picture->width - 2 * m)) + m;
                int y = int(random() % uint32_t(v.dust == 1 ? m - 6 : picture->height - 2 * m));
                if (v.dust == 1)
                    y += 1;
                else
                    y += m;
                for (int dy = 0; dy < 5; ++dy)
                    for (int dx = 0; dx < 5; ++dx) qvpic::at(picture.get(), x + dx, y + dy) = 0;
            }
        }
        if (v.degrees != 0) picture = qvpic::rotate(picture.get(), v.degrees);
        if (v.blur) picture = qvpic::blur(picture.get(), v.blur);
        if (v.shadow) {
            // The left fifth fades from 35% of its brightness at the edge to full.
            const int band = picture->width / 5;
            for (int y = 0; y < picture->height; ++y)
                for (int x = 0; x < band; ++x) {
                    uint8_t& p = qvpic::at(picture.get(), x, y);
                    p = uint8_t(p * (0.35 + 0.65 * x / band));
                }
        }
        if (v.noise > 0) picture = qvpic::noise(picture.get(), v.noise, 75);
        const std::string path = dir / (v.jpeg ? "scan.jpg" : "scan.png");
        EXPECT_TRUE(v.jpeg ? qvpic::write_jpeg(path, picture.get(), v.jpeg)
                           : qvpic::write_png(path, picture.get()));
        const std::vector<uint8_t> literal = literal_decode(path, false);
        // Specks and broken dots send the walk astray; the fast search must go the same way.
        EXPECT_EQ(literal, literal_decode(path)) << v.name;
        // The careful reading never spoils what the literal rules read, and never gives a
        // payload other than the one drawn.
        const std::vector<uint8_t> read = qvtest::decode_picture(path);
        if (holds(literal, payload)) {
            EXPECT_EQ(read, literal) << v.name;
        }
        const bool careful = holds(read, payload);
        if (!careful) {
            EXPECT_EQ(read, literal) << v.name;
        }
        return {holds(literal, payload), careful, count_blobs(path)};
    }
};

// One test per row, each within the test timeout even in a sanitizer build; the rows print in
// order and make up the first table of README.md.
class WhatTheDecoderReads : public ScannedPictures, public ::testing::WithParamInterface<size_t> {};

TEST_P(WhatTheDecoderReads, LiteralAndCareful) {
    const std::vector<uint8_t>& small = qvtest::kExamplePayload;
    // A 110-byte payload: 100 bytes of random contents (fixed seed), packed under a relative name.
    std::vector<uint8_t> data(100);
    std::mt19937 random(100);
    for (uint8_t& b : data) b = uint8_t(random());
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    qvtest::write_file("d.bin", data);
    File packed(std::tmpfile());
    ASSERT_EQ(payload_pack("d.bin", packed.get()), 100u);
    fs::current_path(before);
    const std::vector<uint8_t> large = qvtest::read_stream(packed.get());

    Image page13 = draw(small, "a.txt"), page100 = draw(large, "d.bin");
    ASSERT_TRUE(page13 && page100);
    if (GetParam() == 0) {
        std::printf("| picture | 13-byte payload (106 dots) | 110-byte payload (882 dots) |\n");
        std::printf("|---|---|---|\n");
    }
    auto word = [](const Outcome& o) {
        return o.reads ? "reads" : o.careful ? "fails, careful reads" : "fails, careful fails";
    };
    {
        const Variant& v = kVariants[GetParam()];
        const Outcome a = reads(page13.get(), v, small), b = reads(page100.get(), v, large);
        std::printf("| %s | %s, %u blobs | %s, %u blobs |\n", v.name, word(a), a.blobs, word(b),
                    b.blobs);
        EXPECT_EQ(a.reads, v.decodes13) << v.name << ", 13 bytes";
        EXPECT_EQ(b.reads, v.decodes110) << v.name << ", 110 bytes";
        EXPECT_EQ(a.careful, v.careful13) << v.name << ", 13 bytes, careful";
        EXPECT_EQ(b.careful, v.careful110) << v.name << ", 110 bytes, careful";
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, WhatTheDecoderReads,
                         ::testing::Range<size_t>(0, std::size(kVariants)));

// ---- Printed and scanned -----------------------------------------------------------------
//
// The bitmap printed at 150, 300 or 600 units per inch and scanned at 300 or 600 dpi: each
// scanner pixel takes the mean ink of its footprint on the print (sampled 4 x 4), tilted by the
// scan's rotation; paper and ink greys, light that falls off across the glass, sensor noise,
// blur, JPEG, dust on the glass and a line of text printed beside the chain. Every random choice
// has a fixed seed.

struct Scan {
    const char* name;
    int upi;          // print: units per inch
    int dpi;          // scan: pixels per inch
    double degrees;   // the print's tilt on the glass
    int blur;         // passes of the 1-2-1 blur, in scanner pixels
    int jpeg;         // JPEG quality, 0 for PNG
    bool grey_paper;  // paper 190 and ink 60 under light falling to 60% across the page
    int specks;       // dust specks of 1 to 6 pixels inside the chain's box
    bool text;        // a line of printed text beside the chain
    bool page;        // the chain in a corner of a whole A4 page
    // measured: the 13-byte and the 110-byte payload, literal rules and careful reading
    bool literal13, careful13, literal110, careful110;
    const char* why;  // where a goal is not met
};

// 5 x 7 capitals for the line of text.
const char* glyph(char c) {
    switch (c) {
        case 'Q': return "01110100011000110001101011001001101";
        case 'U': return "10001100011000110001100011000101110";
        case 'O': return "01110100011000110001100011000101110";
        case 'R': return "11110100011000111110101001001010001";
        case 'V': return "10001100011000110001100010101000100";
        case 'E': return "11111100001000011110100001000011111";
        case 'L': return "10000100001000010000100001000011111";
        case 'D': return "11100100101000110001100011001011100";
        case 'A': return "01110100011000111111100011000110001";
        case 'T': return "11111001000010000100001000010000100";
        default: return "00000000000000000000000000000000000";
    }
}

// The printed page, one unit a pixel (0 ink, 255 paper): the bitmap with a margin of 40 units,
// the text 0.1 inch high 0.05 inch below it, and for a page the rest of an A4 sheet.
Image print_page(const GrayImage* bitmap, const Scan& c) {
    const int margin = 40;
    const int letter = c.upi / 10 / 7 + 1;  // units per glyph cell
    const int text_h = c.text ? c.upi / 20 + 7 * letter : 0;
    int w = bitmap->width + 2 * margin, h = bitmap->height + 2 * margin + text_h;
    if (c.page) w = std::max(w, int(8.27 * c.upi)), h = std::max(h, int(11.69 * c.upi));
    Image out(gray_create(uint16_t(std::min(w, 4096)), uint16_t(std::min(h, 4096))));
    if (!out || w > 4096 || h > 4096) return nullptr;
    std::fill_n(out->pixels, size_t(w) * h, 255);
    for (int y = 0; y < bitmap->height; ++y)
        std::copy_n(bitmap->pixels + size_t(y) * bitmap->width, bitmap->width,
                    &qvpic::at(out.get(), margin, y + margin));
    if (c.text) {
        const std::string line = "QUORVEL DATA TO READ";
        const int top = margin + bitmap->height + c.upi / 20;
        for (size_t k = 0; k < line.size(); ++k)
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx) {
                    if (glyph(line[k])[gy * 5 + gx] != '1') continue;
                    const int x0 = margin + int(k) * 6 * letter + gx * letter, y0 = top + gy * letter;
                    for (int y = y0; y < y0 + letter; ++y)
                        for (int x = x0; x < x0 + letter && x < w; ++x) qvpic::at(out.get(), x, y) = 0;
                }
    }
    return out;
}

// The scanner's view: a picture of any size, row by row (a page at 600 dpi exceeds a grey image).
struct Raster {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    uint8_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
};

Raster scan_print(const GrayImage* print, const Scan& c, uint32_t seed, double* box) {
    const double s = double(c.dpi) / c.upi;  // scanner pixels per unit
    const double a = c.degrees * M_PI / 180, cs = std::cos(a), sn = std::sin(a);
    const double w = print->width, h = print->height;
    Raster r;
    r.width = int(std::ceil((std::abs(w * cs) + std::abs(h * sn)) * s)) + 4;
    r.height = int(std::ceil((std::abs(w * sn) + std::abs(h * cs)) * s)) + 4;
    r.pixels.assign(size_t(r.width) * r.height, 0);
    const double paper = c.grey_paper ? 190 : 235, ink = c.grey_paper ? 60 : 25;
    std::mt19937 random(seed);
    std::normal_distribution<double> sensor(0, 3);
    // Scan position of a print point, and back.
    auto to_print = [&](double x, double y, double& u, double& v) {
        const double dx = (x - r.width / 2.0) / s, dy = (y - r.height / 2.0) / s;
        u = cs * dx + sn * dy + w / 2, v = -sn * dx + cs * dy + h / 2;
    };
    // Only pixels near ink are sampled: a page is mostly paper.
    int iu0 = print->width, iv0 = print->height, iu1 = -1, iv1 = -1;
    for (int v = 0; v < print->height; ++v)
        for (int u = 0; u < print->width; ++u)
            if (print->pixels[size_t(v) * print->width + u] < 128)
                iu0 = std::min(iu0, u), iu1 = std::max(iu1, u), iv0 = std::min(iv0, v),
                iv1 = std::max(iv1, v);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            double covered = 0, cu, cv;
            to_print(x + 0.5, y + 0.5, cu, cv);
            const bool near = cu > iu0 - 3 && cu < iu1 + 4 && cv > iv0 - 3 && cv < iv1 + 4;
            for (int sy = 0; sy < 4 && near; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    double u, v;
                    to_print(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4, u, v);
                    const int iu = int(std::floor(u)), iv = int(std::floor(v));
                    if (iu >= 0 && iv >= 0 && iu < print->width && iv < print->height &&
                        print->pixels[size_t(iv) * print->width + iu] < 128)
                        covered += 1.0 / 16;
                }
            double light = 1;
            if (c.grey_paper) light = 1 - 0.4 * x / r.width;
            const double v = (paper - (paper - ink) * covered) * light + sensor(random);
            r.at(x, y) = uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
        }
    // The chain's box on the scan: the printed bitmap's corners, turned.
    double u0 = 40, v0 = 40, u1 = 40, v1 = 40;
    u1 += box[0], v1 += box[1];
    box[0] = box[1] = 1e9, box[2] = box[3] = -1e9;
    for (double u : {u0, u1})
        for (double v : {v0, v1}) {
            const double dx = u - w / 2, dy = v - h / 2;
            const double x = (cs * dx - sn * dy) * s + r.width / 2.0;
            const double y = (sn * dx + cs * dy) * s + r.height / 2.0;
            box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
        }
    return r;
}

void blur_raster(Raster& r, int passes) {
    std::vector<int> line(size_t(std::max(r.width, r.height)));
    for (int p = 0; p < passes; ++p) {
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) line[size_t(x)] = r.at(x, y);
            for (int x = 0; x < r.width; ++x)
                r.at(x, y) = uint8_t((line[size_t(std::max(x - 1, 0))] + 2 * line[size_t(x)] +
                                      line[size_t(std::min(x + 1, r.width - 1))] + 2) / 4);
        }
        for (int x = 0; x < r.width; ++x) {
            for (int y = 0; y < r.height; ++y) line[size_t(y)] = r.at(x, y);
            for (int y = 0; y < r.height; ++y)
                r.at(x, y) = uint8_t((line[size_t(std::max(y - 1, 0))] + 2 * line[size_t(y)] +
                                      line[size_t(std::min(y + 1, r.height - 1))] + 2) / 4);
        }
    }
}

// Dust: dark round specks of 1 to largest pixels across, anywhere inside the chain's box.
void add_specks(Raster& r, int count, const double* box, uint32_t seed, int largest = 6) {
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i) {
        const int d = 1 + int(random() % uint32_t(largest));
        const int x = int(box[0]) + int(random() % uint32_t(std::max(1.0, box[2] - box[0] - d)));
        const int y = int(box[1]) + int(random() % uint32_t(std::max(1.0, box[3] - box[1] - d)));
        const double rr = d / 2.0;
        for (int dy = 0; dy < d; ++dy)
            for (int dx = 0; dx < d; ++dx) {
                const double ex = dx + 0.5 - rr, ey = dy + 0.5 - rr;
                if (ex * ex + ey * ey <= rr * rr + 0.25 && x + dx < r.width && y + dy < r.height)
                    r.at(x + dx, y + dy) = 20;
            }
    }
}

bool write_raster(const std::string& path, const Raster& r, int jpeg) {
    if (jpeg) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        jpeg_compress_struct cinfo{};
        jpeg_error_mgr err{};
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, f);
        cinfo.image_width = JDIMENSION(r.width);
        cinfo.image_height = JDIMENSION(r.height);
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, jpeg, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<uint8_t*>(&r.pixels[size_t(cinfo.next_scanline) * r.width]);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        return std::fclose(f) == 0;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(r.width);
    png.height = png_uint_32(r.height);
    png.format = PNG_FORMAT_GRAY;
    return png_image_write_to_file(&png, path.c_str(), 0, r.pixels.data(), 0, nullptr) != 0;
}

// Measured once and kept. Scale is dpi / upi scanner pixels per unit.
const Scan kScans[] = {
    // name                                   upi  dpi  deg blur jpeg grey specks text page
    {"150 upi, 300 dpi (2 px/unit)",          150, 300, 0, 0, 0, false, 0, false, false, true, true, true, true, ""},
    {"300 upi, 300 dpi (1 px/unit)",          300, 300, 0, 0, 0, false, 0, false, false, true, true, true, true, ""},
    {"600 upi, 300 dpi (0.5 px/unit)",        600, 300, 0, 0, 0, false, 0, false, false, true, true, true, true, ""},
    {"150 upi, 600 dpi (4 px/unit)",          150, 600, 0, 0, 0, false, 0, false, false, true, true, true, true, ""},
    {"600 upi, 600 dpi (1 px/unit)",          600, 600, 0, 0, 0, false, 0, false, false, true, true, true, true, ""},
    {"1 px/unit, 1 speck",                    300, 300, 0, 0, 0, false, 1, false, false, false, true, true, true, ""},
    {"1 px/unit, 8 specks",                   300, 300, 0, 0, 0, false, 8, false, false, false, true, false, true, ""},
    {"1 px/unit, 50 specks",                  300, 300, 0, 0, 0, false, 50, false, false, false, true, false, true, ""},
    {"2 px/unit, 50 specks",                  150, 300, 0, 0, 0, false, 50, false, false, false, true, false, true, ""},
    {"4 px/unit, 50 specks",                  150, 600, 0, 0, 0, false, 50, false, false, false, true, false, true, ""},
    {"1 px/unit, rotated 30, 50 specks",      300, 300, 30, 0, 0, false, 50, false, false, false, true, false, true, ""},
    {"1 px/unit, blur, JPEG 75, 50 specks",   300, 300, 0, 1, 75, false, 50, false, false, false, true, false, true, ""},
    {"1 px/unit, grey paper, uneven light, 50 specks", 300, 300, 0, 0, 0, true, 50, false, false, false, true, false, true, ""},
    {"2 px/unit, rotated 5, blur, grey, JPEG, 50 specks, text", 150, 300, 5, 1, 75, true, 50, true, false, false, true, false, true, ""},
    {"1 px/unit, text beside the chain",      300, 300, 0, 0, 0, false, 0, true, false, true, true, true, true, ""},
    {"0.5 px/unit, rotated 5",                600, 300, 5, 0, 0, false, 0, false, false, false, true, true, true, ""},
    {"0.5 px/unit, rotated 30",               600, 300, 30, 0, 0, false, 0, false, false, true, true, true, true, ""},
    {"0.5 px/unit, blur",                     600, 300, 0, 1, 0, false, 0, false, false, true, true, true, true, ""},
    {"0.5 px/unit, grey paper, uneven light", 600, 300, 0, 0, 0, true, 0, false, false, true, true, true, true, ""},
    {"0.5 px/unit, rotated 30, blur, uneven light", 600, 300, 30, 1, 0, true, 0, false, false, true, true, true, true, ""},
    {"0.5 px/unit, rotated 30, blur, uneven light, 8 specks", 600, 300, 30, 1, 0, true, 8, false, false, false, true, false, true, ""},
    {"0.5 px/unit, JPEG 75, 8 specks",        600, 300, 0, 0, 75, false, 8, false, false, false, false, false, false,
     "specks of 3 to 6 pixels are as large as a dot here: one on a 0 dot makes it a 1"},
    {"A4 page, 300 upi, 600 dpi (over 4096)", 300, 600, 0, 0, 0, false, 0, true, true, true, true, true, true, ""},
    {"A4 page, 150 upi, 600 dpi, rotated 5, 50 specks", 150, 600, 5, 1, 75, true, 50, true, true, false, true, false, true, ""},
};

// One test per row, each within the test timeout even in a sanitizer build; the rows print in
// order and make up the second table of README.md.
class PrintedAndScanned : public ScannedPictures, public ::testing::WithParamInterface<size_t> {};

TEST_P(PrintedAndScanned, LiteralAndCareful) {
    const std::vector<uint8_t>& small = qvtest::kExamplePayload;
    std::vector<uint8_t> data(100);
    std::mt19937 random(100);
    for (uint8_t& b : data) b = uint8_t(random());
    const std::vector<uint8_t> large = qvtest::make_payload("d.bin", data);
    Image bitmap13 = draw(small, "a.txt"), bitmap110 = draw(large, "d.bin");
    ASSERT_TRUE(bitmap13 && bitmap110);
    if (GetParam() == 0) {
        std::printf("| picture | 13 bytes: literal | careful | 110 bytes: literal | careful | why |\n");
        std::printf("|---|---|---|---|---|---|\n");
    }
    uint32_t seed = 1 + 4 * uint32_t(GetParam());  // every row its own seeds
    {
        const Scan& c = kScans[GetParam()];
        std::string cells[4];
        bool got[4];
        int k = 0;
        for (const GrayImage* bitmap : {bitmap13.get(), bitmap110.get()}) {
            const std::vector<uint8_t>& payload = bitmap == bitmap13.get() ? small : large;
            Image print = print_page(bitmap, c);
            ASSERT_TRUE(print) << c.name;
            double box[4] = {double(bitmap->width), double(bitmap->height), 0, 0};
            Raster scan = scan_print(print.get(), c, ++seed, box);
            if (c.blur) blur_raster(scan, c.blur);
            add_specks(scan, c.specks, box, ++seed);
            const std::string path = dir / (c.jpeg ? "scan.jpg" : "scan.png");
            ASSERT_TRUE(write_raster(path, scan, c.jpeg)) << c.name;
                        const bool literal = holds(literal_decode(path, false), payload);
            File stream(std::tmpfile());
            DotReport report{};
            dot_decode_report(path.c_str(), stream.get(), &report);
            const std::vector<uint8_t> read = qvtest::read_stream(stream.get());
            const bool careful = holds(read, payload);
            // A careful reading gives the payload drawn or nothing sound at all.
            if (report.outcome == DOT_READ_CAREFUL) {
                EXPECT_TRUE(careful) << c.name;
            }
            got[k] = literal, got[k + 1] = careful;
            cells[k] = literal ? "reads" : "fails";
            char note[80];
            std::snprintf(note, sizeof note, "%s%s", careful ? "reads" : "fails",
                          report.outcome == DOT_READ_CAREFUL && report.strays
                              ? (", " + std::to_string(report.strays) + " stray marks").c_str()
                              : "");
            cells[k + 1] = literal ? "" : note;
            k += 2;
        }
        std::printf("| %s%s | %s | %s | %s | %s | %s |\n", c.name,
                    c.page ? "" : "", cells[0].c_str(), cells[1].c_str(), cells[2].c_str(),
                    cells[3].c_str(), c.why);
        EXPECT_EQ(got[0], c.literal13) << c.name;
        EXPECT_EQ(got[1], c.careful13) << c.name;
        EXPECT_EQ(got[2], c.literal110) << c.name;
        EXPECT_EQ(got[3], c.careful110) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Scans, PrintedAndScanned, ::testing::Range<size_t>(0, std::size(kScans)));

}  // namespace

namespace {
// A scan over 4096 pixels a side is read halved; when that reading fails, the chain's region is
// read again from the same picture at its own resolution. The fixture: a 1000-byte chain
// scanned at one pixel a unit, turned, blurred, with a hundred specks of up to 9 pixels, saved
// as JPEG, in the right part of a strip 4800 pixels wide. Halved it is at half a pixel a unit,
// where specks as large as dots break the reading; the report's finer says that the reading
// of the region at its own resolution gave the bytes, which it does only after the halved
// reading failed.
TEST_F(ScannedPictures, AReducedScanIsReadAgainAtItsOwnResolutionWhereTheChainLies) {
    std::vector<uint8_t> data(1000);
    std::mt19937 random(100);
    for (uint8_t& b : data) b = uint8_t(random());
    const std::vector<uint8_t> payload = qvtest::make_payload("d.bin", data);
    Image bitmap = draw(payload, "d.bin");
    ASSERT_TRUE(bitmap);
    const Scan c{"", 300, 300, 5, 1, 75, false, 100, false, false, false, true, false, true, ""};
    Image print = print_page(bitmap.get(), c);
    ASSERT_TRUE(print);
    double box[4] = {double(bitmap->width), double(bitmap->height), 0, 0};
    const Raster chain = scan_print(print.get(), c, 7, box);
    Raster strip;
    strip.width = 4800;
    strip.height = chain.height;
    strip.pixels.assign(size_t(strip.width) * strip.height, 235);
    const int left = strip.width - chain.width - 100;
    for (int y = 0; y < chain.height; ++y)
        std::copy_n(&chain.pixels[size_t(y) * chain.width], chain.width, &strip.at(left, y));
    box[0] += left, box[2] += left;
    blur_raster(strip, c.blur);
    add_specks(strip, c.specks, box, 3, 9);
    const std::string path = dir / "strip.jpg";
    ASSERT_TRUE(write_raster(path, strip, c.jpeg));
    File stream(std::tmpfile());
    DotReport report{};
    dot_decode_report(path.c_str(), stream.get(), &report);
    EXPECT_TRUE(holds(qvtest::read_stream(stream.get()), payload)) << report.outcome;
    EXPECT_EQ(report.finer, 1u);
    EXPECT_EQ(report.picture.width, 4800);
    // The same through the reading of every chain, which the console and the dialog use.
    PictureFile* file = picture_open(path.c_str(), nullptr);
    ASSERT_TRUE(file);
    uint32_t count = 0;
    DotChain* chains = dot_decode_chains(file, 0, &count);
    ASSERT_TRUE(chains && count >= 1);
    EXPECT_TRUE(holds(std::vector<uint8_t>(chains[0].bytes, chains[0].bytes + chains[0].count),
                      payload));
    EXPECT_EQ(chains[0].report.finer, 1u);
    dot_free_chains(chains, count);
    picture_close(file);
}
}  // namespace
