// The console program reading pictures made by someone else: what it says and how it exits
// when the stored name meets an existing file, a link, a missing folder or a full disk, and
// when it is given a pipe or a folder instead of a file.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "test_support.h"

namespace {
using qvtest::after_banner;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kProgram = qvtest::program_path(qvtest::bin_dir(), "quorvel");
const Bytes kOld = {'o', 'l', 'd'};
const Bytes kNew = {'n', 'e', 'w'};

// The program runs in work/; pictures lie in pics/, and outside/ must never change.
class FileSafety : public ::testing::Test {
   protected:
    void SetUp() override {
        for (const char* folder : {"work", "pics", "outside"})
            fs::create_directory(root_.path() / folder);
        qvtest::write_file(outside("target"), kOld);
    }
    void TearDown() override {
        EXPECT_EQ(qvtest::read_file(outside("target")), kOld);
        EXPECT_EQ(std::distance(fs::directory_iterator(root_.path() / "outside"),
                                fs::directory_iterator()),
                  1);
    }
    qvtest::Run quorvel(const std::vector<std::string>& args) {
        return qvtest::run_program(kProgram, args, work(""));
    }
    std::string work(const std::string& name) const { return root_ / ("work/" + name); }
    std::string outside(const std::string& name) const { return root_ / ("outside/" + name); }
    // A picture of the payload that stores data under name, drawn by the build's plug-in.
    std::string picture(const std::string& name, const Bytes& data, int checksumError = 0) {
        qvtest::run_from(qvtest::bin_dir());
        const std::string path = root_ / ("pics/p" + std::to_string(++pictures_));
        const std::string drawn =
            qvtest::draw_bitmap(qvtest::make_payload(name, data, checksumError), path);
        EXPECT_EQ(drawn, path + ".bmp");
        return drawn;
    }

