// The careful reading as the console shows it: the note after a marginal scan, and "-why".
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "own.h"
#include "quorvel.h"
#include "run_program.h"
#include "test_support.h"

namespace {
using qvtest::after_banner;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kProgram = qvtest::program_path(qvtest::bin_dir(), "quorvel");

using Image = qv::Gray;

class Careful : public ::testing::Test {
   protected:
    void SetUp() override { qvtest::run_from(qvtest::bin_dir()); }
    qvtest::Run quorvel(const std::vector<std::string>& args) {
        return qvtest::run_program(kProgram, args, dir_.path().string());
    }
    std::string at(const std::string& name) const { return dir_ / name; }

    // The bitmap of a.txt holding "abc" (one unit a pixel, a margin of 20) with `specks` dark
    // specks of 3 by 3 pixels on white places among the dots (fixed seed): each lies nearer
    // to some dot than that dot's successor, so the walk takes it for a bit.
    std::string specked(int specks, const std::string& name) {
        const std::string drawn = qvtest::draw_bitmap(qvtest::make_payload("a.txt", {'a', 'b', 'c'}),
                                                      at(name));
        Image bitmap(image_import(drawn.c_str()));
        EXPECT_TRUE(bitmap);
        const int m = 20, w = bitmap->width, h = bitmap->height;
        Image ink(gray_create(uint16_t(w + 2 * m), uint16_t(h + 2 * m)));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ink->pixels[size_t(y + m) * ink->width + size_t(x + m)] =
                    bitmap->pixels[size_t(y) * w + size_t(x)] < 128;
        std::mt19937 random(11);
        for (int placed = 0; placed < specks;) {
            const int x = m + 4 + int(random() % uint32_t(w - 8)), y = m + 4 + int(random() % uint32_t(h - 8));
            bool clear = true;
            for (int dy = -4; dy <= 4; ++dy)
                for (int dx = -4; dx <= 4; ++dx)
                    clear = clear && !ink->pixels[size_t(y + dy) * ink->width + size_t(x + dx)];
            if (!clear) continue;
            gray_disc(uint16_t(x), uint16_t(y), 1, 1, GRAY_SET, ink.get());
            ++placed;
        }
        const std::string path = at(name + ".specked.bmp");
        EXPECT_NE(gray_write_bmp(path.c_str(), 1, ink.get()), 0u);
        return name + ".specked.bmp";
    }

    qvtest::TempDir dir_;
};

TEST_F(Careful, MarginalScanReadsWithANote) {
    const std::string picture = specked(6, "a");
    qvtest::Run run = quorvel({picture});
    EXPECT_EQ(after_banner(run.out), "-> a.txt\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.err, m, std::regex("\\(read carefully: ([0-9]+) stray marks ignored\\)\n")))
        << run.err;
    EXPECT_GE(std::stoi(m[1]), 1);
    EXPECT_EQ(qvtest::read_file(at("a.txt")), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(run.status, 0);

    // The literal rules alone do not read it: the note is no decoration.
    qvtest::File stream(std::tmpfile());
    DotReport report{};
    EXPECT_NE(dot_decode_report(at(picture).c_str(), stream.get(), &report), 0u);
    EXPECT_EQ(report.outcome, DOT_READ_CAREFUL);
}

TEST_F(Careful, WhyDrawsThePictureAndSaysWhatWentWrong) {
    qvtest::draw_bitmap(qvtest::make_payload("a.txt", {'a', 'b', 'c'}), at("clean"));
    const std::string specks = specked(6, "s");
    qvtest::write_file(at("plain.txt"), {'n', 'o'});
    // One round blot and nothing else: no marker beside it.
    Image blot(gray_create(60, 60));
    gray_disc(30, 30, 12, 1, GRAY_SET, blot.get());
    ASSERT_NE(gray_write_bmp(at("blot.bmp").c_str(), 1, blot.get()), 0u);
    const struct {
        std::string picture, line;
        bool drawn;
    } cases[] = {
        {"clean.bmp", "clean.bmp: reads as it is \\(1\\.00 pixels per dot unit\\)", true},
        {specks, specks + ": reads only carefully: [0-9]+ stray marks ignored", true},
        {"blot.bmp", "blot.bmp: no dot chain found: no start dot \\(a large round dot with the "
                     "marker and the first byte beside it\\) among 1 mark", true},
        // The words a read gives.
        {"plain.txt", "plain.txt: no image-import plug-in reads it; installed: .*", false},
    };
    for (const auto& c : cases) {
        qvtest::Run run = quorvel({"-why", c.picture});
        const std::string out = after_banner(run.out);
        if (c.drawn) {
            EXPECT_TRUE(std::regex_match(out, std::regex("-> " + c.picture + "\\.why\\.png\n" + c.line + "\n")))
                << out;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.status, 0);
            // A PNG of the picture's size after smoothing (one pixel less each way).
            Image why(image_import(at(c.picture + ".why.png").c_str()));
            Image original(image_import(at(c.picture).c_str()));
            ASSERT_TRUE(why && original) << c.picture;
            EXPECT_EQ(why->width, original->width - 1);
            EXPECT_EQ(why->height, original->height - 1);
        } else {
            EXPECT_EQ(out, "");
            EXPECT_TRUE(std::regex_match(run.err, std::regex(c.line + "\n"))) << run.err;
            EXPECT_EQ(run.status, 1);
        }
    }
    // "-why" explains only the picture after it; the next one is read as usual.
    qvtest::Run both = quorvel({"-why", "clean.bmp", "clean.bmp"});
    EXPECT_EQ(after_banner(both.out),
              "-> clean.bmp.why.png\nclean.bmp: reads as it is (1.00 pixels per dot unit)\n-> a.txt\n");
}
}  // namespace
