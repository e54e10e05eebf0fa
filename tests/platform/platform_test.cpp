// The platform seam's own contract: local memory handles, the directory search, the program's
// own path and library loading. Only the seam and the standard library are used, so a Windows
// build runs this same file against its own seam.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform.h"
#include "platform_files.h"
#include "qvconst.h"

namespace {
namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class Folder {
   public:
    Folder() {
        const auto base = fs::temp_directory_path();
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        do path_ = base / ("qv_platform_" + std::to_string(stamp++));
        while (!fs::create_directory(path_));
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A file or pattern inside the folder, joined by the seam's own separator.
    std::string operator/(const std::string& name) const {
        return path_.string() + PLATFORM_SEP + name;
    }
    void touch(const std::string& name, const char* text = "") const {
        std::ofstream(*this / name, std::ios::binary) << text;
    }

   private:
    fs::path path_;
};

// ---- Local memory handles ----------------------------------------------------------------

TEST(PlatformLocal, LocksCountAndTheBlockIsZeroFilled) {
    PlatformHandle handle = platform_local_alloc(16);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(platform_local_size(handle), 16u);
    auto* block = static_cast<uint8_t*>(platform_local_lock(handle));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 16), std::vector<uint8_t>(16, 0));
    std::memset(block, 0xA5, 16);
    // A second lock reaches the same block; each unlock takes back one lock and tells whether
    // any is left, and an unlock without a lock fails.
    EXPECT_EQ(platform_local_lock(handle), block);
    EXPECT_TRUE(platform_local_unlock(handle));
    EXPECT_FALSE(platform_local_unlock(handle));
    EXPECT_FALSE(platform_local_unlock(handle));
    block = static_cast<uint8_t*>(platform_local_lock(handle));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[15], 0xA5);  // the contents outlive the unlocking
    EXPECT_FALSE(platform_local_unlock(handle));
    EXPECT_EQ(platform_local_free(handle), nullptr);
}

TEST(PlatformLocal, ForeignNullAndImpossibleHandles) {
    // A block that no allocation of the seam made, large enough to be read as a handle's header.
    alignas(16) uint64_t foreign_block[8] = {};
    const auto foreign = reinterpret_cast<PlatformHandle>(foreign_block);
    for (PlatformHandle handle : {foreign, PlatformHandle(nullptr)}) {
        EXPECT_EQ(platform_local_lock(handle), nullptr);
        EXPECT_FALSE(platform_local_unlock(handle));
        EXPECT_EQ(platform_local_size(handle), 0u);
        // Free answers the handle it could not free, and null for null.
        EXPECT_EQ(platform_local_free(handle), handle);
    }
    EXPECT_EQ(platform_local_alloc(SIZE_MAX), nullptr);
    EXPECT_EQ(platform_local_alloc(SIZE_MAX - 8), nullptr);
}

// ---- Directory search ----------------------------------------------------------------------

TEST(PlatformFindFiles, NamesMatchByExtensionInByteOrder) {
    Folder folder;
    for (const char* name :
         {"b2.qvp", "_x.qvp", "a.qvp", "10.qvp", "B1.qvp", "9.qvp", "a.qvp.txt", "qvp", "a.spi"})
        folder.touch(name);
    std::vector<std::string> names = {"left over"};
    ASSERT_TRUE(platform_find_files((folder / "*.qvp").c_str(), names));
    // Byte order, not a collation: digits, capitals, '_', small letters; "10" before "9".
    EXPECT_EQ(names,
              (std::vector<std::string>{"10.qvp", "9.qvp", "B1.qvp", "_x.qvp", "a.qvp", "b2.qvp"}));
    ASSERT_TRUE(platform_find_files((folder / "*.spi").c_str(), names));
    EXPECT_EQ(names, std::vector<std::string>{"a.spi"});
}

TEST(PlatformFindFiles, NothingFoundLeavesNoNames) {
    Folder folder;
    folder.touch("a.qvp");
    const std::string missing = folder / "missing";
    for (const std::string& pattern : {folder / "*.none", missing + PLATFORM_SEP + "*.qvp"}) {
        std::vector<std::string> names = {"left over"};
        EXPECT_FALSE(platform_find_files(pattern.c_str(), names)) << pattern;
        EXPECT_TRUE(names.empty()) << pattern;
    }
    std::vector<std::string> names = {"left over"};
    EXPECT_FALSE(platform_find_files(nullptr, names));
    EXPECT_TRUE(names.empty());
}

// ---- The program's own path --------------------------------------------------------------

