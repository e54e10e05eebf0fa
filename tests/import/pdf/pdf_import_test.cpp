// pdf.spi: a drawn page rendered at the resolution it chooses, turned pages, pages too large for
// that resolution, and files it must refuse.
#include <algorithm>
#include <cstdio>
#include <string>

#include "spi_support.h"

namespace {
using namespace spitest;

// A one-page PDF (or two) of the given size in points whose page draws `content`, with a
// correct cross-reference table.
std::vector<uint8_t> pdf_file(double width, double height, const std::string& content,
                              int rotate = 0, int pages = 1) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        const int page = 3 + 2 * i;
        kids += std::to_string(page) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) +
                          " " + std::to_string(height) + "] /Rotate " + std::to_string(rotate) +
                          " /Contents " + std::to_string(page + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t at : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::vector<uint8_t>(out.begin(), out.end());
}

// A black square of 18 points a side in the page's bottom left corner, 9 points in.
const std::string kSquare = "0 g 9 9 18 18 re f";

TEST(PdfImport, IdentityAndHeaders) {
    check_identity("pdf");
}

TEST(PdfImport, PagesAreRenderedInGrey) {
    struct Case {
        const char* name;
        double width, height;  // points
        int rotate;
        int expected_width, expected_height;
        int square_x, square_y;  // a pixel inside the square, from the top left
    } cases[] = {
        // 600 dpi: 1 by 1.5 inches, 9 points in from the bottom left is 75 pixels.
        {"upright", 72, 108, 0, 600, 900, 100, 800},
        // Turned a quarter clockwise: the bottom left corner comes to the top left.
        {"turned", 72, 108, 90, 900, 600, 100, 100},
        // 200 by 100 inches: 16384 pixels a side allow 81.9 dpi, 2^26 pixels 57.9 dpi.
        {"too large for 600 dpi", 14400, 7200, 0, 11585, 5792, 10, 5782},
    };
    qvtest::TempDir dir;
    Plugin plugin("pdf.spi");
    for (const Case& c : cases) {
        Picture got;
        ASSERT_EQ(decode_bytes(plugin, dir, pdf_file(c.width, c.height, kSquare, c.rotate), got),
                  SUSIE_OK)
            << c.name;
        EXPECT_EQ(got.bits, 8) << c.name;
        ASSERT_EQ(got.width, c.expected_width) << c.name;
        ASSERT_EQ(got.height, c.expected_height) << c.name;
        EXPECT_EQ(grey_of(got, c.square_x, c.square_y), 0) << c.name;
        EXPECT_EQ(grey_of(got, got.width / 2, got.height / 2), 255) << c.name;
        EXPECT_EQ(grey_of(got, got.width - 1, 0), 255) << c.name;
    }
}

// A scanner's PDF of one page: the grey picture, uncompressed, covering a page of the given
// size in points.
std::vector<uint8_t> scan_file(const Picture& scan, double width, double height) {
    std::string pixels;
    for (int y = 0; y < scan.height; ++y)
        for (int x = 0; x < scan.width; ++x) pixels += char(grey_of(scan, x, y));
    const std::string w = std::to_string(width), h = std::to_string(height);
    const std::string content = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
            "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(scan.width) + " /Height " +
            std::to_string(scan.height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
            std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
    };
    std::string out = "%PDF-1.4\n", xref = "xref\n0 6\n0000000000 65535 f \n";
    for (size_t i = 0; i < 5; ++i) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
        xref += line;
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    out += xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(out.size()) +
           "\n%%EOF\n";
    return std::vector<uint8_t>(out.begin(), out.end());
}

