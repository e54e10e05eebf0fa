// The running program's own path, kept apart so that tests can place the "program" in a
// folder of their choosing by linking another definition.
#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

uint32_t platform_module_path(char* buf, uint32_t size) {
    if (!buf || size < 2) return 0;
#ifdef _WIN32
    // A path cut short comes back as size characters (without a terminator on older systems).
    DWORD n = GetModuleFileNameA(nullptr, buf, size);
#else
    ssize_t n = readlink("/proc/self/exe", buf, size);
#endif
    if (n <= 0 || static_cast<uint32_t>(n) >= size) {  // n == size: cut short
        buf[0] = '\0';
        return 0;
    }
    buf[n] = '\0';
    return static_cast<uint32_t>(n);
}
