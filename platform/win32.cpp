// Windows side of the platform seam: the Win32 calls themselves.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform.h"
#include "platform_files.h"

bool platform_find_files(const char* pattern, std::vector<std::string>& names) {
    names.clear();
    if (!pattern) return false;
    const char* slash = std::strrchr(pattern, PLATFORM_SEP);
    const char* mask = slash ? slash + 1 : pattern;
    // Only "*.ext" patterns are used: the extension decides, compared exactly.
    if (mask[0] != '*' || mask[1] != '.') return false;
    const std::string ext = mask + 1;
    try {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(pattern, &found);
        if (search == INVALID_HANDLE_VALUE) return false;
        do {
            // The system matches short 8.3 names too ("a.qvpx" as A~1.QVP) and ignores case:
            // only the long name ending in the extension exactly counts, as on every platform.
            std::string name = found.cFileName;
            if (name.size() > ext.size() &&
                name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
                names.push_back(std::move(name));
        } while (FindNextFileA(search, &found));
        FindClose(search);
        // The system gives the folder's own order (NTFS sorts by its case rules, FAT not at
        // all): byte order makes it the same everywhere.
        std::sort(names.begin(), names.end());
    } catch (...) {
        names.clear();
    }
    return !names.empty();
}

void* platform_load(const char* path) {
    if (!path) return nullptr;
    // A plug-in that cannot load gives a null result, never a message box on the user's screen;
    // its own DLLs are searched beside it.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(previous);
    return library;
}

void* platform_symbol(void* library, const char* name) {
    if (!library || !name) return nullptr;
    FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
    void* address;
    static_assert(sizeof address == sizeof symbol, "code and data pointers are alike");
    std::memcpy(&address, &symbol, sizeof address);
    return address;
}

void platform_unload(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

namespace {
HLOCAL native(PlatformHandle handle) { return reinterpret_cast<HLOCAL>(handle); }

// A block of the local heap, fixed or movable (another maker's plug-in may use either), as
// against any other pointer: a fixed block is its own handle; a movable handle is the one its
// locked block leads back to. The probe's lock is taken back at once.
bool is_local(PlatformHandle handle) {
    if (!handle) return false;
    HLOCAL h = native(handle);
    if (LocalHandle(h) == h) return true;
    void* block = LocalLock(h);
    const bool movable = block && LocalHandle(block) == h;
    if (movable) LocalUnlock(h);
    return movable;
}
}  // namespace

PlatformHandle platform_local_alloc(size_t size) {
    return reinterpret_cast<PlatformHandle>(LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, size));
}

void* platform_local_lock(PlatformHandle handle) {
    return is_local(handle) ? LocalLock(native(handle)) : nullptr;
}

bool platform_local_unlock(PlatformHandle handle) {
    return is_local(handle) && LocalUnlock(native(handle)) != 0;
}

PlatformHandle platform_local_free(PlatformHandle handle) {
    if (!is_local(handle)) return handle;
    return reinterpret_cast<PlatformHandle>(LocalFree(native(handle)));
}

size_t platform_local_size(PlatformHandle handle) {
    return is_local(handle) ? LocalSize(native(handle)) : 0;
}

FILE* platform_temp_file() {
    // The C library's tmpfile() makes its file in the drive's root, which only an administrator
    // may write to: the user's temporary folder instead, removed when the stream is closed.
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) return nullptr;
    if (GetTempFileNameA(folder, "qv", 0, name) == 0) return nullptr;
    // "D": delete on close; "T": kept in memory while the cache allows.
    FILE* stream = std::fopen(name, "w+bTD");
    if (!stream) DeleteFileA(name);
    return stream;
}

// ---- Files made from names that come from outside ---------------------------------------
// A folder is held open from the moment it is reached until the file is in place, without
// FILE_SHARE_DELETE, so no folder on the way can be renamed, removed or swapped for a link
// meanwhile; the steps inside it then go by its full path.

