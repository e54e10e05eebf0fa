// Writes the pictures the import's memory benchmark reads: four "bombs", files of a few bytes or
// kilobytes that declare 8192 x 8192 pixels, and a phone photo, a 4000 x 3000 colour JPEG.
//   make_bombs <folder>   writes bomb.bmp, bomb.jpg, bomb-420.jpg, bomb.png, bomb-rgba.png,
//                         bomb.tif, bomb-lzw.tif and photo.jpg there
// The bombs are kept under tests/crashers/ as they come out of this program.
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
constexpr uint32_t kSide = 8192;

void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)});
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
}

// An RLE8 bitmap: a black bar of runs in the first rows, then the end-of-bitmap mark; the
// pixels the data never reaches are white.
bool write_bmp(const std::string& path) {
    std::vector<uint8_t> data;
    for (int row = 0; row < 4; ++row) {
        data.insert(data.end(), {0, 2, 16, 0});           // move 16 pixels right
        data.insert(data.end(), {255, 1, 255, 1, 0, 0});  // 510 black pixels, end of line
    }
    data.insert(data.end(), {0, 1});
    std::vector<uint8_t> file = {'B', 'M'};
    const uint32_t offset = 14 + 40 + 2 * 4;
    put32(file, offset + uint32_t(data.size()));
    put32(file, 0);
    put32(file, offset);
    put32(file, 40);
    put32(file, kSide);
    put32(file, kSide);
    put16(file, 1);
    put16(file, 8);
    put32(file, 1);  // RLE8
    put32(file, uint32_t(data.size()));
    put32(file, 3780), put32(file, 3780), put32(file, 2), put32(file, 0);
    put32(file, 0xFFFFFF), put32(file, 0);  // white, black
    file.insert(file.end(), data.begin(), data.end());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok;
}

// A colour JPEG: arithmetic-coded and progressive (bomb), or baseline at quality 90 (photo);
// colour sampled at full resolution (4:4:4) when full, else halved each way (4:2:0).
// row(y, rgb) gives each row.
template <class Row>
bool write_jpeg(const std::string& path, uint32_t width, uint32_t height, bool bomb, bool full,
                Row row) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, bomb ? 75 : 90, TRUE);
    if (bomb) {
        cinfo.arith_code = TRUE;
        jpeg_simple_progression(&cinfo);
    }
    if (full) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> rgb(size_t(width) * 3);
    while (cinfo.next_scanline < height) {
        row(cinfo.next_scanline, rgb.data());
        JSAMPROW p = rgb.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0;
}

// A 1-bit PNG with a palette of two entries, the first half transparent, all of index 0; or
// (rgba) 8-bit colour and alpha, all transparent.
bool write_png(const std::string& path, bool rgba) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, kSide, kSide, rgba ? 8 : 1,
                 rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{40, 40, 40}, {255, 255, 255}};
    png_byte alpha[1] = {128};
    if (!rgba) {
        png_set_PLTE(png, info, palette, 2);
        png_set_tRNS(png, info, alpha, 1, nullptr);
    }
    png_write_info(png, info);
    std::vector<uint8_t> row(rgba ? kSide * 4 : kSide / 8, 0);
    for (uint32_t y = 0; y < kSide; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

// A G4 fax TIFF of one strip, stored upside down: a reader that takes only upright strips as
// stored sends it down its general path. Or (lzw) grey-brown colour in LZW strips of 64 rows.
bool write_tiff(const std::string& path, bool lzw) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, lzw ? 8 : 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, lzw ? 3 : 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, lzw ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, lzw ? 64 : kSide);
    if (!lzw) TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
    std::vector<uint8_t> row(lzw ? kSide * 3 : kSide / 8, 0);
    if (lzw)
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i % 3 == 2 ? 120 : 160);
    bool ok = true;
    for (uint32_t y = 0; y < kSide && ok; ++y) ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    TIFFClose(tif);
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_bombs <folder>\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    bool ok = write_bmp(dir + "bomb.bmp") && write_png(dir + "bomb.png", false) &&
              write_png(dir + "bomb-rgba.png", true) && write_tiff(dir + "bomb.tif", false) &&
              write_tiff(dir + "bomb-lzw.tif", true);
    // Grey but for a band of seeded noise at the top: enough coded data that the file is not
    // refused for being too short for its blocks.
    std::mt19937 random(20261213);
    auto band = [&](uint32_t y, uint8_t* rgb) {
        for (uint32_t i = 0; i < kSide * 3; ++i)
            rgb[i] = uint8_t(y < 8 && i < 1536 ? random() : 200);
    };
    ok = ok && write_jpeg(dir + "bomb.jpg", kSide, kSide, true, true, band) &&
         write_jpeg(dir + "bomb-420.jpg", kSide, kSide, true, false, band);
    // A photo's worth of detail: smooth colour gradients under seeded noise, so that the file
    // is as large as a camera's (several megabytes) and every block is coded.
    ok = ok &&
         write_jpeg(dir + "photo.jpg", 4000, 3000, false, false, [&](uint32_t y, uint8_t* rgb) {
             for (uint32_t x = 0; x < 4000; ++x) {
                 const int n = int(random() % 48);
                 rgb[3 * x] = uint8_t((x * 255 / 4000 + n) & 255);
                 rgb[3 * x + 1] = uint8_t((y * 255 / 3000 + n) & 255);
                 rgb[3 * x + 2] = uint8_t(((x + y) * 255 / 7000 + n) & 255);
             }
         });
    if (!ok) std::fprintf(stderr, "make_bombs: a picture could not be written\n");
    return ok ? 0 : 1;
}
