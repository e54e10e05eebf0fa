// The scratch stream on Windows lies in the user's temporary folder (the C library's tmpfile
// would use the drive's root) and is removed when it is closed.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "platform.h"

namespace {
namespace fs = std::filesystem;

std::set<std::string> scratch_files() {
    char folder[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    std::set<std::string> names;
    if (length == 0 || length >= sizeof folder) return names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("qv", 0) == 0 && entry.path().extension() == ".tmp") names.insert(name);
    }
    return names;
}

TEST(PlatformTempFileWin32, InTheUsersTemporaryFolderUntilClosed) {
    const std::set<std::string> before = scratch_files();
    FILE* stream = platform_temp_file();
    ASSERT_NE(stream, nullptr);
    const std::set<std::string> during = scratch_files();
    EXPECT_EQ(during.size(), before.size() + 1);
    std::fclose(stream);
    EXPECT_EQ(scratch_files(), before);
}
}  // namespace
