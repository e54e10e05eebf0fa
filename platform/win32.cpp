// Windows side of the platform seam: the Win32 calls themselves.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform.h"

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
