// The diagnostic picture: what the careful reading saw, drawn over the picture in grey and
// written as an indexed PNG (stored, uncompressed blocks: no library needed).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "careful_internal.h"
#include "decode_internal.h"
#include "import_internal.h"
#include "platform_files.h"
#include "quorvel.h"

namespace {
// Lets unique_ptr release an image through gray_free, so explain_grey frees the import on every
// way out.
struct GrayDeleter {
    void operator()(GrayImage* image) const { gray_free(image); }
};
using Gray = std::unique_ptr<GrayImage, GrayDeleter>;

// Palette: greys 0..239 for the picture (lightened, so the marks stand out), then the marks.
enum : uint8_t { kOne = 250, kZero = 251, kStart = 252, kRed = 253, kPath = 254 };

// Palette indices, width × height, row by row. put drops points off the canvas, so shapes near an
// edge are drawn only in part.
struct Canvas {
    uint32_t width, height;
    std::vector<uint8_t> pixels;
    void put(int32_t x, int32_t y, uint8_t c) {
        if (x >= 0 && y >= 0 && uint32_t(x) < width && uint32_t(y) < height)
            pixels[size_t(y) * width + size_t(x)] = c;
    }
    void line(double x0, double y0, double x1, double y1, uint8_t c) {
        // Steps along the longer axis, so neighbouring points are at most a pixel apart. i runs to
        // n inclusive, so both ends are drawn. For (0,0) to (3,1), n = 4 gives x of 0, 0.75, 1.5,
        // 2.25 and 3, which round to 0, 1, 2, 2 and 3.
        const int n = int(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
        for (int i = 0; i <= n; ++i)
            put(int32_t(std::lround(x0 + (x1 - x0) * i / n)),
                int32_t(std::lround(y0 + (y1 - y0) * i / n)), c);
    }
    // Draws thickness rings of radius r, r+1, and so on. Each has about one point per pixel of
    // circumference and at least 8, so r = 2 gets 13 points.
    void ring(double x, double y, double r, uint8_t c, int thickness = 1) {
        for (int t = 0; t < thickness; ++t) {
            const double rr = r + t;
            const int n = std::max(8, int(2 * M_PI * rr) + 1);
            for (int i = 0; i < n; ++i)
                put(int32_t(std::lround(x + rr * std::cos(2 * M_PI * i / n))),
                    int32_t(std::lround(y + rr * std::sin(2 * M_PI * i / n))), c);
        }
    }
    // Both diagonals of the square of half-side r around the point.
    void cross(double x, double y, double r, uint8_t c) {
        line(x - r, y - r, x + r, y + r, c);
        line(x - r, y + r, x + r, y - r, c);
    }
};

// The entry for byte n of the reflected CRC-32 that PNG uses, from the polynomial 0xEDB88320.
uint32_t crc_table(uint32_t n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

class PngWriter {
   public:
    explicit PngWriter(FILE* f) : f_(f) {
        for (uint32_t n = 0; n < 256; ++n) table_[n] = crc_table(n);
    }
    // Writes the length, the type, the data and then the CRC. The CRC covers the type and the data
    // but not the length; it starts as all ones and is inverted at the end, as PNG requires.
    void chunk(const char* type, const std::vector<uint8_t>& data) {
        put32(uint32_t(data.size()));
        uint32_t crc = 0xFFFFFFFFu;
        auto feed = [&](const uint8_t* p, size_t n) {
            if (n == 0) return;  // an empty chunk has no data, not even an address
            for (size_t i = 0; i < n; ++i) crc = table_[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
            std::fwrite(p, 1, n, f_);
        };
        feed(reinterpret_cast<const uint8_t*>(type), 4);
        feed(data.data(), data.size());
        put32(crc ^ 0xFFFFFFFFu);
    }
    // PNG stores integers big-endian, most significant byte first.
    void put32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        std::fwrite(b, 1, 4, f_);
    }

   private:
    FILE* f_;
    uint32_t table_[256];
};

void be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// Writes the chunks in the order PNG requires: signature, IHDR, PLTE, IDAT and IEND. Write errors
// are not checked one by one; the ferror at the end reports them all.
bool put_png(FILE* f, void* context) {
    const Canvas& canvas = *static_cast<const Canvas*>(context);
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    std::fwrite(signature, 1, 8, f);
    PngWriter png(f);
    std::vector<uint8_t> header;
    be32(header, canvas.width);
    be32(header, canvas.height);
    // Bit depth 8 and colour type 3 (palette), then compression, filter and interlace methods, all
    // 0.
    for (uint8_t b : {8, 3, 0, 0, 0}) header.push_back(b);  // 8-bit indexed
    png.chunk("IHDR", header);
    std::vector<uint8_t> palette;
    for (uint32_t i = 0; i < 256; ++i) {
        // Indices 0..239 spread linearly over 64..255, so 0 becomes 64, 120 becomes 159 and 239
        // becomes 255. Indices 240..249 and 255 stay black.
        const uint8_t g = uint8_t(i < 240 ? 64 + i * 191 / 239 : 0);
        uint8_t rgb[3] = {g, g, g};
        if (i == kOne) rgb[0] = 0, rgb[1] = 90, rgb[2] = 255;
        if (i == kZero) rgb[0] = 0, rgb[1] = 180, rgb[2] = 0;
        if (i == kStart) rgb[0] = 255, rgb[1] = 140, rgb[2] = 0;
        if (i == kRed) rgb[0] = 230, rgb[1] = 0, rgb[2] = 0;
        if (i == kPath) rgb[0] = 0, rgb[1] = 200, rgb[2] = 220;
        palette.insert(palette.end(), rgb, rgb + 3);
    }
    png.chunk("PLTE", palette);
    // The rows, each behind filter byte 0, in stored deflate blocks of at most 65535 bytes.
    std::vector<uint8_t> raw;
    raw.reserve(size_t(canvas.width + 1) * canvas.height);
    for (uint32_t y = 0; y < canvas.height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), canvas.pixels.begin() + ptrdiff_t(size_t(y) * canvas.width),
                   canvas.pixels.begin() + ptrdiff_t(size_t(y + 1) * canvas.width));
    }
    // The zlib header: deflate with a 32K window, and check bits that make 0x7801 a multiple of
    // 31.
    std::vector<uint8_t> z = {0x78, 0x01};
    // Adler-32 of the uncompressed rows, modulo 65521. zlib stores it after the blocks.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
    // at == 0 lets an empty stream still get one final empty block, and the break below ends that
    // case.
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        // The block's header byte sets BFINAL on the last block, and its type bits 00 mean stored.
        z.push_back(at + n >= raw.size() ? 1 : 0);
        // LEN is little-endian, followed by NLEN, its ones' complement. For example, 300 × 400
        // pixels give 120400 raw bytes, sent as blocks of 65535 and 54865.
        z.push_back(uint8_t(n)), z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n)), z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + n));
        if (raw.empty()) break;
    }
    // b goes in the high half, and the whole value is written big-endian.
    be32(z, b << 16 | a);
    png.chunk("IDAT", z);
    png.chunk("IEND", {});
    return std::ferror(f) == 0;
}

