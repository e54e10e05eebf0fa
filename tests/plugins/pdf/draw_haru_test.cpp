// libharu's drawing, as the Windows builds have it: the label's text in WinAnsi and Helvetica,
// and both plug-ins run by the console program, whose pages must be well-formed PDF with the
// paper's size and a label that carries the file's name, size and digest. On Linux the
// rendering and reading back of these pages: haru_peer.sh beside this file.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf_haru.h"
#include "run_program.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;

TEST(PdfWinAnsi, WhatTheStandardFontsShow) {
    const struct {
        const char* utf8;
        const char* shown;
        int unknown;
    } cases[] = {
        {"notes.txt", "notes.txt", 0},
        {"caf\u00E9 \u00A3\u00FF", "caf\xE9 \xA3\xFF", 0},  // Latin-1 as it stands
        // WinAnsi's marks at 0x80 to 0x9F, first and last.
        {"\u20AC \u201Cq\u201D \u2013 \u0178", "\x80 \x93q\x94 \x96 \x9F", 0},
        {"\u79D8\u5BC6.txt", "??.txt", 2},  // no Japanese in Helvetica
        {"\U0001F600!", "?!", 1},           // four bytes, one character
        {"\u0081\u0100", "??", 2},          // a C1 control; past Latin-1
        {"tab\there\x7F", "tab?here?", 2},  // control characters
        {"a\xFF"
         "b\xC3",
         "a?b?", 2},  // stray bytes, a cut sequence
        {"\xE3\x81", "??", 2},
    };
    for (const auto& c : cases) {
        int unknown = 0;
        EXPECT_EQ(pdf_winansi(c.utf8, unknown), c.shown) << c.utf8;
        EXPECT_EQ(unknown, c.unknown) << c.utf8;
    }
}

TEST(PdfHaruPage, SidesLibharuMakes) {
    // 3 to 14,400 points a side; the picture plug-in writes nothing outside them.
    const struct {
        double width, height;
        bool ok;
    } cases[] = {{3, 3, true},          {14400, 14400, true}, {2.99, 100, false},
                 {100, 2.99, false},    {14400.5, 10, false}, {10, 14400.5, false},
                 {595.28, 841.89, true}};
    for (const auto& c : cases)
        EXPECT_EQ(pdf_page_size_ok(c.width, c.height), c.ok) << c.width << " x " << c.height;
}

// The label and the foot as Helvetica sets them on either paper: the foot and every line but a
// long name fit whole, no wider than the dots' largest box, and a name too long for the page
// is shortened in its middle within the printers' edges.
TEST(PdfHaruLabel, FitsAcrossThePaper) {
    const PdfBox large{0, 0, 3882, 3875, 3883, 3876};
    const struct {
        std::string name;
        int unknown, shortened;
    } cases[] = {
        {"notes.txt", 0, 0},
        {"\u79D8\u5BC6\u9375\u306E\u30E1\u30E2.txt", 6, 0},
        {std::string(200, 'n') + ".txt", 0, 1},
    };
    for (const PdfPaper* paper : {&kPdfA4, &kPdfLetter}) {
        const PdfPagePlan plan = pdf_plan_page(*paper, large);
        const double width_pt = paper->width_mm * kPdfPointsPerMm;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(paper->name) + " " + c.name);
            HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
            ASSERT_NE(pdf, nullptr);
            PdfCanvas canvas{pdf, HPDF_AddPage(pdf), nullptr, paper->height_mm * kPdfPointsPerMm,
                             false};
            const auto lines = pdf_label(c.name, false, 0, "", "2026-12-12", *paper, large, plan);
            const PdfLabelDrawn drawn = pdf_draw_label(&canvas, lines, width_pt, 100);
            const PdfLabelDrawn foot = pdf_draw_label(&canvas, pdf_foot(), width_pt, 600);
            EXPECT_EQ(HPDF_GetError(pdf), HPDF_OK);
            HPDF_Free(pdf);
            EXPECT_FALSE(canvas.failed);
            EXPECT_EQ(foot.unknown + foot.shortened, 0);
            EXPECT_LE(foot.widest_pt, 173.4 * kPdfPointsPerMm);
            EXPECT_EQ(drawn.unknown, c.unknown);
            EXPECT_EQ(drawn.shortened, c.shortened);
            EXPECT_GT(drawn.widest_pt, 100.0);
            EXPECT_LE(drawn.widest_pt, width_pt - 2 * 6 * kPdfPointsPerMm);
        }
    }
}

