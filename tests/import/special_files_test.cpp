// Every image-import plug-in, and the host before them, given a pipe or a folder where a
// picture should be: refused at once, on the descriptor they read, never waiting for a writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
}

TEST(SpecialFiles, RefusedByTheHostAndEveryPlugIn) {
    qvtest::TempDir dir;
    const std::string fifo = dir / "pipe.bmp", folder = dir / "folder.bmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const char* name : {"bmp.spi", "png.spi", "jpeg.spi", "tiff.spi", "pnm.spi"}) {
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