void draw(Canvas& canvas, const GrayImage* grey, const CarefulTrace& trace) {
    // Greys are scaled into 0..239, so the mark colours at 250..254 never occur in the picture.
    // This assumes the canvas has the image's size.
    for (size_t i = 0; i < canvas.pixels.size(); ++i)
        canvas.pixels[i] = uint8_t(grey->pixels[i] * 239 / 255);
    // The scale is floored at 0.5, so sizes drawn from it stay visible on tiny scales.
    const double s = std::max(0.5f, trace.scale);
    for (const CarefulTrace::Mark& m : trace.marks)
        if (!m.used) canvas.cross(m.x, m.y, std::max(2.0, std::sqrt(m.count / M_PI) + 1), kRed);
    // The path is drawn before the rings, so the rings lie over it.
    for (size_t i = 1; i < trace.path.size(); ++i)
        canvas.line(trace.path[i - 1].x, trace.path[i - 1].y, trace.path[i].x, trace.path[i].y,
                    kPath);
    for (size_t i = 0; i < trace.path.size(); ++i) {
        const CarefulTrace::Step& step = trace.path[i];
        // The first step takes the start size, a bit above 1 the marker size, and otherwise the
        // size for 1 or 0. Only missing marks use this size.
        const double size = i == 0            ? QV_START_SIZE
                            : step.bit > 1 ? QV_MARKER_SIZE
                            : step.bit     ? QV_ONE_SIZE
                                           : QV_ZERO_SIZE;
        const uint8_t colour = step.bit > 1 ? kStart : step.bit ? kOne : kZero;
        if (step.mark < 0) {
            canvas.ring(step.x, step.y, size * s * 0.6, kRed);  // expected here, nothing found
            continue;
        }
        const CarefulTrace::Mark& m = trace.marks[size_t(step.mark)];
        // The ring lies just outside the disc with the mark's area. It is two pixels thick at 2 or
        // more pixels per unit.
        canvas.ring(m.x, m.y, std::sqrt(m.count / M_PI) + 2, colour, s >= 2 ? 2 : 1);
    }
    if (trace.lost) {
        canvas.ring(trace.lost_x, trace.lost_y, 14 * s, kRed, 2);
        canvas.cross(trace.lost_x, trace.lost_y, 4 * s, kRed);
    }
}
}  // namespace