// Where the plug-ins and the console program that loads them stand: on Windows the programs'
// own folder; on Linux a folder of the tests' own, with a copy of the console program.
std::string haru_dir() {
#ifdef QV_HARU_DIR
    return QV_HARU_DIR;
#else
    return qvtest::bin_dir();
#endif
}

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Every stream of the document inflated and joined: libharu compresses the page's contents.
std::string inflated_streams(const std::string& pdf) {
    std::string all;
    for (size_t at = pdf.find(">>\nstream"); at != std::string::npos;
         at = pdf.find(">>\nstream", at + 1)) {
        // The keyword's line ends in CR LF or LF alone.
        const size_t begin = pdf.find('\n', at + 3) + 1, end = pdf.find("endstream", begin);
        if (end == std::string::npos) break;
        std::vector<uint8_t> out(1 << 20);
        uLongf length = out.size();
        if (uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(pdf.data() + begin),
                       uLong(end - begin)) == Z_OK)
            all.append(reinterpret_cast<const char*>(out.data()), length);
    }
    return all;
}

// The cross-reference table a reader starts from: startxref names its offset, and every object
// it lists stands at the offset it gives.
void expect_well_formed(const std::string& pdf) {
    EXPECT_EQ(pdf.rfind("%PDF-1.", 0), 0u);
    const size_t startxref = pdf.rfind("startxref");
    ASSERT_NE(startxref, std::string::npos);
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
    const size_t xref = std::strtoul(pdf.c_str() + startxref + 9, nullptr, 10);
    ASSERT_LT(xref, pdf.size());
    ASSERT_EQ(pdf.compare(xref, 4, "xref"), 0);
    unsigned first = 0, count = 0;
    ASSERT_EQ(std::sscanf(pdf.c_str() + xref + 4, "%u %u", &first, &count), 2);
    size_t row = pdf.find('\n', pdf.find('\n', xref) + 1) + 1;
    for (unsigned object = first; object < first + count; ++object, row += 20) {
        const unsigned long offset = std::strtoul(pdf.c_str() + row, nullptr, 10);
        if (pdf[row + 17] != 'n') continue;  // a free entry
        EXPECT_EQ(pdf.compare(offset, std::to_string(object).size() + 6,
                              std::to_string(object) + " 0 obj"),
                  0)
            << "object " << object << " at " << offset;
    }
}

class PdfHaruConsole : public ::testing::Test {
   protected:
    void SetUp() override {
        qvtest::write_file(dir_ / "notes.txt", {'h', 'i', '\n'});
        // The size windows ask on the terminal without a display: an empty line takes 4000.
        qvtest::unset_env("DISPLAY");
        qvtest::set_env("SOURCE_DATE_EPOCH", "1797120000");  // 2026-12-13
    }
    void TearDown() override {
        qvtest::unset_env("SOURCE_DATE_EPOCH");
        qvtest::unset_env("PAPERSIZE");
    }
    std::string write(const std::string& choice, const std::string& written) {
        const qvtest::Run run =
            qvtest::run_program(qvtest::program_path(haru_dir(), "quorvel"),
                                {"-q", "-write", choice, "notes.txt"}, dir_.path().string(), "\n");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "-> " + written + "\n");
        return text(qvtest::read_file(dir_ / written));
    }
    qvtest::TempDir dir_;
};

TEST_F(PdfHaruConsole, PageOfThePaperWithItsLabel) {
    const struct {
        const char* papersize;
        const char* media_box;
    } cases[] = {{"a4", "/MediaBox [ 0 0 595.27557 841.88977 ]"},
                 {"letter", "/MediaBox [ 0 0 612 792 ]"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.papersize);
        qvtest::set_env("PAPERSIZE", c.papersize);
        const std::string pdf = write("PDF", "notes.txt.pdf");
        expect_well_formed(pdf);
        EXPECT_NE(pdf.find(c.media_box), std::string::npos);
        EXPECT_NE(pdf.find("/BaseFont /Helvetica"), std::string::npos);
        EXPECT_NE(pdf.find("/Title (notes.txt)"), std::string::npos);
        // The name, and the size and digest the dots carry ("hi\n": SHA-256 98ea6e4f...).
        const std::string contents = inflated_streams(pdf);
        EXPECT_NE(contents.find("(notes.txt) Tj"), std::string::npos) << contents.substr(0, 400);
        EXPECT_NE(contents.find("(3 bytes, SHA-256 98ea6e4f216f2fb4, 2026-12-13) Tj"),
                  std::string::npos);
        EXPECT_NE(contents.find("(Scan at 300 dpi or more, grey, then: quorvel scan.png) Tj"),
                  std::string::npos);
    }
}

TEST_F(PdfHaruConsole, PictureOfTheSizeAsked) {
    const std::string pdf = write("Picture for documents", "notes.txt.pic.pdf");
    expect_well_formed(pdf);
    // 4000 thousandths of an inch, 288 points, along the chain's longer side.
    const size_t box = pdf.find("/MediaBox [ 0 0 ");
    ASSERT_NE(box, std::string::npos);
    double width = 0, height = 0;
    ASSERT_EQ(std::sscanf(pdf.c_str() + box + 16, "%lf %lf", &width, &height), 2);
    EXPECT_NEAR(std::max(width, height), 288, 1e-3);
    EXPECT_EQ(pdf.find("/Font"), std::string::npos);  // dots alone
}
}  // namespace