TEST(PlatformModulePath, WholePathOrNothing) {
    char full[QV_PATH_MAX];
    const uint32_t length = platform_module_path(full, sizeof full);
    ASSERT_GT(length, 0u);
    ASSERT_EQ(std::strlen(full), length);
    ASSERT_NE(std::strrchr(full, PLATFORM_SEP), nullptr);  // a path, not a bare name
    EXPECT_TRUE(fs::is_regular_file(full));

    // Room for the path and its terminator is enough; one byte less fails whole, and nothing is
    // written past the size given.
    struct Case {
        uint32_t size;
        uint32_t expected;
    } cases[] = {{length + 1, length}, {length, 0}, {length / 2, 0}, {1, 0}, {0, 0}};
    for (const Case& c : cases) {
        char buf[QV_PATH_MAX + 1];
        std::memset(buf, 'U', sizeof buf);
        EXPECT_EQ(platform_module_path(buf, c.size), c.expected) << c.size;
        if (c.expected) {
            EXPECT_STREQ(buf, full) << c.size;
        } else if (c.size >= 2) {
            EXPECT_EQ(buf[0], '\0') << c.size;  // no partial path
        }
        for (size_t i = c.size; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 'U') << c.size << " " << i;
    }
    EXPECT_EQ(platform_module_path(nullptr, QV_PATH_MAX), 0u);
}

// ---- Library loading -----------------------------------------------------------------------

TEST(PlatformLibrary, LoadsFindsAndUnloads) {
    void* library = platform_load(QV_TEST_LIBRARY);
    ASSERT_NE(library, nullptr);
    EXPECT_NE(platform_symbol(library, "qvinfo"), nullptr);
    EXPECT_EQ(platform_symbol(library, "no_such_function"), nullptr);
    EXPECT_EQ(platform_symbol(library, nullptr), nullptr);
    platform_unload(library);
}

TEST(PlatformLibrary, MissingOrBrokenLibrariesLoadAsNull) {
    Folder folder;
    folder.touch("text.qvp", "not a library");
    EXPECT_EQ(platform_load((folder / "missing.qvp").c_str()), nullptr);
    EXPECT_EQ(platform_load((folder / "text.qvp").c_str()), nullptr);
    EXPECT_EQ(platform_load(nullptr), nullptr);
    EXPECT_EQ(platform_symbol(nullptr, "qvinfo"), nullptr);
    platform_unload(nullptr);  // does nothing
}

}  // namespace

// ---- Folders held open ---------------------------------------------------------------------

namespace {
// The same folder is told by what it is, not by the path that led there.
TEST(PlatformFolderSame, TheFolderItselfNotItsPath) {
    Folder root;
    fs::create_directory(root / "a");
    fs::create_directory(root / "b");
    const PlatformFolderPtr a(platform_folder_open((root / "a").c_str()));
    const PlatformFolderPtr again(platform_folder_open((root / "a" + PLATFORM_SEP + ".").c_str()));
    const PlatformFolderPtr b(platform_folder_open((root / "b").c_str()));
    ASSERT_TRUE(a && again && b);
    EXPECT_TRUE(platform_folder_same(a.get(), again.get()));
    EXPECT_FALSE(platform_folder_same(a.get(), b.get()));
    EXPECT_FALSE(platform_folder_same(a.get(), nullptr));
    PlatformEntry found = PLATFORM_ENTRY_ERROR;
    const PlatformFolderPtr inner(platform_folder_enter(b.get(), "c", true, &found));
    const PlatformFolderPtr named(platform_folder_open((root / "b" + PLATFORM_SEP + "c").c_str()));
    EXPECT_TRUE(platform_folder_same(inner.get(), named.get()));
}

// A regular file opens with its size; anything else is refused at once, saying what it is, so
// that a reader can tell the user without looking at the name again.
TEST(PlatformOpenRegular, RefusesOtherKindsAndSaysWhich) {
    Folder root;
    root.touch("file", "four");
    fs::create_directory(root / "folder");
#ifdef _WIN32
    const std::string device = "NUL";
#else
    const std::string device = "/dev/null", pipe = root / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
#endif
    const struct {
        std::string path;
        PlatformKind kind;
    } cases[] = {
        {root / "folder", PLATFORM_KIND_FOLDER},
        {device, PLATFORM_KIND_DEVICE},
#ifndef _WIN32
        {pipe, PLATFORM_KIND_PIPE},  // no writer: opening it must not wait for one
#endif
    };
    for (const auto& c : cases) {
        PlatformKind kind = PLATFORM_KIND_FILE;
        EXPECT_EQ(platform_open_regular(c.path.c_str(), nullptr, &kind), nullptr) << c.path;
        EXPECT_EQ(errno, EINVAL) << c.path;
        EXPECT_EQ(kind, c.kind) << c.path;
    }
    unsigned long long size = 0;
    PlatformKind kind = PLATFORM_KIND_OTHER;
    FILE* file = platform_open_regular((root / "file").c_str(), &size, &kind);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(kind, PLATFORM_KIND_FILE);
    EXPECT_EQ(platform_open_regular((root / "missing").c_str(), nullptr, &kind), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(kind, PLATFORM_KIND_FILE);
}
}  // namespace
