// Pictures in the formats scanners and phones write, read through the console program: the
// bitmap plug-in's picture turned into each by the format's own tools, and damaged copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "qvconst.h"
#include "pdf_objects.h"
#include "run_program.h"
#include "test_support.h"

namespace {
using qvtest::after_banner;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A program of the system's search path, or "" when it is not installed.
std::string tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const size_t end = rest.find(':');
        const fs::path candidate = fs::path(rest.substr(0, end)) / name;
        if (fs::exists(candidate)) return candidate.string();
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
    }
    return "";
}

// The tool and its arguments that turn "in.bmp" (or the colour PNG "in.png") into the picture.
struct Conversion {
    const char* picture;
    const char* program;
    std::vector<std::string> args;
};

class Formats : public ::testing::Test {
   protected:
    static qvtest::Run quorvel(const std::vector<std::string>& args, const std::string& cwd) {
        return qvtest::run_program(qvtest::program_path(qvtest::bin_dir(), "quorvel"), args, cwd);
    }
    std::string at(const std::string& name) const { return dir_ / name; }

    // Reads the picture, moved into a folder of its own, back to `data`; then the same picture
    // cut in half is a read error that names it, and nothing is written.
    void expect_reads_back(const std::string& picture, const Bytes& data) {
        const fs::path back = at(picture + ".d");
        fs::create_directory(back);
        fs::rename(at(picture), back / picture);
        const qvtest::Run read = quorvel({picture}, back.string());
        EXPECT_EQ(after_banner(read.out), "-> data.bin\n") << picture << ": " << read.err;
        EXPECT_EQ(read.status, 0) << picture;
        EXPECT_EQ(qvtest::read_file((back / "data.bin").string()), data) << picture;

        Bytes bytes = qvtest::read_file((back / picture).string());
        bytes.resize(bytes.size() / 2);
        const std::string cut = "cut-" + picture;
        qvtest::write_file((back / cut).string(), bytes);
        fs::remove(back / "data.bin");
        const qvtest::Run damaged = quorvel({cut}, back.string());
        EXPECT_EQ(damaged.err.substr(0, damaged.err.find(" (")), "read error: " + cut)
            << damaged.err;
        EXPECT_EQ(damaged.status, 1) << picture;
        EXPECT_FALSE(fs::exists(back / "data.bin")) << picture;
    }

    // The data file's picture drawn by the bitmap plug-in, as "in.bmp".
    Bytes draw(int size) {
        Bytes data;
        for (int i = 0; i < size; ++i) data.push_back(uint8_t(i * 37 + 11));
        qvtest::write_file(at("data.bin"), data);
        EXPECT_EQ(after_banner(quorvel({"-write", "Windows", "data.bin"}, dir_.path().string()).out),
                  "-> data.bin.bmp\n");
        fs::rename(at("data.bin.bmp"), at("in.bmp"));
        return data;
    }
    qvtest::TempDir dir_;
};

TEST_F(Formats, ConvertedPicturesReadBack) {
    if (tool("convert").empty()) GTEST_SKIP() << "ImageMagick is not installed";
    const Bytes data = draw(200);
    // heif-enc takes 8-bit colour PNG only (it stops on a 1-bit one).
    ASSERT_EQ(qvtest::run_program(tool("convert"), {"in.bmp", "PNG24:in.png"},
                                  dir_.path().string()).status,
              0);
    const Conversion conversions[] = {
        {"scan.gif", "convert", {"in.bmp", "scan.gif"}},
        {"interlaced.gif", "convert", {"in.bmp", "-interlace", "GIF", "interlaced.gif"}},
        {"scan.webp", "cwebp", {"-quiet", "-q", "80", "in.png", "-o", "scan.webp"}},
        {"lossless.webp", "cwebp", {"-quiet", "-lossless", "in.png", "-o", "lossless.webp"}},
        {"photo.heic", "heif-enc", {"-q", "80", "in.png", "-o", "photo.heic"}},
    };
    for (const Conversion& c : conversions) {
        const std::string program = tool(c.program);
        if (program.empty()) {
            ADD_FAILURE() << c.program << " is missing: scripts/install-deps tests installs it";
            continue;
        }
        ASSERT_EQ(qvtest::run_program(program, c.args, dir_.path().string()).status, 0)
            << c.picture;
        expect_reads_back(c.picture, data);
    }
}