    qvtest::TempDir root_;
    int pictures_ = 0;
};

TEST_F(FileSafety, ExistingFileIsReplacedOnlyAfterReplace) {
    qvtest::write_file(work("a.txt"), kOld);
    const std::string pic = picture("a.txt", kNew);
    qvtest::Run run = quorvel({pic});
    EXPECT_EQ(run.err, "decode error: " + pic + " (exists: a.txt; -replace replaces it)\n");
    EXPECT_EQ(after_banner(run.out), "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(qvtest::read_file(work("a.txt")), kOld);

    // "-replace" acts on the files after it only.
    run = quorvel({pic, "-replace", pic});
    EXPECT_EQ(run.err, "decode error: " + pic + " (exists: a.txt; -replace replaces it)\n");
    EXPECT_EQ(after_banner(run.out), "-> a.txt\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(qvtest::read_file(work("a.txt")), kNew);

    // A damaged payload never replaces, not even when asked: it goes under the picture's name.
    const std::string damaged = picture("a.txt", kOld, 1);
    run = quorvel({"-replace", damaged});
    const std::string kept = fs::path(damaged).filename().string() + ".damaged";
    EXPECT_EQ(run.err, "decode error: " + damaged + " (checksum does not match; damaged file "
                           "written: " + kept + ")\n");
    EXPECT_EQ(qvtest::read_file(work("a.txt")), kNew);
    EXPECT_EQ(qvtest::read_file(work(kept)), kOld);
    EXPECT_EQ(run.status, 1);
    // And that one is never replaced either.
    run = quorvel({"-replace", damaged});
    EXPECT_EQ(run.err, "decode error: " + damaged + " (checksum does not match; exists: " + kept +
                           "; a damaged file never replaces one)\n");
    EXPECT_EQ(qvtest::read_file(work("a.txt")), kNew);
    EXPECT_EQ(run.status, 1);
}

TEST_F(FileSafety, LinksAreNeverWrittenThrough) {
#ifdef _WIN32
    GTEST_SKIP() << "a link needs SeCreateSymbolicLinkPrivilege, and Wine makes none";
#endif
    fs::create_symlink(outside("target"), work("a.txt"));
    fs::create_symlink(outside("missing"), work("dangling.txt"));
    fs::create_symlink(root_ / "outside", work("d"));
    const std::string a = picture("a.txt", kNew), dangling = picture("dangling.txt", kNew),
                      folder = picture("d/target", kNew);
    qvtest::Run run = quorvel({"-replace", a, dangling, folder});
    EXPECT_EQ(run.err,
              "decode error: " + a + " (link: a.txt; never written through)\n" +
                  "decode error: " + dangling + " (link: dangling.txt; never written through)\n" +
                  "decode error: " + folder + " (link: d/target; never written through)\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::is_symlink(work("a.txt")));
}

TEST_F(FileSafety, NamesAreMadeRelativeAndFoldersMade) {
    const std::string climbing = picture("../c/note.txt", kNew),
                      drive = picture("C:\\x\\y\\z.txt", kOld), inside = picture("a/../../b", kNew);
    qvtest::Run run = quorvel({climbing, drive, inside});
    EXPECT_EQ(after_banner(run.out), qvtest::native_seps("-> c/note.txt\n-> x/y/z.txt\n"));
    EXPECT_EQ(run.err, "decode error: " + inside +
                           " (unsafe stored name: \"..\" inside, empty or control characters)\n");
    EXPECT_EQ(qvtest::read_file(work("c/note.txt")), kNew);
    EXPECT_EQ(qvtest::read_file(work("x/y/z.txt")), kOld);
    EXPECT_EQ(run.status, 1);
}

// A pipe would make a reader wait for a writer for ever; the helper thread plays that writer
// now and then, so a reader that did wait shows up as a wrong message, not as a hung test.
TEST_F(FileSafety, PipesAndFoldersAreRefusedAtOnce) {
    fs::create_directory(work("folder"));
#ifdef _WIN32
    // Windows keeps its pipes outside the file system: only the folder can stand in the way.
    qvtest::Run run = quorvel({"folder", "-write", "Windows", "folder"});
    EXPECT_EQ(run.err,
              "read error: folder (a folder, not a picture)\nencode error: folder (a folder, not "
              "a data file)\n");
    EXPECT_EQ(run.status, 1);
#else
    ASSERT_EQ(mkfifo(work("fifo").c_str(), 0600), 0);
    std::atomic<bool> done = false;
    std::thread writer([&] {
        while (!done) {
            const int fd = open(work("fifo").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    qvtest::Run run = quorvel({"fifo", "folder", "-write", "Windows", "fifo", "folder"});
    done = true;
    writer.join();
    EXPECT_EQ(run.err,
              "read error: fifo (a pipe, not a picture)\nread error: folder (a folder, not a "
              "picture)\nencode error: fifo (a pipe, not a data file)\nencode error: folder (a "
              "folder, not a data file)\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(work("fifo.bmp")));
#endif
}

TEST_F(FileSafety, FullDiskLeavesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "a small full disk is made by mounting a tmpfs, which Windows cannot do";
#else
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const std::string pic = picture("full.txt", kNew);
    ASSERT_EQ(mount("tmpfs", work("").c_str(), "tmpfs", 0, "size=16k"), 0);
    // Every page of the disk taken, so the first data byte finds no room.
    qvtest::write_file(work("filler"), Bytes(16384, 'f'));
    qvtest::Run run = quorvel({pic});
    EXPECT_EQ(run.err, "decode error: " + pic +
                           " (cannot write full.txt: No space left on device; nothing written)\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(work("")), fs::directory_iterator()), 1);
    umount(work("").c_str());
#endif
}
// The console's own outputs (a picture, a page, the drawing of -why) go through the same careful
// writer as a restored file: never through a link, never onto a pipe, and the reason is said.
TEST_F(FileSafety, OutputsRefuseLinksAndPipesAndSayWhy) {
#ifdef _WIN32
    GTEST_SKIP() << "a link needs SeCreateSymbolicLinkPrivilege, and Wine makes none";
#else
    qvtest::write_file(work("a.txt"), kNew);
    qvtest::write_file(work("b.txt"), kNew);
    fs::create_symlink(outside("target"), work("a.txt.bmp"));
    fs::create_symlink(outside("target"), work("a.txt.pdf"));
    ASSERT_EQ(mkfifo(work("b.txt.bmp").c_str(), 0600), 0);
    const std::string pic = picture("c.txt", kNew);
    fs::create_symlink(outside("target"), pic + ".why.png");
    qvtest::Run run = quorvel(
        {"-write", "Windows", "a.txt", "b.txt", "-write", "PDF page", "a.txt", "-why", pic});
    const std::string bmp = "\"Windows Bitmap\" wrote no picture: ";
    EXPECT_EQ(run.err,
              "write error: a.txt (" + bmp +
                  "a.txt.bmp is a symbolic link; never written "
                  "through)\nwrite error: b.txt (" +
                  bmp +
                  "b.txt.bmp is a folder, a pipe or a "
                  "device; never written to)\nwrite error: a.txt (\"PDF page (A4 or Letter, "
                  "labelled, to print and scan)\" wrote no picture: a.txt.pdf is a symbolic link; "
                  "never written through)\n" +
                  pic +
                  ": reads as it is (1.00 pixels per dot "
                  "unit)\nno drawing written: " +
                  pic +
                  ".why.png is a symbolic link; never written "
                  "through\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::is_fifo(work("b.txt.bmp")));
    // A drawing made before is replaced, whole.
    fs::remove(pic + ".why.png");
    qvtest::write_file(pic + ".why.png", kOld);
    run = quorvel({"-why", pic});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(qvtest::read_file(pic + ".why.png")[1], 'P');
#endif
}

// A picture written again on a full disk: the old one stays whole and the reason is said.
TEST_F(FileSafety, FullDiskKeepsTheOldPicture) {
#ifdef _WIN32
    GTEST_SKIP() << "a small full disk is made by mounting a tmpfs, which Windows cannot do";
#else
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    ASSERT_EQ(mount("tmpfs", work("").c_str(), "tmpfs", 0, "size=16k"), 0);
    qvtest::write_file(work("a.txt"), Bytes(200, 'a'));
    qvtest::write_file(work("a.txt.bmp"), kOld);
    qvtest::write_file(work("filler"), Bytes(8192, 'f'));
    qvtest::Run run = quorvel({"-write", "Windows", "a.txt"});
    EXPECT_EQ(run.err,
              "write error: a.txt (\"Windows Bitmap\" wrote no picture: cannot write "
              "a.txt.bmp: No space left on device; what was there is kept)\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(qvtest::read_file(work("a.txt.bmp")), kOld);
    EXPECT_EQ(std::distance(fs::directory_iterator(work("")), fs::directory_iterator()), 3);
    umount(work("").c_str());
#endif
}
}  // namespace