struct PlatformFolder {
    HANDLE handle;
    std::wstring path;  // full, without a trailing separator
};

struct PlatformNewFile {
    PlatformFolder* folder;  // a hold of its own, so the caller may close the folder first
    FILE* stream;
    std::wstring path;  // the temporary file's full path
};

namespace {
// The ANSI names arrive in the system's code page and go to the wide calls, which take paths
// longer than MAX_PATH where the ANSI ones stop.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), length);
    return out;
}

// A full path as the wide calls take it past MAX_PATH ("\\?\C:\..." or "\\?\UNC\...").
std::wstring long_form(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\")) return path;
    if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// One component: no separator, no drive or stream (":"), and not the folder itself or its parent.
bool one_component(const char* name) {
    if (!name || !*name || std::strpbrk(name, "\\/:")) return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

std::wstring inside(const PlatformFolder* folder, const char* name) {
    return folder->path + L'\\' + wide(name);
}

void set_errno_from(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            errno = ENOENT;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        default:
            errno = EIO;
    }
}

PlatformEntry entry_of(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PLATFORM_ENTRY_LINK;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PLATFORM_ENTRY_FOLDER;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PLATFORM_ENTRY_OTHER;
    return PLATFORM_ENTRY_FILE;
}

PlatformEntry entry_at(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(long_form(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? PLATFORM_ENTRY_NONE
                   : PLATFORM_ENTRY_ERROR;
    }
    return entry_of(attributes);
}

// Opens and holds the folder at path (full); with no_link a reparse point is opened as itself
// and refused, so the hold is on the very folder that was looked at.
PlatformFolder* hold_folder(std::wstring path, bool no_link) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (no_link) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE handle = CreateFileW(long_form(path).c_str(), FILE_READ_ATTRIBUTES, kFolderShare,
                                nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from(GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (no_link && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(handle);
        errno = ENOTDIR;
        return nullptr;
    }
    auto* folder = new (std::nothrow) PlatformFolder{handle, {}};
    if (!folder) {
        CloseHandle(handle);
        errno = ENOMEM;
        return nullptr;
    }
    folder->path = std::move(path);
    return folder;
}

void remove_new_file(PlatformNewFile* file) {
    const int saved = errno;
    DeleteFileW(long_form(file->path).c_str());
    platform_folder_close(file->folder);
    delete file;
    errno = saved;
}

uint32_t random_word(uint32_t attempt) {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return (uint32_t(counter.QuadPart) * 2654435761u) ^ uint32_t(GetCurrentProcessId()) ^
           (attempt * 40503u);
}
}  // namespace

PlatformFolder* platform_folder_open(const char* path) {
    if (!path) return nullptr;
    try {
        const std::wstring given = wide(*path ? path : ".");
        const DWORD needed = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
        if (needed == 0) {
            set_errno_from(GetLastError());
            return nullptr;
        }
        std::wstring folder(needed, L'\0');
        const DWORD length = GetFullPathNameW(given.c_str(), needed, folder.data(), nullptr);
        if (length == 0 || length >= needed) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        folder.resize(length);
        // "C:\" keeps its separator; any other folder is named without one.
        while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/'))
            folder.pop_back();
        return hold_folder(std::move(folder), false);
    } catch (...) {
        return nullptr;
    }
}

PlatformFolder* platform_folder_enter(const PlatformFolder* parent, const char* name, bool create,
                                      PlatformEntry* found) {
    if (found) *found = PLATFORM_ENTRY_ERROR;
    if (!parent || !one_component(name)) {
        errno = EINVAL;
        return nullptr;
    }
    try {
        const std::wstring path = inside(parent, name);
        PlatformEntry there = entry_at(path);
        // Made by someone else between the two calls is as good as made here.
        if (there == PLATFORM_ENTRY_NONE && create &&
            (CreateDirectoryW(long_form(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS))
            there = entry_at(path);
        if (there == PLATFORM_ENTRY_FOLDER)
            if (PlatformFolder* folder = hold_folder(path, true)) return folder;
        const int saved = there == PLATFORM_ENTRY_NONE ? ENOENT : ENOTDIR;
        if (found) *found = entry_at(path);
        errno = saved;
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

PlatformFolder* platform_folder_of(const char* path) {
    if (!path) return nullptr;
    const char* leaf = platform_last_component(path);
    if (leaf == path) return platform_folder_open("");
    try {
        std::string folder(path, leaf);
        if (folder.size() == 3 && folder[1] == ':') return platform_folder_open(folder.c_str());
        folder.pop_back();  // the separator, unless it is the drive's root
        return platform_folder_open(folder.empty() ? "\\" : folder.c_str());
    } catch (...) {
        return nullptr;
    }
}

const char* platform_last_component(const char* path) {
    if (!path) return nullptr;
    // Both separators split a path here, and a drive ("C:name") too.
    const char* leaf = path;
    for (const char* c = path; *c; ++c)
        if (*c == '\\' || *c == '/' || (*c == ':' && c == path + 1)) leaf = c + 1;
    return leaf;
}

void platform_folder_close(PlatformFolder* folder) {
    if (!folder) return;
    CloseHandle(folder->handle);
    delete folder;
}

bool platform_folder_same(const PlatformFolder* a, const PlatformFolder* b) {
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (!a || !b || !GetFileInformationByHandle(a->handle, &ia) ||
        !GetFileInformationByHandle(b->handle, &ib))
        return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

PlatformEntry platform_entry(const PlatformFolder* folder, const char* name) {
    if (!folder || !one_component(name)) return PLATFORM_ENTRY_ERROR;
    try {
        return entry_at(inside(folder, name));
    } catch (...) {
        return PLATFORM_ENTRY_ERROR;
    }
}

PlatformNewFile* platform_new_file(const PlatformFolder* folder, bool) {
    if (!folder) return nullptr;
    try {
        // The new file holds the folder itself, as the caller's own hold may end first.
        PlatformFolder* own = hold_folder(folder->path, false);
        if (!own) return nullptr;
        auto* file = new (std::nothrow) PlatformNewFile{own, nullptr, {}};
        if (!file) {
            platform_folder_close(own);
            return nullptr;
        }
        // A name that nobody picks by chance; CREATE_NEW settles a clash all the same, and
        // makes nothing through a link of that name.
        for (uint32_t attempt = 0; attempt < 100; ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, ".quorvel-%08x", unsigned(random_word(attempt)));
            file->path = inside(own, name);
            HANDLE handle = CreateFileW(long_form(file->path).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                const DWORD error = GetLastError();
                if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
                set_errno_from(error);
                break;
            }
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
            if (fd < 0) {
                CloseHandle(handle);
                remove_new_file(file);
                return nullptr;
            }
            file->stream = _fdopen(fd, "wb");
            if (file->stream) return file;
            _close(fd);
            remove_new_file(file);
            return nullptr;
        }
        const int saved = errno;
        platform_folder_close(own);
        delete file;
        errno = saved;
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

FILE* platform_new_file_stream(PlatformNewFile* file) {
    return file ? file->stream : nullptr;
}

PlatformMove platform_new_file_commit(PlatformNewFile* file, const char* name, bool replace) {
    if (!file) return PLATFORM_MOVE_FAILED;
    if (!one_component(name)) {
        platform_new_file_discard(file);
        errno = EINVAL;
        return PLATFORM_MOVE_FAILED;
    }
    // A full disk shows in a write, in the flush, in FlushFileBuffers or only in the close.
    bool whole = !std::ferror(file->stream) && std::fflush(file->stream) == 0 &&
                 FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file->stream))));
    const int saved = errno;
    whole = std::fclose(file->stream) == 0 && whole;
    if (whole) errno = saved;
    file->stream = nullptr;
    if (!whole) {
        remove_new_file(file);
        return PLATFORM_MOVE_FAILED;
    }
    PlatformMove result = PLATFORM_MOVE_DONE;
    try {
        const std::wstring target = inside(file->folder, name);
        const PlatformEntry there = replace ? entry_at(target) : PLATFORM_ENTRY_NONE;
        if (there == PLATFORM_ENTRY_FILE) {
            // Replacing moves over the entry itself: a file that became a link meanwhile is
            // replaced as a link, and nothing is written through it.
            if (!MoveFileExW(long_form(file->path).c_str(), long_form(target).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                set_errno_from(GetLastError());
                result = PLATFORM_MOVE_FAILED;
            }
        } else if (there != PLATFORM_ENTRY_NONE) {
            result = PLATFORM_MOVE_EXISTS;
        } else if (!MoveFileExW(long_form(file->path).c_str(), long_form(target).c_str(),
                                MOVEFILE_WRITE_THROUGH)) {
            // Without MOVEFILE_REPLACE_EXISTING the move itself refuses an existing name.
            const DWORD error = GetLastError();
            set_errno_from(error);
            result = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                         ? PLATFORM_MOVE_EXISTS
                         : PLATFORM_MOVE_FAILED;
        }
    } catch (...) {
        result = PLATFORM_MOVE_FAILED;
    }
    if (result == PLATFORM_MOVE_DONE) {
        platform_folder_close(file->folder);
        delete file;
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
    // Opening a named pipe or a device here neither blocks nor reads: its kind is asked of the
    // handle that would be read, and anything but a file on a disk is refused.
    std::wstring name;
    try {
        name = wide(path);
    } catch (...) {
        return nullptr;
    }
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder cannot be opened as a file at all: that is a file of another kind.
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            errno = EINVAL;
            if (kind) *kind = PLATFORM_KIND_FOLDER;
        } else {
            set_errno_from(error);
        }
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER length;
    const DWORD type = GetFileType(handle);
    const bool described = type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info);
    const bool folder = described && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!described || folder || !GetFileSizeEx(handle, &length)) {
        if (kind)
            *kind = type == FILE_TYPE_PIPE   ? PLATFORM_KIND_PIPE
                    : type == FILE_TYPE_CHAR ? PLATFORM_KIND_DEVICE
                    : folder                 ? PLATFORM_KIND_FOLDER
                                             : PLATFORM_KIND_OTHER;
        CloseHandle(handle);
        errno = EINVAL;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "rb");
    if (!file) {
        _close(fd);
        return nullptr;
    }
    if (size) *size = (unsigned long long)length.QuadPart;
    return file;
}

// New files keep the folder's default access on Windows: its inherited rules already decide
// who reads them.
unsigned platform_new_files_like(FILE*) {
    return 0;
}

void platform_new_files_restore(unsigned) {}

bool platform_scratch_folder(char* out, size_t capacity) {
    char base[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length >= sizeof base) return false;
    for (uint32_t attempt = 0; attempt < 100; ++attempt) {
        char path[MAX_PATH + 32];
        std::snprintf(path, sizeof path, "%squorvel-%08x", base, unsigned(random_word(attempt)));
        if (!CreateDirectoryA(path, nullptr)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return false;
        }
        const int n = std::snprintf(out, capacity, "%s\\", path);
        if (n < 0 || size_t(n) >= capacity) {
            RemoveDirectoryA(path);
            return false;
        }
        return true;
    }
    return false;
}

void platform_scratch_remove(const char* path, const char* name) {
    if (!path) return;
    if (name && *name) DeleteFileA((std::string(path) + name).c_str());
    RemoveDirectoryA(path);
}

void platform_binary_stream(FILE* stream) {
    if (stream) _setmode(_fileno(stream), _O_BINARY);
}

void platform_set_env(const char* name, const char* value) {
    _putenv_s(name, value ? value : "");
}

// Windows keeps its devices and processes outside the folders a user names.
// Windows gives large pages only to privileged processes that ask at allocation: no hint.
void platform_large_block(void*, size_t) {}

bool platform_system_path(const char*) {
    return false;
}
