// The PDF plug-ins' own parts (paper, page plan, label, digest, drawing) and both modules as the
// host loads them. The pages and pictures through Ghostscript, LaTeX and the reader: the
// peer scripts beside this file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf_cairo.h"
#include "platform.h"
#include "quorvel_version.h"
#include "sha256.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;

// A chain whose dots carry bytes as the encoder lays them out (positions do not matter here):
// start dot, marker, then a dot a bit, low bit first; returns its newest dot.
const Dot* chain_of(const std::vector<uint8_t>& bytes, std::vector<Dot>& dots) {
    dots.assign(2 + 8 * bytes.size(), Dot{});
    dots[0].size = QV_START_SIZE;
    dots[1].size = QV_MARKER_SIZE;
    for (size_t bit = 0; bit < 8 * bytes.size(); ++bit)
        dots[2 + bit].size = (bytes[bit / 8] >> (bit % 8)) & 1 ? QV_ONE_SIZE : QV_ZERO_SIZE;
    for (size_t i = 1; i < dots.size(); ++i) dots[i].link = &dots[i - 1];
    return &dots.back();
}

// The payload of name and data: marker, checksum, body length low byte first, body.
std::vector<uint8_t> payload_of(const std::string& name, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> body(name.begin(), name.end());
    body.push_back(0);
    body.insert(body.end(), data.begin(), data.end());
    const auto length = uint16_t(body.size());
    uint32_t sum = (length & 0xFF) + (length >> 8);
    for (uint8_t b : body) sum += b;
    body.insert(body.begin(), {0x0A, uint8_t(sum), uint8_t(length), uint8_t(length >> 8)});
    return body;
}

TEST(PdfChainContents, TheLabelComesFromTheDots) {
    const std::vector<uint8_t> data = qvtest::counter_digest_stream(3000);
    std::vector<Dot> dots;
    PdfContents contents;
    ASSERT_TRUE(pdf_chain_contents(chain_of(payload_of("keys/id_ed25519", data), dots), contents));
    EXPECT_TRUE(contents.known);
    EXPECT_EQ(contents.name, "keys/id_ed25519");
    EXPECT_EQ(contents.size, data.size());
    EXPECT_EQ(contents.digest, qvtest::sha256(data.data(), data.size()));

    // Dots that are no whole payload leave the size and digest unknown.
    std::vector<uint8_t> flipped = payload_of("a", {1, 2, 3});
    flipped.back() ^= 1;  // the checksum no longer holds
    std::vector<uint8_t> cut = payload_of("a", {1, 2, 3});
    cut.pop_back();
    const std::vector<std::vector<uint8_t>> refused = {flipped, cut, {0x0B, 0, 0, 0}, {}};
    for (const auto& bytes : refused) {
        EXPECT_FALSE(pdf_chain_contents(chain_of(bytes, dots), contents)) << bytes.size();
        EXPECT_FALSE(contents.known);
    }
    chain_of(payload_of("a", {1}), dots);
    dots[5].size = QV_START_SIZE;  // a dot that is no bit
    EXPECT_FALSE(pdf_chain_contents(&dots.back(), contents));
    dots.pop_back();  // bits that are no whole byte
    dots[5].size = QV_ONE_SIZE;
    EXPECT_FALSE(pdf_chain_contents(&dots.back(), contents));
}

