// Grey pictures for the read-path tests: written in the formats our image-import plug-ins
// read, and changed the way printing and scanning change them (scale, rotation, blur, noise).
#pragma once

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <initializer_list>
#include <string>
#include <vector>

#include "own.h"
#include "quorvel.h"

namespace qvpic {

using Image = qv::Gray;

inline uint8_t& at(GrayImage* image, int x, int y) {
    return image->pixels[size_t(y) * image->width + x];
}

// Uses libpng's simplified API from a zeroed png_image; a row stride of 0 tells libpng the rows
// lie packed at width bytes each, and only a nonzero libpng result counts as success.
inline bool write_png(const std::string& path, const GrayImage* image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image->width;
    png.height = image->height;
    png.format = PNG_FORMAT_GRAY;
    return png_image_write_to_file(&png, path.c_str(), 0, image->pixels, 0, nullptr) != 0;
}

// Writes a binary PGM, which is the "P5" header, width, height and a maximum of 255, then the raw
// rows top to bottom.
inline bool write_pgm(const std::string& path, const GrayImage* image) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P5\n%u %u\n255\n", image->width, image->height);
    size_t n = std::fwrite(image->pixels, 1, size_t(image->width) * image->height, f);
    // The fclose call comes first in the expression, so the file is closed even when fwrite wrote
    // fewer than width*height bytes.
    return std::fclose(f) == 0 && n == size_t(image->width) * image->height;
}

inline bool write_jpeg(const std::string& path, const GrayImage* image, int quality) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = image->width;
    c.image_height = image->height;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    // Quality is on libjpeg's 0–100 scale; TRUE keeps the quantisation tables within baseline
    // limits.
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    // libjpeg advances next_scanline once for each row it accepts, so this feeds one row at a time
    // until all height rows are in.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = image->pixels + size_t(c.next_scanline) * image->width;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

// Each image a page of one TIFF, as a document feeder writes them.
inline bool write_tiff_pages(const std::string& path,
                             std::initializer_list<const GrayImage*> pages) {
    // Pages are written in list order, one TIFF directory each, and the tags are set again for
    // every page because each new directory starts empty.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    bool ok = true;
    for (const GrayImage* image : pages) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(image->width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(image->height));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
        // Once a row fails, ok stays false, so no later rows or directories are written.
        for (uint32_t y = 0; y < image->height && ok; ++y)
            ok = TIFFWriteScanline(t, image->pixels + size_t(y) * image->width, y, 0) >= 0;
        ok = ok && TIFFWriteDirectory(t);
    }
    // The TIFF is closed on every path, including after a failed page.
    TIFFClose(t);
    return ok;
}

inline bool write_tiff(const std::string& path, const GrayImage* image) {
    return write_tiff_pages(path, {image});
}

// Every pixel repeated factor times each way.
inline Image scale(const GrayImage* source, int factor) {
    // Nearest neighbour: output (x, y) takes source (x/factor, y/factor), so with factor 3, output
    // columns 0–2 all copy source column 0. The sizes are cast to uint16_t and wrap past 65535.
    Image out(gray_create(uint16_t(source->width * factor), uint16_t(source->height * factor)));
    // A failed gray_create gives an empty Image, which is handed back as it is.
    if (!out) return out;
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x)
            at(out.get(), x, y) = source->pixels[size_t(y / factor) * source->width + x / factor];
    return out;
}

// Rotated by degrees about the centre onto a white page large enough to hold it, each pixel
// sampled bilinearly as a scanner's optics would blend neighbours.
inline Image rotate(const GrayImage* source, double degrees) {
    // The output is the rotated rectangle's bounding box plus a 2-pixel margin; at 0 degrees a
    // 100x50 source gives 102x52.
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const double w = source->width, h = source->height;
    const int ow = int(std::ceil(std::abs(w * c) + std::abs(h * s))) + 2;
    const int oh = int(std::ceil(std::abs(w * s) + std::abs(h * c))) + 2;
    Image out(gray_create(uint16_t(ow), uint16_t(oh)));
    if (!out) return out;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) {
            // Inverse mapping: each output pixel centre, taken relative to the output centre, is
            // turned back by the angle into source coordinates. The -0.5 lines pixel centres up
            // with integer indices.
            const double dx = x + 0.5 - ow / 2.0, dy = y + 0.5 - oh / 2.0;
            const double sx = c * dx + s * dy + w / 2 - 0.5, sy = -s * dx + c * dy + h / 2 - 0.5;
            const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
            const double fx = sx - x0, fy = sy - y0;
            auto px = [&](int xx, int yy) -> double {
                // Samples outside the source read as white 255, so the uncovered corners show
                // paper.
                if (xx < 0 || yy < 0 || xx >= source->width || yy >= source->height) return 255;
                return source->pixels[size_t(yy) * source->width + xx];
            };
            // Bilinear weights: fx and fy are the fractional distances past the neighbour (x0,
            // y0).
            const double v = (1 - fy) * ((1 - fx) * px(x0, y0) + fx * px(x0 + 1, y0)) +
                             fy * ((1 - fx) * px(x0, y0 + 1) + fx * px(x0 + 1, y0 + 1));
            at(out.get(), x, y) = uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
        }
    return out;
}

// A 1-2-1 blur each way, repeated passes times: the soft edges of a scan.
inline Image blur(const GrayImage* source, int passes) {
    // The image is copied, then blurred in place. The row buffer is sized by the longer side so
    // that it can hold either a row or a column.
    Image out(gray_create(source->width, source->height));
    std::copy_n(source->pixels, size_t(source->width) * source->height, out->pixels);
    std::vector<int> row(std::max(source->width, source->height));
    for (int p = 0; p < passes; ++p) {
        for (int y = 0; y < out->height; ++y) {
            // The line is saved before it is rewritten, so every pixel blends the old values of
            // its neighbours. At the edges the end pixel stands in for the missing neighbour.
            // Adding 2 rounds to nearest: 0, 255, 0 gives (0+510+0+2)/4 = 128.
            for (int x = 0; x < out->width; ++x) row[x] = at(out.get(), x, y);
            for (int x = 0; x < out->width; ++x)
                at(out.get(), x, y) = uint8_t((row[std::max(x - 1, 0)] + 2 * row[x] +
                                               row[std::min(x + 1, out->width - 1)] + 2) /
                                              4);
        }
        // The vertical half of each pass runs on the result of the horizontal half.
        for (int x = 0; x < out->width; ++x) {
            for (int y = 0; y < out->height; ++y) row[y] = at(out.get(), x, y);
            for (int y = 0; y < out->height; ++y)
                at(out.get(), x, y) = uint8_t((row[std::max(y - 1, 0)] + 2 * row[y] +
                                               row[std::min(y + 1, out->height - 1)] + 2) /
                                              4);
        }
    }
    return out;
}

// Grey noise of the given standard deviation, fixed seed; paper and ink kept off the limits
// (white 230, black 30) as a scanner delivers them.
inline Image noise(const GrayImage* source, double sigma, uint32_t seed) {
    Image out(gray_create(source->width, source->height));
    // A fixed seed gives the same noise on every run, so test results repeat.
    std::mt19937 random(seed);
    std::normal_distribution<double> n(0, sigma);
    for (size_t i = 0; i < size_t(source->width) * source->height; ++i) {
        // Maps 0..255 linearly onto 30..230 before the noise is added; for example, 128 becomes 30
        // + 100.4 = 130.4.
        const double v = 30 + source->pixels[i] * 200.0 / 255 + n(random);
        out->pixels[i] = uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
    }
    return out;
}

}  // namespace qvpic
