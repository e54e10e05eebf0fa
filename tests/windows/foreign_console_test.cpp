// The console program with another maker's image-import plug-in as its only reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;

TEST(ForeignPluginConsole, ReadsWhatTheBitmapPlugInWrote) {
    qvtest::TempDir dir;
    // The program with the bitmap writer and the foreign reader beside it, and nothing else.
    const fs::path program = dir.path() / "prog";
    fs::create_directory(program);
    qvtest::stage(program, {"quorvel.exe", "qvbmp.qvp", "foreign.spi"});
    const std::string exe = (program / "quorvel.exe").string();
    const fs::path work = dir.path() / "work";
    fs::create_directory(work);
    qvtest::write_file((work / "data.bin").string(), {0, 1, 2, 0xFF, '\r', '\n'});

    qvtest::Run write = qvtest::run_program(exe, {"-write", "Windows", "data.bin"}, work.string());
    ASSERT_EQ(write.status, 0) << write.err;
    fs::remove(work / "data.bin");
    qvtest::Run read = qvtest::run_program(exe, {"data.bin.bmp"}, work.string());
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find("-> data.bin\n"), std::string::npos) << read.out;
    EXPECT_EQ(qvtest::read_file((work / "data.bin").string()),
              (std::vector<uint8_t>{0, 1, 2, 0xFF, '\r', '\n'}));
}
}  // namespace
