// Both output plug-ins on a full disk: the picture is written whole or not at all, an older
// picture of the same name stays as it was, and the failure is reported as one.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quorvel.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

TEST(WritersOnAFullDisk, NothingCutAndTheOldPictureKept) {
#ifdef _WIN32
    GTEST_SKIP() << "a small full disk is made by mounting a tmpfs, which Windows cannot do";
#else
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const Bytes old = {'o', 'l', 'd'};
    qvtest::TempDir root;
    const std::string disk = root / "disk";
    fs::create_directory(disk);
    ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k"), 0);
    qvtest::write_file(disk + "/p.bmp", old);
    qvtest::write_file(disk + "/p.tpic", old);
    // Three pages left by the two old pictures are taken too, so no data byte finds room.
    qvtest::write_file(disk + "/filler", Bytes(8192, 'f'));

    // The bitmap plug-in's writer.
    GrayImage* canvas = gray_create(200, 200);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(gray_write_bmp((disk + "/p.bmp").c_str(), 1, canvas), 0u);
    gray_free(canvas);

    // The tpic plug-in, through a console-style host that takes the size from its input.
    const std::string command = "echo | env -u DISPLAY -u WAYLAND_DISPLAY '" QV_TPIC_HOST
                                "' plot '" +
                                disk + "/p' 1 -9 -9 9 9 0,0,9 >'" + root / "out" + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const Bytes printed = qvtest::read_file(root / "out");
    EXPECT_EQ(std::string(printed.begin(), printed.end()),
              std::to_string(QV_PLOT_WRITE_FAILED) + " " + disk + "/p.tpic\n");

    EXPECT_EQ(qvtest::read_file(disk + "/p.bmp"), old);
    EXPECT_EQ(qvtest::read_file(disk + "/p.tpic"), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 3);
    umount(disk.c_str());
#endif
}
}  // namespace
