// A secret kept off the disk and its copies kept private: data from standard input, a picture
// or a restored file sent to a name or to standard output, another folder to read into, and
// the modes of what is written, through the built console program.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kProgram = qvtest::program_path(qvtest::bin_dir(), "quorvel");
const std::string kKey = "-----BEGIN KEY-----\nAAAA\n-----END KEY-----\n";

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Standard input to a picture on standard output and back to the bytes on standard output:
// nothing but the picture ever lands in the folder.
TEST(Pipes, ASecretRoundTripsWithoutTouchingTheDisk) {
    qvtest::TempDir dir;
    qvtest::Run write = qvtest::run_program(
        kProgram, {"-write", "Windows", "-name", "key.gpg", "-o", "-", "-"}, dir.path().string(),
        kKey);
    EXPECT_EQ(write.err, "");
    ASSERT_EQ(write.status, 0);
    ASSERT_GT(write.out.size(), 62u);
    EXPECT_EQ(write.out.substr(0, 2), "BM");  // the picture alone: no banner, no "->" line
    EXPECT_TRUE(fs::is_empty(dir.path()));
    qvtest::write_file(dir / "scan.bmp", Bytes(write.out.begin(), write.out.end()));

    qvtest::Run read = qvtest::run_program(kProgram, {"-o", "-", "scan.bmp"}, dir.path().string());
    EXPECT_EQ(read.out, kKey);
    EXPECT_EQ(read.err, "");
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"scan.bmp"});

    // Without -o the picture lands in the current folder under the stored name, and reads back
    // under that name.
    qvtest::Run named = qvtest::run_program(kProgram, {"-q", "-write", "Windows", "-name",
                                                       "sub/key.gpg", "-"},
                                            dir.path().string(), kKey);
    EXPECT_EQ(named.out, "-> key.gpg.bmp\n");
    qvtest::Run unnamed =
        qvtest::run_program(kProgram, {"-q", "-write", "Windows", "-"}, dir.path().string(), kKey);
    EXPECT_EQ(unnamed.out, "-> stdin.bmp\n");
    qvtest::Run empty =
        qvtest::run_program(kProgram, {"-q", "-write", "Windows", "-"}, dir.path().string(), "");
    EXPECT_EQ(empty.err, "encode error: - (empty input: nothing to keep)\n");
    EXPECT_EQ(empty.status, 1);
}

// With standard input carrying the data no size can be asked: the LaTeX picture takes -size or
// its default, and no prompt is shown.
TEST(Pipes, SizesComeFromTheOptionNeverFromAPrompt) {
    qvtest::TempDir dir;
    const auto run = [&](const std::vector<std::string>& args) {
        return qvtest::run_program(kProgram, args, dir.path().string(), kKey);
    };
    qvtest::Run given = run({"-q", "-write", "LaTeX", "-size", "2500", "-name", "a", "-"});
    EXPECT_EQ(given.out, "-> a.tpic\n");
    EXPECT_EQ(given.err, "");
    const Bytes tpic = qvtest::read_file(dir / "a.tpic");
    EXPECT_NE(std::string(tpic.begin(), tpic.end()).find("2500"), std::string::npos);
    qvtest::Run taken = run({"-q", "-write", "LaTeX", "-name", "b", "-"});
    EXPECT_EQ(taken.out, "-> b.tpic\n");
    EXPECT_EQ(taken.err, "");
}

// -o names the picture or the restored file exactly; -C reads into another folder; a restored
// file is its owner's alone and a picture no more readable than its data file.
TEST(Pipes, OutputsGoWhereTheyAreNamedAndStayPrivate) {
    qvtest::TempDir dir;
    const auto run = [&](const std::vector<std::string>& args) {
        return qvtest::run_program(kProgram, args, dir.path().string());
    };
    qvtest::write_file(dir / "key", Bytes(kKey.begin(), kKey.end()));
    qvtest::write_file(dir / "notes", {'n', '\n'});
    fs::create_directory(dir / "into");
#ifndef _WIN32
    fs::permissions(dir / "key", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(dir / "notes", fs::perms(0644));
#endif
    EXPECT_EQ(run({"-q", "-write", "Windows", "-o", "paper.bmp", "key", "notes"}).out,
              "-> paper.bmp\n-> notes.bmp\n");
    EXPECT_EQ(run({"-q", "-o", "back", "paper.bmp", "-C", "into", "paper.bmp"}).out,
              qvtest::native_seps("-> back\n-> into/key\n"));
    EXPECT_EQ(qvtest::read_file(dir / "back"), Bytes(kKey.begin(), kKey.end()));
    EXPECT_EQ(qvtest::read_file(dir / "into/key"), Bytes(kKey.begin(), kKey.end()));
    // The name given keeps the restored file's rules: nothing replaced without -replace.
    qvtest::Run again = run({"-q", "-o", "back", "paper.bmp"});
    EXPECT_EQ(again.err, "decode error: paper.bmp (exists: back; -replace replaces it)\n");
    EXPECT_EQ(run({"-q", "-replace", "-o", "back", "paper.bmp"}).status, 0);
#ifndef _WIN32
    const auto mode = [&](const char* name) {
        return fs::status(dir / name).permissions() & fs::perms::all;
    };
    const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(mode("paper.bmp"), owner);  // from a 0600 key
    EXPECT_EQ(mode("back"), owner);
    EXPECT_EQ(mode("into/key"), owner);
    EXPECT_EQ(mode("notes.bmp") & fs::perms::others_read, fs::perms::others_read);
    // A file named in /dev puts its picture in the current folder, never beside itself.
    const std::string command = "cd '" + dir.path().string() + "' && '" + kProgram +
                                "' -q -write Windows /dev/stdin < key > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(fs::exists(dir / "stdin.bmp"));
#endif
}

// A stored name is printed with what a terminal would act on escaped; the file keeps its name.
TEST(Pipes, StoredNamesArePrintedEscaped) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are in the system's code page, not UTF-8";
#endif
    qvtest::TempDir dir;
    qvtest::run_from(qvtest::bin_dir());
    const std::string pic = qvtest::draw_bitmap(
        qvtest::make_payload("data\x8e\xe2\x82\xac", {'x'}), fs::path(dir / "p").string());
    qvtest::Run run = qvtest::run_program(kProgram, {"-q", pic}, dir.path().string());
    EXPECT_EQ(run.out, "-> data\\216\xe2\x82\xac\n");
    EXPECT_TRUE(fs::exists(dir / "data\x8e\xe2\x82\xac"));
}
}  // namespace
