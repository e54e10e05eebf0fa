// qvtpic.qvp: renders a dot chain as a LaTeX2e picture of tpic specials at a size the user
// enters in a small dialog.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform_files.h"
#include "tpic_internal.h"

namespace {
constexpr char kDescription[] = "LaTeX2e tpic special";
constexpr char kExtension[] = ".tpic";
}  // namespace

QV_EXTERN_C QV_EXPORT int32_t QV_CALL qvinfo(char* buffer, uint32_t length) noexcept {
    if (buffer && length) std::strncpy(buffer, kDescription, length);
    return 1;
}

QV_EXTERN_C QV_EXPORT int32_t QV_CALL qvplot(const Dot* chain, int32_t minx, int32_t miny,
                                             int32_t maxx, int32_t maxy, char* path) noexcept {
    if (!chain || !path) return 0;
    // A name that could not take the extension in the working buffer or in the caller's is
    // refused before the user is asked anything.
    const size_t length = strnlen(path, QV_PATH_MAX);
    if (length + sizeof kExtension > QV_PATH_MAX) return 0;
    const uint32_t w = uint16_t(QV_BOUND(maxx) - QV_BOUND(minx) + 1);
    const uint32_t h = uint16_t(QV_BOUND(maxy) - QV_BOUND(miny) + 1);
    const uint32_t longer = std::max(w ? w : 65536u, h ? h : 65536u);
    const uint32_t size = tpic_ask_size(kTpicCaption, kTpicNameLine, tpic_min_size(longer));
    if (!size) return 0;
    char name[QV_PATH_MAX];
    std::memcpy(name, path, length);
    std::memcpy(name + length, kExtension, sizeof kExtension);
    // Binary: the lines end in CR LF that the writer spells out, the same on every platform.
    // Written beside the name and moved into place only when every write, the flush and the
    // close succeeded: a full disk is a failure, and leaves any older picture whole.
    PlatformFolderPtr folder(platform_folder_of(name));
    PlatformNewFilePtr file(platform_new_file(folder.get()));
    if (!file) return 0;
    if (!tpic_write(platform_new_file_stream(file.get()), chain, minx, miny, maxx, maxy, size))
        return 0;
    if (platform_new_file_commit(file.release(), platform_last_component(name), true) !=
        PLATFORM_MOVE_DONE)
        return 0;
    std::memcpy(path + length, kExtension, sizeof kExtension);
    return 1;
}