// A scanner's PDF: one grey JPEG a page, each placed at 300 dots per inch, with a correct
// cross-reference table.
Bytes scanner_pdf(const std::vector<Bytes>& jpegs, int width, int height) {
    const double w = width * 72.0 / 300, h = height * 72.0 / 300;
    const std::string content = "q " + std::to_string(w) + " 0 0 " + std::to_string(h) +
                                " 0 0 cm /Im0 Do Q";
    // The catalog and the page tree, then a page, its contents and its picture for each scan.
    std::string kids;
    for (size_t i = 0; i < jpegs.size(); ++i) kids += std::to_string(3 + 3 * i) + " 0 R ";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(jpegs.size()) + " >>",
    };
    for (size_t i = 0; i < jpegs.size(); ++i) {
        const Bytes& jpeg = jpegs[i];
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
                          std::to_string(h) + "] /Resources << /XObject << /Im0 " +
                          std::to_string(5 + 3 * i) + " 0 R >> >> /Contents " +
                          std::to_string(4 + 3 * i) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
        objects.push_back(
            "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
            std::to_string(height) +
            " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length " +
            std::to_string(jpeg.size()) + " >>\nstream\n" + std::string(jpeg.begin(), jpeg.end()) +
            "\nendstream");
    }
    return pdf_of_objects(objects);
}

// Our own PDF page, read straight from its PDF, and a blurred, noisy grey scan at 300 dpi
// wrapped in a PDF as a scanner writes it.
TEST_F(Formats, PdfPagesReadBack) {
    const Bytes data = draw(200);
    ASSERT_EQ(after_banner(quorvel({"-write", "PDF", "data.bin"}, dir_.path().string()).out),
              "-> data.bin.pdf\n");
    fs::rename(at("data.bin.pdf"), at("page.pdf"));
    expect_reads_back("page.pdf", data);

    const std::string convert = tool("convert");
    if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    ASSERT_EQ(qvtest::run_program(convert,
                                  {"in.bmp", "-blur", "0x1", "-attenuate", "0.3", "+noise",
                                   "Gaussian", "-colorspace", "Gray", "-quality", "85", "scan.jpg"},
                                  dir_.path().string())
                  .status,
              0);
    const Bytes bmp = qvtest::read_file(at("in.bmp"));
    ASSERT_GE(bmp.size(), 26u);
    const int width = bmp[18] | bmp[19] << 8, height = bmp[22] | bmp[23] << 8;
    qvtest::write_file(at("scan.pdf"),
                       scanner_pdf({qvtest::read_file(at("scan.jpg"))}, width, height));
    expect_reads_back("scan.pdf", data);
}

