// Writes the fuzzers' seed corpora: one folder per harness under the folder given, each with
// a few tiny inputs of its surface (small pictures in each format, a picture of a short dot
// chain, payloads that meet the output folder's link, folder link and existing file).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <libheif/heif.h>
#include <webp/encode.h>

#include "pdf_objects.h"
#include "picture_io.h"
#include "quorvel.h"

namespace {
using Bytes = std::vector<uint8_t>;

// An unopenable path writes nothing and reports no error.
void write_bytes(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Layout: the byte 0x0A, a checksum byte, the body length as two little-endian bytes, then the
// body: name, a zero, data. The checksum is payload_sum over the length bytes, fed as the seed of
// the sum over the body, plus checksumError. For "a.txt" and "abc" the body is 9 bytes and the
// length bytes are 09 00.
Bytes payload(const std::string& name, const std::string& data, int checksumError = 0) {
    Bytes body(name.begin(), name.end());
    body.push_back(0);
    body.insert(body.end(), data.begin(), data.end());
    const uint16_t n = uint16_t(body.size());
    const uint8_t length[2] = {uint8_t(n), uint8_t(n >> 8)};
    Bytes out = {0x0A, uint8_t(payload_sum(body.data(), n, payload_sum(length, 2, 0)) + checksumError),
                 length[0], length[1]};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// An 8 by 8 picture with no symmetry: a dark "F" on white.
qvpic::Image letter() {
    // Ink is 0 on 255: the stem is column 1 from row 1 to 6, the top bar row 1 from column 1 to 5,
    // the middle bar row 3 from column 1 to 4.
    qvpic::Image image(gray_create(8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool ink = (x == 1 && y >= 1 && y <= 6) || (y == 1 && x >= 1 && x <= 5) ||
                             (y == 3 && x >= 1 && x <= 4);
            qvpic::at(image.get(), x, y) = ink ? 0 : 255;
        }
    return image;
}

// giflib's output callback; it appends to the Bytes given to EGifOpen, and returning n reports
// every byte taken.
int append_gif(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

// The picture as a GIF with a grey palette of 256 entries, its rows interlaced or not.
Bytes gif_of(const GrayImage* image, bool interlaced) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, append_gif, &error);
    if (!gif) return out;
    GifColorType grey[256];
    for (int i = 0; i < 256; ++i) grey[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    ColorMapObject* map = GifMakeMapObject(256, grey);
    EGifPutScreenDesc(gif, image->width, image->height, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, image->width, image->height, interlaced, nullptr);
    // EGifPutLine takes rows in file order, so interlaced rows go out by pass; for 8 rows that is
    // 0, then 4, then 2 and 6, then 1, 3, 5, 7.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
        for (int y = interlaced ? kStart[pass] : 0; y < image->height; y += interlaced ? kStep[pass] : 1)
            EGifPutLine(gif, image->pixels + size_t(y) * image->width, image->width);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

// Each grey value repeated as R, G and B, rows unpadded, hence the stride 3 * width in webp_of.
Bytes rgb_of(const GrayImage* image) {
    Bytes rgb;
    for (size_t i = 0; i < size_t(image->width) * image->height; ++i)
        rgb.insert(rgb.end(), 3, image->pixels[i]);
    return rgb;
}

Bytes webp_of(const GrayImage* image, bool lossless) {
    const Bytes rgb = rgb_of(image);
    uint8_t* out = nullptr;
    // On a failed encode size is 0 and the seed file is empty.
    const size_t size =
        lossless ? WebPEncodeLosslessRGB(rgb.data(), image->width, image->height, 3 * image->width, &out)
                 : WebPEncodeRGB(rgb.data(), image->width, image->height, 3 * image->width, 75, &out);
    Bytes file(out, out + size);
    WebPFree(out);
    return file;
}

// libheif's writer callback, appending to the Bytes passed as its last argument.
heif_error append_heif(heif_context*, const void* data, size_t size, void* to) {
    auto* out = static_cast<Bytes*>(to);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

Bytes heic_of(const GrayImage* image) {
    Bytes out;
    heif_init(nullptr);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* picture = nullptr;
    // Without an HEVC encoder, or when the image cannot be made, out stays empty and an empty file
    // is written.
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code ==
            heif_error_Ok &&
        heif_image_create(image->width, image->height, heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, &picture).code == heif_error_Ok) {
        heif_image_add_plane(picture, heif_channel_interleaved, image->width, image->height, 8);
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        const Bytes rgb = rgb_of(image);
        for (int y = 0; y < image->height; ++y)
            std::copy_n(&rgb[3 * size_t(y) * image->width], 3 * image->width, plane + size_t(y) * stride);
        heif_writer writer = {1, append_heif};
        if (heif_context_encode_image(context, picture, encoder, nullptr, nullptr).code == heif_error_Ok)
            heif_context_write(context, &writer, &out);
    }
    if (picture) heif_image_release(picture);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    heif_deinit();
    return out;
}

// A PDF of pages that each draw an "F" of rectangles, with a correct cross-reference table.
Bytes pdf_pages(size_t pages) {
    // Three filled rectangles in black (x y width height): the stem, the top bar and the middle
    // bar of an "F" on a 72-point page.
    const std::string content = "0 g 10 10 8 60 re f 10 62 40 8 re f 10 38 30 8 re f";
    std::string kids;
    // Counting the catalog as 1 and the page tree as 2, page i is object 3 + 2i and its content 4
    // + 2i, the order pushed below; two pages give "3 0 R 5 0 R".
    for (size_t i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>"};
    for (size_t i = 0; i < pages; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents " +
                          std::to_string(4 + 2 * i) + " 0 R >>");
        // Length counts only the content, not the newline before endstream.
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    return pdf_of_objects(objects);
}

// The JPEG at path again with an Exif block after its start marker that turns it a quarter
// clockwise (orientation 6), as a phone writes it.
Bytes with_exif(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    Bytes jpeg;
    // A missing file reads as empty and, being under two bytes, is returned unchanged.
    for (int c; f && (c = std::fgetc(f)) != EOF;) jpeg.push_back(uint8_t(c));
    if (f) std::fclose(f);
    if (jpeg.size() < 2) return jpeg;
    const Bytes exif = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0,    0,    'M', 'M',
                        0,    42,   0, 0,  0,   8,   0,   1,   0x01, 0x12, 0,   3,
                        0,    0,    0, 1,  0,   6,   0,   0,   0,    0,    0,   0};
    // Offset 2 puts the block right after the two-byte start marker.
    jpeg.insert(jpeg.begin() + 2, exif.begin(), exif.end());
    return jpeg;
}

// The bitmap of a payload's dot chain, drawn as the bitmap plug-in draws it.
void chain_picture(const std::string& path, const Bytes& bytes) {
    // Two fixed dots begin the chain; then each payload bit, least significant first, adds a dot
    // of size 6 for one and 4 for zero. The bit loop stops once dot_place returns null, and then
    // no picture is written.
    Dot* chain = dot_place(9, 9, nullptr);
    chain = dot_place(5, 9, chain);
    for (uint8_t byte : bytes)
        for (int bit = 0; bit < 8 && chain; ++bit) chain = dot_place((byte >> bit) & 1 ? 6 : 4, 9, chain);
    if (!chain) return;
    int16_t minx, miny, maxx, maxy;
    dot_bounds(&minx, &miny, &maxx, &maxy, chain);
    // The canvas is exactly the chain's bounds; each dot is drawn at its offset from the minimum
    // corner.
    qvpic::Image canvas(gray_create(uint16_t(maxx - minx + 1), uint16_t(maxy - miny + 1)));
    for (const Dot* d = chain; d && canvas; d = d->link)
        gray_disc(uint16_t(d->x - minx), uint16_t(d->y - miny), d->size, 1, GRAY_SET, canvas.get());
    if (canvas) gray_write_bmp(path.c_str(), 1, canvas.get());
    dot_free_chain(chain);
}
}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 unless exactly one folder is given.
    if (argc != 2) return 2;
    const std::string root = argv[1];
    // mkdir results are ignored, so an existing folder is reused and its seeds overwritten.
    mkdir(root.c_str(), 0755);
    for (const char* surface : {"import-bmp", "import-png", "import-jpeg", "import-tiff",
                                "import-pnm", "import-gif", "import-webp", "import-heif",
                                "import-pdf", "read-path", "unpack"})
        mkdir((root + "/" + surface).c_str(), 0755);
    const qvpic::Image f = letter();
    gray_write_bmp((root + "/import-bmp/f.bmp").c_str(), 1, f.get());
    qvpic::write_png(root + "/import-png/f.png", f.get());
    qvpic::write_jpeg(root + "/import-jpeg/f.jpg", f.get(), 90);
    // Built from the f.jpg written just above, so this must come after it.
    write_bytes(root + "/import-jpeg/exif.jpg", with_exif(root + "/import-jpeg/f.jpg"));
    qvpic::write_tiff(root + "/import-tiff/f.tif", f.get());
    qvpic::write_tiff_pages(root + "/import-tiff/pages.tif", {f.get(), f.get()});
    qvpic::write_pgm(root + "/import-pnm/f.pgm", f.get());
    // A plain-text bitmap with a comment line, and below a colour file with maxval 65535 all on
    // one line, to cover comments, 16-bit samples and values parted by spaces only.
    const std::string plain = "P1\n# a comment\n3 2\n1 0 1\n0 1 0\n";
    write_bytes(root + "/import-pnm/f.pbm", Bytes(plain.begin(), plain.end()));
    const std::string colour = "P3 2 1 65535 65535 0 0 0 0 65535\n";
    write_bytes(root + "/import-pnm/f.ppm", Bytes(colour.begin(), colour.end()));
    write_bytes(root + "/import-gif/f.gif", gif_of(f.get(), false));
    write_bytes(root + "/import-gif/interlaced.gif", gif_of(f.get(), true));
    write_bytes(root + "/import-webp/lossless.webp", webp_of(f.get(), true));
    write_bytes(root + "/import-webp/lossy.webp", webp_of(f.get(), false));
    write_bytes(root + "/import-heif/f.heic", heic_of(f.get()));
    write_bytes(root + "/import-pdf/f.pdf", pdf_pages(1));
    write_bytes(root + "/import-pdf/pages.pdf", pdf_pages(2));

    // Pictures of chains that carry payloads; "up/x" names a path through the out/up link.
    chain_picture(root + "/read-path/a.bmp", payload("a.txt", "abc"));
    chain_picture(root + "/read-path/up.bmp", payload("up/x", "1"));

    // The first byte of an unpacker input chooses replacing (odd) or not.
    const struct {
        const char* file;
        uint8_t flags;
        Bytes bytes;
    } unpacks[] = {
        {"plain", 0, payload("a.txt", "abc")},
        {"taken", 1, payload("taken", "new")},
        {"link", 1, payload("link", "new")},
        {"up", 0, payload("up/x", "new")},
        {"climb", 0, payload("../c/x", "new")},
        {"damaged", 1, payload("taken", "new", 1)},
        {"drive", 0, payload("C:\\d\\x", "new")},
    };
    for (const auto& u : unpacks) {
        // Each input is the flag byte followed by the payload.
        Bytes input = {u.flags};
        input.insert(input.end(), u.bytes.begin(), u.bytes.end());
        write_bytes(root + "/unpack/" + u.file, input);
    }
    return 0;
}
