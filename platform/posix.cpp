// Linux side of the platform seam: dirent, dlopen and malloc stand in for the Win32 calls.
#include "platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform_files.h"

bool platform_find_files(const char* pattern, std::vector<std::string>& names) {
    names.clear();
    if (!pattern) return false;
    const char* slash = std::strrchr(pattern, PLATFORM_SEP);
    std::string folder = slash ? std::string(pattern, slash - pattern + 1) : std::string("./");
    const char* mask = slash ? slash + 1 : pattern;
    // Only "*.ext" patterns are used: the extension decides, compared exactly.
    if (mask[0] != '*' || mask[1] != '.') return false;
    std::string ext = mask + 1;
    // A string copy or push_back that throws lands in the catch, which empties the list so the
    // result is false.
    try {
        DIR* dir = opendir(folder.c_str());
        if (!dir) return false;
        while (const dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > ext.size() &&
                name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
                names.push_back(std::move(name));
        }
        closedir(dir);
        // std::string compares bytes as unsigned char, so readdir's own order never reaches the
        // caller.
        std::sort(names.begin(), names.end());
    } catch (...) {
        names.clear();
    }
    return !names.empty();
}

void* platform_load(const char* path) {
    // RTLD_NOW resolves every symbol at load, so a plug-in with a missing symbol fails here
    // instead of at its first call; RTLD_LOCAL keeps its symbols from resolving another library
    // loaded later.
    return path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
}

void* platform_symbol(void* library, const char* name) {
    return library && name ? dlsym(library, name) : nullptr;
}

void platform_unload(void* library) {
    if (library) dlclose(library);
}

namespace {
// A handle is a malloc block behind this header; the magic tells our handles from others.
struct LocalHeader {
    uint64_t magic;
    size_t size;
    int32_t locks;
    // Makes the header 24 bytes where size_t is 8 bytes, so the bytes that follow it keep 8-byte
    // alignment.
    uint32_t pad;
};
constexpr uint64_t kLocalMagic = 0x51564c4f43414c31ull;  // "QVLOCAL1"

// Null for a null handle and for any block whose first word is not the magic. The handle must
// point to readable memory of at least a header's size.
LocalHeader* header_of(PlatformHandle handle) {
    auto* h = reinterpret_cast<LocalHeader*>(handle);
    return h && h->magic == kLocalMagic ? h : nullptr;
}
}  // namespace