namespace {
// Reads the picture as dot_decode reads it, with the careful reading's trace for the drawing,
// and draws it into out.
int32_t explain_grey(GrayImage* imported, const char* out, DotReport& r) {
    // Gray owns the import from here, null included, so it is freed on every return.
    Gray grey(imported);
    if (!grey) {
        r.outcome = DOT_FAIL_PICTURE;
        return 0;
    }
    std::vector<uint8_t> bytes;
    CarefulTrace trace;
    // The bytes are discarded; only the report and the trace are wanted.
    read_picture(grey.get(), bytes, r, &trace);
    Canvas canvas{grey->width, grey->height, {}};
    // The canvas has the grey image's size, so draw can copy it index for index.
    canvas.pixels.resize(size_t(grey->width) * grey->height);
    draw(canvas, grey.get(), trace);
    // Drawn again over an earlier one, as a compiler replaces its output, but only whole.
    const PlatformWrite written = platform_write_whole(out, true, put_png, &canvas);
    // A write that does not finish is passed on as the QV_PLOT_* value that
    // platform_write_plot_result gives.
    return written == PLATFORM_WRITE_DONE ? 1 : platform_write_plot_result(written);
}
}  // namespace

int32_t dot_explain(const char* path, const char* out, DotReport* report) noexcept {
    DotReport ignored;
    // A null report is served by a local one, so the code below never tests for it. The report is
    // reset before the argument checks, so a caller's report never keeps an earlier reading.
    DotReport& r = report ? *report : ignored;
    r = fresh_report();
    if (!path || !out) return 0;
    try {
        std::vector<uint8_t> bytes;
        GrayImage* grey = nullptr;
        // The import runs only when the bytes were read. Otherwise grey stays null, and
        // explain_grey reports DOT_FAIL_PICTURE.
        if (picture_bytes(path, bytes, r.picture)) grey = picture_import(path, bytes, r.picture);
        // Swapping with an empty vector frees the file's bytes before the reading and drawing.
        std::vector<uint8_t>().swap(bytes);
        return explain_grey(grey, out, r);
    } catch (...) {
        return 0;
    }
}

int32_t dot_explain_picture(PictureFile* file, uint32_t index, const char* out,
                            DotReport* report) noexcept {
    DotReport ignored;
    DotReport& r = report ? *report : ignored;
    r = fresh_report();
    if (!file || !out) return 0;
    try {
        // picture_import_at fills r.picture; the rest is shared with dot_explain through
        // explain_grey.
        return explain_grey(picture_import_at(file, index, &r.picture), out, r);
    } catch (...) {
        return 0;
    }
}
