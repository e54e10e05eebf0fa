// Every chain in a picture through the console: one line a file, a copy written once, a rival
// of the same name never let in, a chain that proves and does not read named in its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "own.h"
#include "quorvel.h"
#include "run_program.h"
#include "test_support.h"

namespace {
using Bytes = std::vector<uint8_t>;
using qvtest::Piece;

const std::string kProgram = qvtest::program_path(qvtest::bin_dir(), "quorvel");

const Bytes kA = qvtest::make_payload("a.txt", {'a', 'b', 'c'});
const Bytes kB = qvtest::make_payload("b.txt", {'s', 'e', 'c', 'o', 'n', 'd'});
const Bytes kRival = qvtest::make_payload("a.txt", {'x', 'y', 'z', '!'});

struct Case {
    const char* name;
    std::vector<Piece> pieces;         // on a page of 1500 by 850 pixels
    std::vector<std::string> options;  // "-C" names a folder made beforehand
    std::string out;                   // after the banner
    std::string err;                   // a pattern
    int status;
    std::vector<std::pair<std::string, std::string>> files;  // what the folder then holds
};

// a.txt's chain at 3 pixels a unit is 820 by 739 pixels, b.txt's at 2 pixels 614 by 564, its
// start dot 60 pixels or more from its box's middle; their start dots have 2289 and 1009 pixels.
const Case kCases[] = {
    {"two chains, two files",
     {{Piece::Chain, 0, 0, &kA, 3}, {Piece::Chain, 860, 0, &kB, 2}},
     {},
     "-> a.txt\n-> b.txt\n",
     "",
     0,
     {{"a.txt", "abc"}, {"b.txt", "second"}}},
    {"copies of one chain, written once",
     {{Piece::Chain, 0, 0, &kB, 2}, {Piece::Chain, 640, 40, &kB, 2}},
     {},
     "-> b.txt\n",
     "\\(chain 2: a copy of chain 1: its file is not written again\\)\n",
     0,
     {{"b.txt", "second"}}},
    {"one chain and round blots smaller than its start dot, one with a marker beside it",
     {{Piece::Chain, 0, 0, &kA, 3},
      {Piece::Disc, 1000, 150, nullptr, 24},
      {Piece::Disc, 1000, 450, nullptr, 20},
      {Piece::Disc, 1051, 450, nullptr, 11},
      {Piece::Disc, 1250, 650, nullptr, 22}},
     {},
     "-> a.txt\n",
     "",
     0,
     {{"a.txt", "abc"}}},
    // What came back of it is kept as a damaged file, under the picture's name: its stored name
    // did not come back whole.
    {"a second chain torn beyond reading",
     {{Piece::Chain, 0, 0, &kA, 3},
      {Piece::Chain, 860, 0, &kB, 2},
      {Piece::Wipe, 860 + 387, 0, nullptr, 227, 564}},
     {},
     "-> a.txt\n",
     "decode error: page\\.bmp \\(the chain breaks off .+; damaged file written: "
     "page\\.bmp\\.damaged\\) \\(chain 2\\)\n",
     1,
     {{"a.txt", "abc"}, {"page.bmp.damaged", ""}}},
    {"a rival of the same name, -replace given",
     {{Piece::Chain, 0, 0, &kA, 3}, {Piece::Chain, 860, 0, &kRival, 2}},
     {"-replace"},
     "-> a.txt\n",
     "decode error: page\\.bmp \\(the stored name a\\.txt is also chain 1's, with other "
     "contents; nothing written\\) \\(chain 2\\)\n",
     1,
     {{"a.txt", "abc"}}},
    {"two chains into a folder",
     {{Piece::Chain, 0, 0, &kA, 3}, {Piece::Chain, 860, 0, &kB, 2}},
     {"-C", "out"},
     "-> out/a.txt\n-> out/b.txt\n",
     "",
     0,
     {{"out/a.txt", "abc"}, {"out/b.txt", "second"}}},
};

TEST(ConsoleChains, EveryChainItsLine) {
    qvtest::run_from(qvtest::bin_dir());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        qvtest::TempDir dir;
        qv::Gray page(qvtest::compose(1500, 850, c.pieces));
        ASSERT_TRUE(page);
        ASSERT_TRUE(qvtest::write_ink_bmp(page.get(), dir / "page.bmp"));
        for (size_t i = 0; i + 1 < c.options.size(); ++i)
            if (c.options[i] == "-C") std::filesystem::create_directory(dir / c.options[i + 1]);
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("page.bmp");
        const qvtest::Run run = qvtest::run_program(kProgram, args, dir.path().string());
        EXPECT_EQ(run.out, qvtest::native_seps(c.out));
        EXPECT_TRUE(std::regex_match(run.err, std::regex(c.err))) << run.err;
        EXPECT_EQ(run.status, c.status);
        size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
            files += entry.is_regular_file();
        EXPECT_EQ(files, c.files.size() + 1) << "the picture and the files written";
        for (const auto& [name, contents] : c.files) {
            if (contents.empty()) {  // a damaged file: what came back, whatever it is
                EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
                continue;
            }
            EXPECT_EQ(qvtest::read_file(dir / name), Bytes(contents.begin(), contents.end()))
                << name;
        }
    }
}
}  // namespace