void platform_large_block(void* block, size_t size) {
    // Worked case: block 0x7f0000100000 with size 6 MiB rounds begin up to 0x7f0000200000 and end
    // down to 0x7f0000600000, so the advice covers two 2 MiB spans. A block smaller than one span
    // gives end <= begin and no call.
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kLarge - 1);
    // Only whole spans inside the block: the advice covers pages of this block alone.
    if (block && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

PlatformHandle platform_local_alloc(size_t size) {
    // Without this check, sizeof(LocalHeader) + size would wrap for sizes near SIZE_MAX, and
    // calloc would return a block smaller than the one asked for.
    if (size > SIZE_MAX - sizeof(LocalHeader)) return nullptr;
    // calloc zeroes the block, so locks starts at 0 and the caller's bytes start zeroed, as
    // LMEM_ZEROINIT gives on Windows.
    auto* h = static_cast<LocalHeader*>(std::calloc(1, sizeof(LocalHeader) + size));
    if (!h) return nullptr;
    platform_large_block(h, sizeof(LocalHeader) + size);
    h->magic = kLocalMagic;
    h->size = size;
    return reinterpret_cast<PlatformHandle>(h);
}

// The block never moves, so every lock returns the same address. The count only records how many
// locks are still open.
void* platform_local_lock(PlatformHandle handle) {
    LocalHeader* h = header_of(handle);
    if (!h) return nullptr;
    ++h->locks;
    return h + 1;
}

// False for a foreign or unlocked handle. Otherwise true while locks remain after this one: with
// two locks, the first unlock answers true and the second false.
bool platform_local_unlock(PlatformHandle handle) {
    LocalHeader* h = header_of(handle);
    if (!h || h->locks == 0) return false;
    return --h->locks > 0;
}

// Null when the block was released; a handle that is not one of these blocks comes back unchanged
// and is left alone.
PlatformHandle platform_local_free(PlatformHandle handle) {
    LocalHeader* h = header_of(handle);
    if (!h) return handle;
    h->magic = 0;
    std::free(h);
    return nullptr;
}

// The size the caller asked for, not counting the header.
size_t platform_local_size(PlatformHandle handle) {
    LocalHeader* h = header_of(handle);
    return h ? h->size : 0;
}

// The C standard removes a tmpfile when it is closed or when the program ends normally.
FILE* platform_temp_file() { return std::tmpfile(); }

// POSIX streams make no text/binary distinction, so there is nothing to set.
void platform_binary_stream(FILE*) {}

void platform_set_env(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// Only the folder part is resolved. "/proc/self/fd/1" resolves "/proc/self/fd/" to
// "/proc/<pid>/fd" and matches, a bare "pic.png" resolves ".", and a folder that cannot be
// resolved answers false. The check needs a '/' or the end after the prefix, so "/device" is not
// "/dev".
bool platform_system_path(const char* path) {
    if (!path) return false;
    // The folder the path names, with its links resolved: /dev/stdin is /proc/self/fd/0.
    std::string folder(path, size_t(platform_last_component(path) - path));
    char resolved[PATH_MAX];
    if (!realpath(folder.empty() ? "." : folder.c_str(), resolved)) return false;
    for (const char* system : {"/dev", "/proc", "/sys"}) {
        const size_t n = std::strlen(system);
        if (std::strncmp(resolved, system, n) == 0 && (resolved[n] == '\0' || resolved[n] == '/'))
            return true;
    }
    return false;
}

// ---- Files made from names that come from outside ---------------------------------------
// Every step is taken relative to a folder descriptor, so a folder swapped for a link between
// two steps cannot redirect the next one.


struct PlatformFolder {
    // A descriptor opened with O_DIRECTORY that the folder owns; every step inside the folder goes
    // through it.
    int fd;
};

struct PlatformNewFile {
    int folder;       // a descriptor of its own, so the caller may close the folder first
    FILE* stream;
    // ".quorvel-" and eight hex digits come to 17 characters plus the terminator.
    char name[32];    // the temporary name inside the folder
};

namespace {
// Takes ownership of fd: it is closed when the record cannot be allocated. A negative fd passes
// through as null with open's errno untouched.
PlatformFolder* folder_of(int fd) {
    if (fd < 0) return nullptr;
    auto* folder = static_cast<PlatformFolder*>(std::malloc(sizeof(PlatformFolder)));
    if (!folder) {
        close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    folder->fd = fd;
    return folder;
}

// ENOENT means nothing is there; any other failure, such as EACCES, is reported as an error rather
// than as absence.
PlatformEntry entry_at(int folder, const char* name) {
    struct stat st;
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? PLATFORM_ENTRY_NONE : PLATFORM_ENTRY_ERROR;
    if (S_ISLNK(st.st_mode)) return PLATFORM_ENTRY_LINK;
    if (S_ISREG(st.st_mode)) return PLATFORM_ENTRY_FILE;
    if (S_ISDIR(st.st_mode)) return PLATFORM_ENTRY_FOLDER;
    return PLATFORM_ENTRY_OTHER;
}

// The move that never replaces: renameat2 where the file system has it, else a hard link
// (which fails on an existing name too) and the removal of the temporary name.
int move_no_replace(int folder, const char* from, const char* to) {
    if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
    // These three errors mean the file system or kernel lacks the flag. Any other error, EEXIST
    // included, goes back to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    if (linkat(folder, from, folder, to, 0) != 0) return -1;
    unlinkat(folder, from, 0);
    return 0;
}

// The caller must have closed the stream first. errno is saved so that the caller still sees the
// failure that led here.
void remove_new_file(PlatformNewFile* file) {
    const int saved = errno;
    unlinkat(file->folder, file->name, 0);
    close(file->folder);
    std::free(file);
    errno = saved;
}
}  // namespace

PlatformFolder* platform_folder_open(const char* path) {
    if (!path) return nullptr;
    // Without O_NOFOLLOW, links in the user's own path are followed, and O_DIRECTORY refuses a
    // non-folder with ENOTDIR.
    return folder_of(open(*path ? path : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

PlatformFolder* platform_folder_enter(const PlatformFolder* parent, const char* name, bool create,
                                      PlatformEntry* found) {
    // Set first, so that rejected arguments also report an error entry.
    if (found) *found = PLATFORM_ENTRY_ERROR;
    if (!parent || !name || !*name || std::strchr(name, '/')) {
        errno = EINVAL;
        return nullptr;
    }
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // With O_NOFOLLOW, a link at name makes the open fail instead of being entered.
    int fd = openat(parent->fd, name, kFlags);
    // Made by someone else between the two calls is as good as made here.
    if (fd < 0 && errno == ENOENT && create &&
        (mkdirat(parent->fd, name, 0777) == 0 || errno == EEXIST))
        fd = openat(parent->fd, name, kFlags);
    // Looks at what stands there only after the failure, then restores errno so that the caller
    // sees why openat failed.
    if (fd < 0 && found) {
        const int saved = errno;
        *found = entry_at(parent->fd, name);
        errno = saved;
    }
    return folder_of(fd);
}

bool platform_folder_same(const PlatformFolder* a, const PlatformFolder* b) {
    struct stat sa, sb;
    if (!a || !b || fstat(a->fd, &sa) != 0 || fstat(b->fd, &sb) != 0) return false;
    // Device and inode together identify a folder whatever path reached it.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// "out/a.png" opens "out/", "/a.png" opens "/", and "a.png" opens the current folder.
PlatformFolder* platform_folder_of(const char* path) {
    if (!path) return nullptr;
    const char* leaf = platform_last_component(path);
    if (leaf == path) return platform_folder_open("");
    try {
        return platform_folder_open(std::string(path, leaf).c_str());
    } catch (...) {
        return nullptr;
    }
}

// A path ending in a separator gives an empty name, which the calls that take a name refuse.
const char* platform_last_component(const char* path) {
    if (!path) return nullptr;
    const char* sep = std::strrchr(path, PLATFORM_SEP);
    return sep ? sep + 1 : path;
}

void platform_folder_close(PlatformFolder* folder) {
    if (!folder) return;
    close(folder->fd);
    std::free(folder);
}

PlatformEntry platform_entry(const PlatformFolder* folder, const char* name) {
    if (!folder || !name || !*name) return PLATFORM_ENTRY_ERROR;
    return entry_at(folder->fd, name);
}

PlatformNewFile* platform_new_file(const PlatformFolder* folder, bool owner_only) {
    if (!folder) return nullptr;
    auto* file = static_cast<PlatformNewFile*>(std::calloc(1, sizeof(PlatformNewFile)));
    if (!file) return nullptr;
    // The file owns a duplicate of the descriptor, so the caller's folder may be closed before the
    // commit.
    file->folder = fcntl(folder->fd, F_DUPFD_CLOEXEC, 0);
    if (file->folder < 0) {
        std::free(file);
        return nullptr;
    }
    // A random name that nobody picks by chance; O_EXCL settles a clash all the same.
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint32_t random = 0;
        // GRND_NONBLOCK keeps the call from waiting for the entropy pool; a short or failed read
        // falls back to mixing the clock, the pid and the attempt.
        if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
            random = uint32_t(clock()) * 2654435761u ^ uint32_t(getpid()) ^ uint32_t(attempt);
        std::snprintf(file->name, sizeof file->name, ".quorvel-%08x", unsigned(random));
        const int fd = openat(file->folder, file->name,
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              owner_only ? 0600 : 0666);
        if (fd < 0) {
            // Only a name clash earns another try; any other error ends the loop, and after 100
            // clashes errno is still EEXIST.
            if (errno == EEXIST) continue;
            break;
        }
        file->stream = fdopen(fd, "wb");
        if (file->stream) return file;
        close(fd);
        remove_new_file(file);
        return nullptr;
    }
    const int saved = errno;
    close(file->folder);
    std::free(file);
    errno = saved;
    return nullptr;
}

FILE* platform_new_file_stream(PlatformNewFile* file) {
    return file ? file->stream : nullptr;
}

PlatformMove platform_new_file_commit(PlatformNewFile* file, const char* name, bool replace) {
    if (!file) return PLATFORM_MOVE_FAILED;
    if (!name || !*name || std::strchr(name, '/')) {
        platform_new_file_discard(file);
        errno = EINVAL;
        return PLATFORM_MOVE_FAILED;
    }
    // A full disk shows in a write, in the flush, in fsync or only in the close: all count.
    bool whole = !std::ferror(file->stream) && std::fflush(file->stream) == 0 &&
                 fsync(fileno(file->stream)) == 0;
    const int saved = errno;
    // fclose runs even after an earlier failure, so the stream is always released. On success,
    // errno is put back to its value before the close.
    whole = std::fclose(file->stream) == 0 && whole;
    if (whole) errno = saved;
    file->stream = nullptr;
    if (!whole) {
        remove_new_file(file);
        return PLATFORM_MOVE_FAILED;
    }
    PlatformMove result = PLATFORM_MOVE_DONE;
    // Without replace nothing is looked at: move_no_replace alone decides, so there is no gap
    // between a check and the move.
    const PlatformEntry there = replace ? entry_at(file->folder, name) : PLATFORM_ENTRY_NONE;
    if (there == PLATFORM_ENTRY_FILE) {
        // rename replaces the entry itself: even if the file became a link meanwhile, nothing
        // is written through it.
        if (renameat(file->folder, file->name, file->folder, name) != 0)
            result = PLATFORM_MOVE_FAILED;
    } else if (there != PLATFORM_ENTRY_NONE) {
        // A folder, link, device or unreadable entry under the name is left untouched even when
        // replacing was asked.
        result = PLATFORM_MOVE_EXISTS;
    } else if (move_no_replace(file->folder, file->name, name) != 0) {
        result = errno == EEXIST ? PLATFORM_MOVE_EXISTS : PLATFORM_MOVE_FAILED;
    }
    // On success, only the descriptor and the record go; the bytes now live under name.
    if (result == PLATFORM_MOVE_DONE) {
        close(file->folder);
        std::free(file);
    } else {
        remove_new_file(file);
    }
    return result;
}

void platform_new_file_discard(PlatformNewFile* file) {
    if (!file) return;
    if (file->stream) std::fclose(file->stream);
    file->stream = nullptr;
    remove_new_file(file);
}

FILE* platform_open_regular(const char* path, unsigned long long* size, PlatformKind* kind) {
    if (kind) *kind = PLATFORM_KIND_FILE;
    if (!path) return nullptr;
    // Without O_NONBLOCK opening a pipe waits for a writer that may never come.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        if (kind)
            *kind = S_ISDIR(st.st_mode)    ? PLATFORM_KIND_FOLDER
                    : S_ISFIFO(st.st_mode) ? PLATFORM_KIND_PIPE
                    : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? PLATFORM_KIND_DEVICE
                                                                 : PLATFORM_KIND_OTHER;
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    // O_NONBLOCK is cleared before fdopen, so the stream reads as an ordinary blocking one.
    const int flags = fcntl(fd, F_GETFL);
    FILE* file = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb")
                                                                             : nullptr;
    if (!file) {
        close(fd);
        return nullptr;
    }
    // The size comes from the same fstat that accepted the file.
    if (size) *size = (unsigned long long)st.st_size;
    return file;
}

unsigned platform_new_files_like(FILE* data) {
    struct stat facts;
    // The permission bits that group and others lack on data: a 0640 file gives 037, so with a
    // saved 022 a new 0666 file comes out 0640. With no stream, or when fstat fails, 077 leaves
    // the owner alone.
    const mode_t hidden = data && fstat(fileno(data), &facts) == 0 ? ~facts.st_mode & 077 : 077;
    // umask can only be read by setting it, so it is set to 0 for a moment. The mask is
    // process-wide and affects every file created meanwhile.
    const mode_t saved = umask(0);
    umask(saved | hidden);
    return unsigned(saved);
}

void platform_new_files_restore(unsigned saved) {
    umask(mode_t(saved));
}

bool platform_scratch_folder(char* out, size_t capacity) {
    const char* base = std::getenv("TMPDIR");
    if (!base || !*base) base = "/tmp";
    std::string path = std::string(base) + "/quorvel-XXXXXX";
    // mkdtemp replaces the six X characters in place and fails when TMPDIR is not writable.
    if (!mkdtemp(path.data())) return false;  // made 0700
    path += '/';
    // The path plus its terminator must fit in capacity; otherwise the new folder is removed
    // again.
    if (path.size() >= capacity) {
        rmdir(path.c_str());
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

void platform_scratch_remove(const char* path, const char* name) {
    if (!path) return;
    // With O_NOFOLLOW, a link at path is not entered, so the unlink acts only inside that folder.
    // rmdir then fails quietly if the folder is not empty.
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (name && *name) unlinkat(fd, name, 0);
    close(fd);
    rmdir(path);
}
