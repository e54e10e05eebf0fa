// Pictures in the formats scanners and phones write, read through the console program: the
// bitmap plug-in's picture turned into each by the format's own tools, and damaged copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_support.h"

namespace {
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
    static std::string after_banner(const std::string& out) {
        size_t first = out.find('\n');
        size_t second = first == std::string::npos ? first : out.find('\n', first + 1);
        return second == std::string::npos ? "" : out.substr(second + 1);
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

// A scanner's PDF: one grey JPEG a page, placed at 300 dots per inch, with a correct
// cross-reference table.
Bytes scanner_pdf(const Bytes& jpeg, int width, int height) {
    const double w = width * 72.0 / 300, h = height * 72.0 / 300;
    const std::string content = "q " + std::to_string(w) + " 0 0 " + std::to_string(h) +
                                " 0 0 cm /Im0 Do Q";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(w) + " " +
            std::to_string(h) + "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
            "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
            std::to_string(height) +
            " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length " +
            std::to_string(jpeg.size()) + " >>\nstream\n" + std::string(jpeg.begin(), jpeg.end()) +
            "\nendstream",
    };
    std::string out = "%PDF-1.4\n";
    std::string xref = "xref\n0 6\n0000000000 65535 f \n";
    for (size_t i = 0; i < objects.size(); ++i) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
        xref += line;
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    out += xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" +
           std::to_string(out.size()) + "\n%%EOF\n";
    return Bytes(out.begin(), out.end());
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
    qvtest::write_file(at("scan.pdf"), scanner_pdf(qvtest::read_file(at("scan.jpg")), width, height));
    expect_reads_back("scan.pdf", data);
}

}  // namespace
