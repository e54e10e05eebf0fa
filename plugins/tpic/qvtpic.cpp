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

struct TpicFile {
    const Dot* chain;
    int32_t minx, miny, maxx, maxy;
    uint32_t size;
};

bool put_tpic(FILE* out, void* context) {
    const auto& p = *static_cast<const TpicFile*>(context);
    return tpic_write(out, p.chain, p.minx, p.miny, p.maxx, p.maxy, p.size);
}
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
    // A picture written again replaces the old one only whole: a full disk leaves it as it was.
    TpicFile picture{chain, minx, miny, maxx, maxy, size};
    const PlatformWrite written = platform_write_whole(name, true, put_tpic, &picture);
    if (written != PLATFORM_WRITE_DONE) {
        std::memcpy(path, name, length + sizeof kExtension);  // the name the refusal speaks of
        return platform_write_plot_result(written);
    }
    std::memcpy(path + length, kExtension, sizeof kExtension);
    return 1;
}