// A scanner's document feeder: two pages, as a PDF of two blurred, noisy scans and as a
// two-page TIFF, give both files, one line each; a blank page among them is a read error that
// names the page, the others' files are still written, and the exit status is 1. Several files
// on one command line follow the same rule.
TEST_F(Formats, EveryPageIsRead) {
    const std::string convert = tool("convert");
    if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string folder = dir_.path().string();
    Bytes first, second;
    for (int i = 0; i < 160; ++i) first.push_back(uint8_t(i * 37 + 11));
    for (int i = 0; i < 120; ++i) second.push_back(uint8_t(i * 91 + 5));
    qvtest::write_file(at("first.bin"), first);
    qvtest::write_file(at("second.bin"), second);
    ASSERT_EQ(after_banner(quorvel({"-write", "Windows", "first.bin", "second.bin"}, folder).out),
              "-> first.bin.bmp\n-> second.bin.bmp\n");
    // Both pages of one size, as a feeder scans them: the larger picture's, on white.
    int width = 0, height = 0;
    for (const char* name : {"first.bin.bmp", "second.bin.bmp"}) {
        const Bytes bmp = qvtest::read_file(at(name));
        ASSERT_GE(bmp.size(), 26u);
        width = std::max(width, bmp[18] | bmp[19] << 8);
        height = std::max(height, bmp[22] | bmp[23] << 8);
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    auto run = [&](std::vector<std::string> args) {
        ASSERT_EQ(qvtest::run_program(convert, args, folder).status, 0) << args.back();
    };
    for (const char* page : {"first", "second"})
        run({"-size", size, "xc:white", std::string(page) + ".bin.bmp", "-gravity", "center",
             "-composite", "-blur", "0x1", "-attenuate", "0.3", "+noise", "Gaussian", "-colorspace",
             "Gray", "-quality", "85", std::string(page) + ".jpg"});
    run({"-size", size, "xc:white", "-colorspace", "Gray", "blank.jpg"});
    run({"-size", size, "xc:white", "-type", "Bilevel", "blank.bmp"});
    run({"first.bin.bmp", "second.bin.bmp", "two.tif"});
    run({"first.bin.bmp", "blank.bmp", "second.bin.bmp", "three.tif"});
    const Bytes one = qvtest::read_file(at("first.jpg")), two = qvtest::read_file(at("second.jpg")),
                blank = qvtest::read_file(at("blank.jpg"));
    qvtest::write_file(at("two.pdf"), scanner_pdf({one, two}, width, height));
    qvtest::write_file(at("three.pdf"), scanner_pdf({one, blank, two}, width, height));

    const std::string both = "-> first.bin\n-> second.bin\n";
    const std::string blank_page = " (no dot chain found: the picture is blank) (page 2 of 3)\n";
    const struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"two.pdf"}, both, "", 0},
        {{"two.tif"}, both, "", 0},
        {{"three.pdf"}, both, "read error: three.pdf" + blank_page, 1},
        {{"three.tif"}, both, "read error: three.tif" + blank_page, 1},
        {{"-replace", "two.tif", "two.pdf"}, both + both, "", 0},
        {{"-replace", "three.tif", "missing.png", "two.pdf"},
         both + both,
         "read error: three.tif" + blank_page +
             "read error: missing.png (No such file or directory)\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const fs::path back = at("back");
        fs::remove_all(back);
        fs::create_directory(back);
        std::vector<std::string> args = {"-q"};
        for (const std::string& a : c.args) args.push_back(a.starts_with("-") ? a : "../" + a);
        const qvtest::Run read = quorvel(args, back.string());
        EXPECT_EQ(read.out, c.out);
        std::string err = read.err;
        for (size_t at; (at = err.find("../")) != std::string::npos;) err.erase(at, 3);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(qvtest::read_file((back / "first.bin").string()), first);
        EXPECT_EQ(qvtest::read_file((back / "second.bin").string()), second);
    }
    // -why draws every page as well: the first under the name a picture of its own gives.
    const qvtest::Run why = quorvel({"-q", "-why", "three.tif"}, folder);
    const std::string reads = "reads as it is \\([0-9.]+ pixels per dot unit\\)\n";
    EXPECT_TRUE(std::regex_match(
        why.out, std::regex("-> three\\.tif\\.why\\.png\nthree\\.tif \\(page 1 of 3\\): " + reads +
                            "-> three\\.tif\\.page2\\.why\\.png\nthree\\.tif \\(page 2 of 3\\): "
                            "no dot chain found: the picture is blank\n"
                            "-> three\\.tif\\.page3\\.why\\.png\nthree\\.tif \\(page 3 of 3\\): " +
                            reads)))
        << why.out;
    for (const char* drawing : {"three.tif.why.png", "three.tif.page2.why.png", "three.tif.page3.why.png"})
        EXPECT_TRUE(fs::exists(at(drawing))) << drawing;
}

// A file of more pages than are read: each of the first 64 has its line, and one more line
// says which were left.
TEST_F(Formats, PagesPastTheMostReadAreNamed) {
    const std::string convert = tool("convert");
    if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string folder = dir_.path().string();
    ASSERT_EQ(qvtest::run_program(
                  convert, {"-size", "4x4", "xc:white", "-duplicate", "65", "many.tif"}, folder)
                  .status,
              0);
    std::string err;
    for (int page = 1; page <= QV_IMPORT_MAX_PAGES; ++page)
        err += "read error: many.tif (no dot chain found: the picture is blank) (page " +
               std::to_string(page) + " of 66)\n";
    err += "read error: many.tif (pages 65 to 66 not read: 64 pages of a file are read at most)\n";
    const qvtest::Run read = quorvel({"-q", "many.tif"}, folder);
    EXPECT_EQ(read.out, "");
    EXPECT_EQ(read.err, err);
    EXPECT_EQ(read.status, 1);
}

}  // namespace