// A page that is one scanned picture comes through at the picture's own resolution, with its
// own pixel count; a picture in other proportions than its page is no scan of it, and the page
// is rendered at 600 dpi.
TEST(PdfImport, ScannedPageComesThroughAtItsOwnResolution) {
    const Picture at300 = reference(true, 10), at200 = reference(true, 7);
    struct Case {
        const char* name;
        const Picture& scan;
        double width, height;  // the page, in points
        int expected_width, expected_height;
    } cases[] = {
        {"300 dpi", at300, 60 * 72 / 300.0, 80 * 72 / 300.0, 60, 80},
        {"360 dpi", at300, 12, 16, 60, 80},
        {"200 dpi", at200, 42 * 72 / 200.0, 56 * 72 / 200.0, 42, 56},
        {"a square page", at300, 72, 72, 600, 600},
    };
    qvtest::TempDir dir;
    Plugin plugin("pdf.spi");
    for (const Case& c : cases) {
        Picture got;
        ASSERT_EQ(decode_bytes(plugin, dir, scan_file(c.scan, c.width, c.height), got), SUSIE_OK)
            << c.name;
        ASSERT_EQ(got.width, c.expected_width) << c.name;
        ASSERT_EQ(got.height, c.expected_height) << c.name;
        if (got.width != c.scan.width) continue;
        // poppler blends a picture's pixels by a fraction of a pixel below a fourfold scale:
        // each pixel lies within the greys of its picture pixel's neighbours.
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x) {
                int low = 255, high = 0;
                for (int v = std::max(y - 1, 0); v <= std::min(y + 1, got.height - 1); ++v)
                    for (int u = std::max(x - 1, 0); u <= std::min(x + 1, got.width - 1); ++u)
                        low = std::min<int>(low, grey_of(c.scan, u, v)),
                        high = std::max<int>(high, grey_of(c.scan, u, v));
                ASSERT_GE(grey_of(got, x, y), low) << c.name << " " << x << "," << y;
                ASSERT_LE(grey_of(got, x, y), high) << c.name << " " << x << "," << y;
            }
    }
}

// Every page is a picture of its own, by its number; past the last there is none.
TEST(PdfImport, EveryPageByItsNumber) {
    Plugin plugin("pdf.spi");
    ASSERT_TRUE(plugin.count && plugin.picture_at);
    const std::vector<uint8_t> two = pdf_file(72, 108, kSquare, 0, 2);
    EXPECT_EQ(plugin.count(reinterpret_cast<const char*>(two.data()), int32_t(two.size()),
                           SUSIE_INPUT_MEMORY),
              2);
    Picture first, second;
    ASSERT_EQ(plugin.decode_at(two, 0, first), SUSIE_OK);
    ASSERT_EQ(plugin.decode_at(two, 1, second), SUSIE_OK);
    EXPECT_EQ(difference(first, second), 0);
    EXPECT_EQ(second.width, 600);
    Picture none;
    EXPECT_EQ(plugin.decode_at(two, 2, none), SUSIE_BAD_DATA);
    EXPECT_EQ(plugin.decode_at(two, -1, none), SUSIE_BAD_DATA);
    const std::string text = "%PDF-1.4\nnothing here\n";
    EXPECT_EQ(plugin.count(text.data(), int32_t(text.size()), SUSIE_INPUT_MEMORY), 0);
}

TEST(PdfImport, RefusesWhatItCannotRead) {
    const std::vector<uint8_t> good = pdf_file(72, 108, kSquare);
    std::vector<uint8_t> cut(good.begin(), good.begin() + 20);
    const std::string text = "%PDF-1.4\nnothing here\n";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"cut short", cut},
        {"no objects", std::vector<uint8_t>(text.begin(), text.end())},
        {"no pages", pdf_file(72, 108, kSquare, 0, 0)},
    };
    qvtest::TempDir dir;
    Plugin plugin("pdf.spi");
    for (const Case& c : cases) {
        Picture got;
        EXPECT_NE(decode_bytes(plugin, dir, c.bytes, got), SUSIE_OK) << c.name;
    }
}

TEST(PdfImport, SurvivesDamagedFiles) {
    // A damaged page box is replaced by poppler's default page, rendered whole: few copies.
    survive_damage("pdf.spi", pdf_file(72, 72, kSquare), 60);
}

}  // namespace
