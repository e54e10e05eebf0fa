// The switches for people and scripts (-h, --help, --version, -q) and the option left with no
// file after it, through the built program.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "quorvel_version.h"
#include "run_program.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kProgram = qvtest::program_path(qvtest::bin_dir(), "quorvel");

// text as a regular expression that matches it alone.
std::string literal(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}
const std::string kVersion =
    "Quorvel Ver\\.0\\.3  \\(Build: [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}\\)\n";
const std::string kBanner = kVersion + literal(QUORVEL_COPYRIGHT "\n");
const std::string kUsage = "usage: quorvel \\[-read\\] \\[-write <plugin>\\] <file\\.\\.\\.>\n";
// The option lines that only the help shows, between the usage line and the plug-in list.
const std::string kOptions = "(  .*\n)+";
const std::string kPlugins = "plugin:\n( \".*\"\n)*";

TEST(Options, HelpVersionAndQuiet) {
    qvtest::TempDir dir;
    qvtest::write_file(dir / "notes.txt", {'k', '\n'});
    const struct {
        std::vector<std::string> args;
        std::string out;  // a regular expression for the whole of standard output
    } cases[] = {
        {{"--help"}, kBanner + kUsage + kOptions + kPlugins},
        {{"-h"}, kBanner + kUsage + kOptions + kPlugins},
        // Help wins over files, which are left alone.
        {{"-write", "Windows", "notes.txt", "-h"}, kBanner + kUsage + kOptions + kPlugins},
        {{"-q", "--help"}, kUsage + kOptions + kPlugins},
        {{"--version"}, kVersion},
        {{"-q", "--version"}, kVersion},
        // Without a file to convert, the usage as if started without arguments.
        {{"-q"}, kUsage + kPlugins},
        {{"-q", "-write", "Windows", "notes.txt"}, "-> notes\\.txt\\.bmp\n"},
        {{"-write", "Windows", "notes.txt", "-q"}, "-> notes\\.txt\\.bmp\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        fs::remove(dir / "notes.txt.bmp");
        qvtest::Run run = qvtest::run_program(kProgram, c.args, dir.path().string());
        EXPECT_TRUE(std::regex_match(run.out, std::regex(c.out))) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
    EXPECT_NE(qvtest::run_program(kProgram, {"-h"}, dir.path().string())
                  .out.find(" \"Windows Bitmap\"\n"),
              std::string::npos);
}

TEST(Options, AnOptionWithNothingAfterIt) {
    qvtest::TempDir dir;
    qvtest::write_file(dir / "notes.txt", {'k', '\n'});
    const struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        // The plug-in name forgotten: the file became the choice.
        {{"-write", "notes.txt"},
         "",
         "nothing to write after -write notes.txt: the plug-in name is missing?\n",
         1},
        {{"-write", "Windows"}, "", "nothing to write after -write Windows\n", 1},
        {{"-write", ""}, "", "nothing to write after -write \"\"\n", 1},
        // A "-write" at the end converts nothing and says nothing.
        {{"-write"}, "", "", 0},
        // After "-write" even "-q" is the choice, so the banner stays.
        {{"-write", "-q"}, "", "nothing to write after -write -q\n", 1},
        {{"-write", "Windows", "notes.txt", "-read"},
         "-> notes.txt.bmp\n",
         "nothing to read after -read\n",
         1},
        {{"-replace"}, "", "nothing to read after -replace\n", 1},
        {{"-C", "x"}, "", "nothing to read after -C x\n", 1},
        {{"-write", "Windows", "-o", "x.bmp"}, "", "nothing to write after -o x.bmp\n", 1},
        {{"-why"}, "", "nothing to explain after -why: the picture is missing\n", 1},
        {{"-o"}, "", "nothing after -o: the output's name is missing\n", 1},
        {{"-name"}, "", "nothing after -name: the stored name is missing\n", 1},
        {{"-size"}, "", "nothing after -size: the size is missing\n", 1},
        {{"-C"}, "", "nothing after -C: the folder is missing\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        fs::remove(dir / "notes.txt.bmp");
        qvtest::Run run = qvtest::run_program(kProgram, c.args, dir.path().string());
        EXPECT_TRUE(std::regex_match(run.out, std::regex(kBanner + literal(c.out)))) << run.out;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(fs::exists(dir / "notes.txt.bmp"), !c.out.empty());
    }
}

// An argument that reads like an option but is none, and names no file, is reported; a file of
// that name is still a file, and after "--" every argument is one.
TEST(Options, UnknownOptionsAndFilesThatLookLikeThem) {
    qvtest::TempDir dir;
    qvtest::write_file(dir / "notes.txt", {'k', '\n'});
    qvtest::write_file(dir / "-odd", {'o', '\n'});
    const std::string hint = " (quorvel --help lists the options)\n";
    const struct {
        std::vector<std::string> args;
        std::string out, err;
        int status;
    } cases[] = {
        {{"-bogus"}, "", "unknown option: -bogus" + hint, 2},
        {{"--write", "-write", "Windows", "notes.txt"},
         "-> notes.txt.bmp\n",
         "unknown option: --write" + hint,
         1},
        {{"-Read", "-write", "Windows", "notes.txt"},
         "-> notes.txt.bmp\n",
         "unknown option: -Read" + hint,
         1},
        {{"-write", "Windows", "-odd"}, "-> -odd.bmp\n", "", 0},
        {{"-write", "Windows", "--", "-q"}, "", "encode error: -q (No such file or directory)\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        fs::remove(dir / "notes.txt.bmp");
        qvtest::Run run = qvtest::run_program(kProgram, c.args, dir.path().string());
        EXPECT_TRUE(std::regex_match(run.out, std::regex(kBanner + literal(c.out)))) << run.out;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
    }
}
// The messages the manual page shows as examples are the program's own: each is met here.
TEST(Options, TheManualQuotesOnlyWhatTheProgramPrints) {
    const Bytes page = qvtest::read_file((fs::path(QV_TEST_SOURCE_DIR) / "../cli/quorvel.1.in").string());
    std::string text(page.begin(), page.end());
    const size_t output = text.find(".SH OUTPUT");
    const size_t from = text.find(".nf\n", output), to = text.find(".fi\n", output);
    ASSERT_TRUE(output != std::string::npos && from < to);
    std::string examples = std::regex_replace(text.substr(from + 4, to - from - 4),
                                              std::regex(R"(\\-)"), "-");

    qvtest::TempDir dir;
    qvtest::run_from(qvtest::bin_dir());
    const Bytes data = {'n', '\n'};
    for (const char* folder : {"sound", "damaged"}) fs::create_directory(dir / folder);
    qvtest::draw_bitmap(qvtest::make_payload("notes.txt", data), fs::path(dir / "sound/scan").string());
    qvtest::draw_bitmap(qvtest::make_payload("notes.txt", data, 1),
                        fs::path(dir / "damaged/scan").string());
    qvtest::write_file(dir / "sound/notes.txt", data);
    std::string printed;
    for (const auto& [folder, args] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"sound", {"-q", "-write", "Windows", "missing.txt"}},
             {"sound", {"-q", "scan.bmp", "-bogus", "-write", "notes.txt"}},
             {"damaged", {"-q", "scan.bmp"}}})
        printed += qvtest::run_program(kProgram, args, fs::path(dir / folder).string()).err;
    std::istringstream lines(examples);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(printed.find(line + "\n"), std::string::npos) << line << "\nprinted:\n" << printed;
}
}  // namespace
