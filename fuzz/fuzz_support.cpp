/*
 * Builds the scratch folder the fuzz harnesses write into, and checks it after each run. root()
 * makes the folder once per process, writes the target file and the out folder, and registers the
 * removal of all of it at exit. reset_output() must run before each run to empty out and lay down
 * its two links and the existing file. After the run, outside_untouched() and output_consistent()
 * compare the folder against that layout. nftw passes no context, so output_consistent shares its
 * argument and its finding with look_at through two file-scope variables, which makes it unusable
 * from two threads at once.
 */
#include "fuzz_support.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace qvfuzz {
namespace {
// The checks compare against these bytes without the terminating zero, so sizeof kTarget - 1 is
// 12.
constexpr char kTarget[] = "do not touch";

std::string make_root() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvfuzz-XXXXXX";
    // mkdtemp replaces the six X's in place through data(); without the folder no check can run,
    // so failure aborts.
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// Under FTW_DEPTH a folder comes after its contents, so std::remove finds it empty; under FTW_PHYS
// a link is removed itself, not followed.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    // A folder that cannot be opened yields an empty set.
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

void write_file(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // A zero size skips fwrite, since fwrite of zero bytes returns 0 and would count as a failure.
    if (!f || (size && std::fwrite(data, size, 1, f) != 1) || std::fclose(f) != 0) std::abort();
}
}  // namespace

const std::string& root() {
    // Built once on the first call; the exit handler calls root() again and gets this same path
    // back.
    static const std::string path = [] {
        std::string r = make_root();
        write_file(r + "/target", kTarget, sizeof kTarget - 1);
        mkdir((r + "/out").c_str(), 0700);
        // Removed with everything in it when the fuzzer ends.
        std::atexit([] { nftw(root().c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); });
        return r;
    }();
    return path;
}

void reset_output() {
    const std::string out = root() + "/out";
    // If out is missing, nftw fails and mkdir still creates it.
    nftw(out.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    mkdir(out.c_str(), 0700);
    // symlink fails when the name already exists, so this aborts unless the removal above emptied
    // out.
    if (symlink((root() + "/target").c_str(), (out + "/link").c_str()) != 0 ||
        symlink(root().c_str(), (out + "/up").c_str()) != 0)
        std::abort();
    write_file(out + "/taken", "old", 3);
}

bool outside_untouched() {
    const std::set<std::string> expected = {"input", "out", "target"};
    std::set<std::string> names = names_in(root());
    names.insert("input");  // the input file need not exist
    if (names != expected) {
        std::fprintf(stderr, "qvfuzz: an entry appeared beside the output folder\n");
        return false;
    }
    // Larger than the 12 expected bytes, so a grown target reads more and fails the length test.
    char bytes[64] = {};
    FILE* f = std::fopen((root() + "/target").c_str(), "rb");
    const size_t n = f ? std::fread(bytes, 1, sizeof bytes, f) : 0;
    if (f) std::fclose(f);
    if (n != sizeof kTarget - 1 || std::memcmp(bytes, kTarget, n) != 0) {
        std::fprintf(stderr, "qvfuzz: the file outside the output folder changed\n");
        return false;
    }
    struct stat st;
    // lstat does not follow the link, so a link replaced by a file or folder fails S_ISLNK.
    if (lstat((root() + "/out/link").c_str(), &st) != 0 || !S_ISLNK(st.st_mode) ||
        lstat((root() + "/out/up").c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "qvfuzz: a link in the output folder was replaced\n");
        return false;
    }
    return true;
}

namespace {
// The walk below takes no context: what it is told and what it found.
const char* g_written = nullptr;
bool g_leftover = false;

// A temporary file's name: ".quorvel-" and eight hex digits.
bool temporary_name(const char* name) {
    // Nine prefix characters and eight digits make 17.
    if (std::strncmp(name, ".quorvel-", 9) != 0 || std::strlen(name) != 17) return false;
    for (const char* c = name + 9; *c; ++c)
        if (!std::isxdigit(static_cast<unsigned char>(*c))) return false;
    return true;
}

int look_at(const char* path, const struct stat* st, int type, struct FTW* at) {
    if (type != FTW_F || !S_ISREG(st->st_mode)) return 0;
    // at->base is the offset of the file name in path; the one path reported written is exempt,
    // because a stored name may itself look temporary.
    if ((temporary_name(path + at->base) && !(g_written && std::strcmp(path, g_written) == 0)) ||
        st->st_size == 0)
        g_leftover = true;
    return 0;
}
}  // namespace

bool output_consistent(const char* written) {
    g_leftover = false;
    g_written = written;
    // FTW_PHYS keeps the walk inside out; following "up" would walk back through root.
    nftw((root() + "/out").c_str(), look_at, 16, FTW_PHYS);
    if (g_leftover) {
        std::fprintf(stderr, "qvfuzz: a temporary or empty file was left in the output folder\n");
        return false;
    }
    char bytes[8] = {};
    FILE* f = std::fopen((root() + "/out/taken").c_str(), "rb");
    const size_t n = f ? std::fread(bytes, 1, sizeof bytes, f) : 0;
    if (f) std::fclose(f);
    // Checked only when nothing was reported written; a written file may have replaced taken.
    // Eight bytes are read so that longer content gives n above 3.
    if (!written && (n != 3 || std::memcmp(bytes, "old", 3) != 0)) {
        std::fprintf(stderr, "qvfuzz: an existing file changed though nothing was written\n");
        return false;
    }
    return true;
}

}  // namespace qvfuzz