TEST(PdfPaper, EnvironmentFirstThenLocale) {
    const struct {
        const char* papersize;
        uint32_t locale_width;
        const char* locale_name;
        const char* paper;
    } cases[] = {
        {nullptr, 0, nullptr, "A4"},
        {nullptr, 210, nullptr, "A4"},
        {nullptr, 216, nullptr, "Letter"},
        {"letter", 210, nullptr, "Letter"},
        {"LETTER", 0, nullptr, "Letter"},
        {"a4", 216, nullptr, "A4"},
        {"A4", 216, nullptr, "A4"},
        {"a5", 216, nullptr, "Letter"},
        {"", 0, nullptr, "A4"},
        {"legal", 210, nullptr, "A4"},  // a paper the page is not made for: the locale decides
        // A locale that is not generated gives no width: its name's territory decides.
        {nullptr, 0, "en_US.UTF-8", "Letter"},
        {nullptr, 0, "en_CA", "Letter"},
        {nullptr, 0, "fr_CA.UTF-8", "Letter"},
        {nullptr, 0, "es_MX.utf8", "Letter"},
        {nullptr, 0, "fil_PH", "Letter"},
        {nullptr, 0, "es_CL.UTF-8@latin", "Letter"},
        {nullptr, 0, "en_GB.UTF-8", "A4"},
        {nullptr, 0, "ja_JP.UTF-8", "A4"},
        {nullptr, 0, "es_ES.UTF-8", "A4"},
        {nullptr, 0, "en_USA", "A4"},  // no territory of two letters
        {nullptr, 0, "US", "A4"},
        {nullptr, 0, "C.UTF-8", "A4"},
        {nullptr, 0, "", "A4"},
        {nullptr, 210, "en_US.UTF-8", "A4"},  // a generated locale's own paper comes first
        {"a4", 0, "en_US.UTF-8", "A4"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(pdf_choose_paper(c.papersize, c.locale_width, c.locale_name).name, c.paper)
            << (c.papersize ? c.papersize : "(unset)") << ' ' << c.locale_width << ' '
            << (c.locale_name ? c.locale_name : "(unset)");
}

TEST(PdfPage, PlanFromPaperAndChain) {
    const double at300 = 25.4 / 300, largest = 173.397;  // 4096 pixels at 600 dpi
    const struct {
        const PdfPaper* paper;
        uint32_t w, h;
        double unit_mm;
        uint32_t dpi;
    } cases[] = {
        {&kPdfA4, 19, 19, 0.254, 300},              // one start dot: 1/100 inch at most
        {&kPdfA4, 452, 452, 0.254, 300},            // a 37-byte file
        {&kPdfA4, 2048, 100, largest / 2048, 300},  // just fills the dots' box at 300 dpi
        {&kPdfA4, 2049, 100, largest / 2049, 301},
        {&kPdfA4, 3883, 3876, largest / 3883, 569},  // a 3000-byte file
        {&kPdfLetter, 3883, 3876, largest / 3883, 569},
        {&kPdfA4, 4096, 4096, largest / 4096, 600},
        // Both papers leave more than the dots' largest box, across and above the label.
        {&kPdfA4, 100, 2500, largest / 2500, 367},
        {&kPdfLetter, 100, 2500, largest / 2500, 367},
    };
    for (const auto& c : cases) {
        const PdfBox box{0, 0, int32_t(c.w) - 1, int32_t(c.h) - 1, c.w, c.h};
        const PdfPagePlan plan = pdf_plan_page(*c.paper, box);
        SCOPED_TRACE(std::string(c.paper->name) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        EXPECT_NEAR(plan.unit_mm, c.unit_mm, 1e-4);
        EXPECT_EQ(plan.scan_dpi, c.dpi);
        EXPECT_EQ(plan.scan_dpi == 300, plan.unit_mm >= at300 - 1e-12);
        // Centred across, inside the margins, the label under the dots and on the page.
        EXPECT_NEAR(plan.left_mm * 2 + c.w * plan.unit_mm, c.paper->width_mm, 1e-9);
        EXPECT_GE(plan.left_mm, 15 - 1e-9);
        EXPECT_GE(plan.top_mm, 15 - 1e-9);
        EXPECT_NEAR(plan.label_top_mm, plan.top_mm + c.h * plan.unit_mm + 8, 1e-9);
        EXPECT_LE(plan.label_top_mm + 5 * 12 / (72 / 25.4), c.paper->height_mm - 15 + 1e-9);
        // The foot's four lines end on the bottom margin, clear of the label's last line.
        EXPECT_NEAR(plan.foot_top_mm + 4 * 12 / (72 / 25.4), c.paper->height_mm - 15, 1e-9);
        EXPECT_LE(plan.label_top_mm + 5 * 12 / (72 / 25.4), plan.foot_top_mm);
        EXPECT_LE(std::max(c.w, c.h) * plan.unit_mm, largest + 1e-3);
    }
}

TEST(PdfPage, BoxFromBoundSlots) {
    // Only the low 16 bits count, as signed values; a span of all 65536 values is not 0.
    const PdfBox box = pdf_box(int32_t(0xABCDFFF7), -9, 0x7FFF0009, 9);
    EXPECT_EQ(box.minx, -9);
    EXPECT_EQ(box.maxx, 9);
    EXPECT_EQ(box.w, 19u);
    EXPECT_EQ(box.h, 19u);
    EXPECT_EQ(pdf_box(0, 0, -1, 0).w, 65536u);
}

TEST(PdfPage, LabelLines) {
    const PdfBox small{-226, -226, 225, 225, 452, 452};
    const PdfBox large{0, 0, 3882, 3875, 3883, 3876};
    const std::string digest(64, 'a');

    const auto fits = pdf_label("notes.txt", true, 37, "d32ed4bf2d79be32" + std::string(48, '0'),
                                "2026-12-12", kPdfA4, small, pdf_plan_page(kPdfA4, small));
    EXPECT_EQ(fits, (std::vector<std::string>{
                        "notes.txt",
                        "37 bytes, SHA-256 d32ed4bf2d79be32, 2026-12-12",
                        "Dot unit 0.2540 mm; the dots span 114.8 x 114.8 mm (452 x 452 units)",
                        "Scan at 300 dpi or more, grey, then: quorvel scan.png",
                    }));
    const auto big = pdf_label("big.bin", false, 0, "", "2026-12-12", kPdfLetter, large,
                               pdf_plan_page(kPdfLetter, large));
    EXPECT_EQ(big, (std::vector<std::string>{
                       "big.bin",
                       "size and SHA-256 unknown (the dots carry no payload), 2026-12-12",
                       "Dot unit 0.0447 mm; the dots span 173.4 x 173.1 mm (3883 x 3876 units)",
                       "Too large for one pixel per dot unit at 300 dpi on Letter; crop the "
                       "scan to the dots if it is over 4096 pixels a side",
                       "Scan at 569 dpi or more, grey, then: quorvel scan.png",
                   }));
    EXPECT_EQ(big.size(), size_t(kPdfLabelLinesMax));
    // The foot: the version, then the bits, the start and the payload's layout, by hand.
    EXPECT_EQ(pdf_foot(),
              (std::vector<std::string>{
                  "Written by Quorvel " QUORVEL_VERSION ". To read the dots without it:",
                  "start at the largest dot (the one nearest it is a marker), step to the nearest "
                  "unread dot;",
                  "each further dot is a bit: big 1, small 0, eight to a byte, low bit first;",
                  "bytes: 0x0A, sum of all later bytes mod 256, length of the rest (2 bytes, low "
                  "first), name, 0, contents.",
              }));
    EXPECT_EQ(pdf_foot().size(), size_t(kPdfFootLines));
}

// The label and the foot as Pango sets them: a name in any script finds a face with its letters,
// the other lines fit across either paper whole, no wider than the dots' largest box (so that
// a scan cropped to the dots needs no more width), and only a name too long for the page is
// shortened.
TEST(PdfPage, LabelDrawnInFacesThatHaveItsLetters) {
    const PdfBox large{0, 0, 3882, 3875, 3883, 3876};
    const struct {
        std::string name;
        int shortened;
    } cases[] = {
        {"notes.txt", 0},
        {"秘密鍵のメモ.txt", 0},
        {"Ключ κλειδί مفتاح.txt", 0},
        {std::string(200, 'n') + ".txt", 1},
    };
    for (const PdfPaper* paper : {&kPdfA4, &kPdfLetter}) {
        const PdfPagePlan plan = pdf_plan_page(*paper, large);
        const double width_pt = paper->width_mm * kPdfPointsPerMm;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(paper->name) + " " + c.name);
            const auto lines = pdf_label(c.name, false, 0, "", "2026-12-12", *paper, large, plan);
            cairo_surface_t* surface =
                cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
            cairo_t* cr = cairo_create(surface);
            PdfCanvas canvas{cr};
            const PdfLabelDrawn drawn = pdf_draw_label(&canvas, lines, width_pt, 0);
            const PdfLabelDrawn foot = pdf_draw_label(&canvas, pdf_foot(), width_pt, 600);
            EXPECT_EQ(foot.unknown + foot.shortened, 0);
            EXPECT_LE(foot.widest_pt, 173.4 * kPdfPointsPerMm);
            EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
            EXPECT_EQ(drawn.unknown, 0) << "letters without a face print as empty boxes";
            EXPECT_EQ(drawn.shortened, c.shortened);
            EXPECT_GT(drawn.widest_pt, 100.0);
            EXPECT_LE(drawn.widest_pt, width_pt - 2 * 6 * kPdfPointsPerMm);
        }
    }
}

TEST(PdfPage, DisplayName) {
    const struct {
        const char* path;
        const char* shown;
    } cases[] = {
        {"notes.txt", "notes.txt"},
        {"/home/a/keys/id.pem", "id.pem"},
        {"dir\\win.txt", "win.txt"},
        {"メモ.txt", "メモ.txt"},  // whole UTF-8 sequences stay
        // Marks that print as filled discs, which could pass for a start dot.
        {"メモ・鍵•x\u25CF.txt", "メモ?鍵?x?.txt"},
        {"a\xff"
         "b\xc3",
         "a?b?"},                   // stray bytes and a cut sequence
        {"tab\there", "tab?here"},  // control characters
        {"dir/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf_display_name(c.path), c.shown) << c.path;
}

TEST(PdfPage, NameWithExtensionFitsOrIsRefused) {
    char name[QV_PATH_MAX] = "untouched";
    const std::string fits(1019, 'p'), over(1020, 'p');
    EXPECT_TRUE(pdf_name(fits.c_str(), ".pdf", name));
    EXPECT_EQ(std::string(name), fits + ".pdf");
    std::strcpy(name, "untouched");
    EXPECT_FALSE(pdf_name(over.c_str(), ".pdf", name));
    EXPECT_STREQ(name, "untouched");
}

// The drawing itself on a raster at 10 pixels per unit: an "L" of three dots with no
// symmetry shows a flipped axis or a box off by half a unit.
TEST(PdfDraw, CirclesLandWhereTheUnitsSay) {
    const Dot foot = {4, 0, 1, nullptr};
    const Dot corner = {0, 0, 1, const_cast<Dot*>(&foot)};
    const Dot top = {0, 6, 1, const_cast<Dot*>(&corner)};
    const PdfBox box = pdf_box(-1, -1, 5, 7);  // 7 by 9 units
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 70, 90);
    cairo_t* cr = cairo_create(surface);
    PdfCanvas canvas{cr};
    pdf_draw_chain(&canvas, &top, box, 10.0, 0, 0);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const uint8_t* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto ink = [&](int x, int y) { return pixels[y * stride + x]; };
    // Unit (x, y) has its centre at pixel column (x + 1) * 10 + 5, row (7 - y) * 10 + 5.
    EXPECT_EQ(ink(15, 75), 255);  // corner (0, 0): bottom left
    EXPECT_EQ(ink(55, 75), 255);  // foot (4, 0): bottom right
    EXPECT_EQ(ink(15, 15), 255);  // top (0, 6): top left
    EXPECT_EQ(ink(55, 15), 0);    // nothing at (4, 6)
    EXPECT_EQ(ink(35, 75), 0);    // between corner and foot
    // Radius 1 unit = 10 pixels. Centres fall on pixel corners: the pixel 8 to 9 pixels out
    // is ink, the one 10 to 11 out is paper.
    EXPECT_EQ(ink(15 + 8, 75), 255);
    EXPECT_EQ(ink(15 + 10, 75), 0);
    EXPECT_EQ(ink(15, 75 - 9), 255);
    EXPECT_EQ(ink(15, 75 - 11), 0);
    cairo_surface_destroy(surface);
}

// Both modules as the host loads them.
class Module {
   protected:
    void load(const char* file) {
        library_ = platform_load((qvtest::bin_dir() + "/" + file).c_str());
        ASSERT_NE(library_, nullptr);
        info_ = reinterpret_cast<QvInfoFn>(platform_symbol(library_, "qvinfo"));
        plot_ = reinterpret_cast<QvPlotFn>(platform_symbol(library_, "qvplot"));
        ASSERT_TRUE(info_ && plot_);
    }
    ~Module() { platform_unload(library_); }
    std::string description() {
        char buffer[QV_PATH_MAX] = {};
        EXPECT_EQ(info_(buffer, QV_PATH_MAX - 1), 1);
        return buffer;
    }

    void* library_ = nullptr;
    QvInfoFn info_ = nullptr;
    QvPlotFn plot_ = nullptr;
    qvtest::TempDir dir_;
};

class PdfModule : public ::testing::TestWithParam<const char*>, public Module {
   protected:
    void SetUp() override { load(GetParam()); }
};

TEST_P(PdfModule, DescriptionKeepsTheOtherPrefixes) {
    const std::string text = description();
    // "PDF" chooses the page alone: the picture must never be what "-write PDF" falls to.
    EXPECT_EQ(text.rfind("PDF ", 0) == 0, std::string(GetParam()) == "qvpdfpage.qvp") << text;
    // "Windows" and "LaTeX" keep choosing the bitmap and the tpic picture.
    EXPECT_NE(text.rfind("Windows", 0), 0u);
    EXPECT_NE(text.rfind("LaTeX", 0), 0u);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(info_(buffer, 5), 1);
    EXPECT_EQ(std::string(buffer, 6), text.substr(0, 5) + "#");
}

TEST_P(PdfModule, RefusesWithoutTouchingThePath) {
    const Dot start = {0, 0, 9, nullptr};
    char path[QV_PATH_MAX] = "never";
    EXPECT_EQ(plot_(nullptr, -9, -9, 9, 9, path), 0);
    EXPECT_EQ(plot_(&start, -9, -9, 9, 9, nullptr), 0);
    EXPECT_STREQ(path, "never");
    // A path that could not take the extension: refused before any dialog or file.
    const std::string longPath = dir_ / std::string(1020 - (dir_.path().string().size() + 1), 'p');
    std::strcpy(path, longPath.c_str());
    EXPECT_EQ(plot_(&start, -9, -9, 9, 9, path), 0);
    EXPECT_EQ(std::string(path), longPath);
    EXPECT_TRUE(fs::is_empty(dir_.path()));
}

INSTANTIATE_TEST_SUITE_P(Both, PdfModule, ::testing::Values("qvpdfpage.qvp", "qvpdfpic.qvp"));

class PdfPageModule : public ::testing::Test, public Module {
   protected:
    void SetUp() override { load("qvpdfpage.qvp"); }
};

TEST_F(PdfPageModule, PageOfTheChosenPaperAndPathExtended) {
    const Dot start = {0, 0, 9, nullptr};
    qvtest::write_file(dir_ / "notes.txt", {'h', 'i', '\n'});
    const struct {
        const char* papersize;
        const char* media_box;
    } cases[] = {{"a4", "/MediaBox [ 0 0 595.275591 841.889764 ]"},
                 {"letter", "/MediaBox [ 0 0 612 792 ]"}};
    for (const auto& c : cases) {
        setenv("PAPERSIZE", c.papersize, 1);
        char path[QV_PATH_MAX];
        std::strcpy(path, (dir_ / "notes.txt").c_str());
        EXPECT_EQ(plot_(&start, -9, -9, 9, 9, path), 1);
        EXPECT_EQ(std::string(path), dir_ / "notes.txt.pdf");
        const std::vector<uint8_t> bytes = qvtest::read_file(path);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text.rfind("%PDF-", 0), 0u);
        EXPECT_NE(text.find(c.media_box), std::string::npos) << c.papersize;
        EXPECT_NE(text.find("%%EOF"), std::string::npos);  // written to its end
    }
    unsetenv("PAPERSIZE");
}

TEST_F(PdfPageModule, NoPageForAChainTheReaderCannotTake) {
    // 4096 units across at most, as the bitmap: more would not read back from any scan.
    const Dot point = {0, 0, 0, nullptr};
    const struct {
        int32_t maxx, maxy, result;
    } cases[] = {{4095, 0, 1}, {4096, 0, 0}, {0, 4095, 1}, {0, 4096, 0}};
    for (const auto& c : cases) {
        char path[QV_PATH_MAX];
        std::strcpy(path, (dir_ / "wide").c_str());
        EXPECT_EQ(plot_(&point, 0, 0, c.maxx, c.maxy, path), c.result) << c.maxx << ' ' << c.maxy;
        EXPECT_EQ(fs::exists(dir_ / "wide.pdf"), c.result == 1);
        fs::remove(dir_ / "wide.pdf");
    }
}

TEST_F(PdfPageModule, FailedWritesSayWhy) {
    const Dot start = {0, 0, 9, nullptr};
    char path[QV_PATH_MAX];
    // No folder to write into.
    std::strcpy(path, (dir_ / "missing/notes").c_str());
    EXPECT_EQ(plot_(&start, -9, -9, 9, 9, path), QV_PLOT_CANNOT_CREATE);
    EXPECT_EQ(std::string(path), dir_ / "missing/notes.pdf");
    // A link is never written through, not even to a device that takes every byte.
    fs::create_symlink("/dev/null", dir_ / "null.pdf");
    std::strcpy(path, (dir_ / "null").c_str());
    EXPECT_EQ(plot_(&start, -9, -9, 9, 9, path), QV_PLOT_LINK);
    EXPECT_EQ(std::string(path), dir_ / "null.pdf");
    EXPECT_TRUE(fs::is_symlink(dir_ / "null.pdf"));
}
}  // namespace
