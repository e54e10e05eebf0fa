// Every image-import plug-in, and the host before them, given a pipe or a folder where a
// picture should be: refused at once, on the descriptor they read, never waiting for a writer.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>

#include "quorvel.h"
#include "spi_support.h"
#include "test_support.h"

namespace {
using spitest::Picture;
using spitest::Plugin;

// Runs check in a child process that an alarm ends should it wait on the pipe: a reader that
// hangs shows up as a failure, not as a test that never ends.
void in_child(const std::function<bool()>& check) {
#ifdef _WIN32
    // No fork there, and nothing to wait on: Windows keeps its pipes outside the file system.
    EXPECT_TRUE(check());
#else
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(SpecialFiles, RefusedByTheHostAndEveryPlugIn) {
    qvtest::TempDir dir;
    const std::string folder = dir / "folder.bmp";
#ifdef _WIN32
    // The null device stands in for the pipe: a name that opens, but no file on a disk.
    const std::string fifo = "NUL";
#else
    const std::string fifo = dir / "pipe.bmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    for (const char* name :
         {"bmp.spi", "png.spi", "jpeg.spi", "tiff.spi", "pnm.spi", "gif.spi", "webp.spi"}) {
        SCOPED_TRACE(name);
        in_child([&] {
            Plugin plugin(name);
            Picture got;
            return plugin.loaded() && plugin.decode(fifo, got) != SUSIE_OK &&
                   plugin.decode(folder, got) != SUSIE_OK;
        });
    }
    qvtest::run_from(qvtest::bin_dir());
    in_child([&] { return !image_import(fifo.c_str()) && !image_import(folder.c_str()); });
}
}  // namespace
