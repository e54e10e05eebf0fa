// One image-import plug-in, linked in: IsSupported on the input's first 2048 bytes, then
// GetPicture on the input in memory, as the host hands it, whatever the answer, and the
// delivered bitmap converted to grey as the host converts it. A plug-in that reads several
// pictures of a file is also asked their count and its last picture.
#include <algorithm>
#include <cstring>

#include "fuzz_support.h"
#include "import_internal.h"
#include "platform.h"
#include "quorvel.h"
#include "susie.h"

extern "C" int32_t QV_CALL IsSupported(const char* filename, const void* header) noexcept;
extern "C" int32_t QV_CALL GetPicture(const char* buf, int32_t len, uint32_t flag,
                                      PlatformHandle* info, PlatformHandle* bits,
                                      SusieProgress progress, int32_t data) noexcept;

// Only the plug-ins that read several pictures of a file define these.
extern "C" __attribute__((weak)) int32_t QV_CALL GetPictureCount(const char* buf, int32_t len,
                                                                 uint32_t flag) noexcept;
extern "C" __attribute__((weak)) int32_t QV_CALL
GetPictureAt(const char* buf, int32_t len, uint32_t flag, int32_t index, PlatformHandle* info,
             PlatformHandle* bits, SusieProgress progress, int32_t data) noexcept;

namespace {
// Converts a delivered picture as the host does, and releases it.
void take(PlatformHandle info, PlatformHandle bits) {
    const void* i = platform_local_lock(info);
    const void* b = platform_local_lock(bits);
    gray_free(dib_to_gray(static_cast<const uint8_t*>(i), platform_local_size(info),
                          static_cast<const uint8_t*>(b), platform_local_size(bits)));
    platform_local_unlock(info);
    platform_local_unlock(bits);
    platform_local_free(info);
    platform_local_free(bits);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t header[SUSIE_HEADER_SIZE] = {};
    std::memcpy(header, data, std::min(size, sizeof header));
    (void)IsSupported("input", header);
    PlatformHandle info = nullptr, bits = nullptr;
    // The host never hands over an empty file, nor one over its limit.
    if (size == 0 || size > QV_IMPORT_MAX_BYTES) return 0;
    const auto* bytes = reinterpret_cast<const char*>(data);
    if (GetPicture(bytes, int32_t(size), SUSIE_INPUT_MEMORY, &info, &bits, nullptr, 0) == SUSIE_OK)
        take(info, bits);
    if (!GetPictureCount || !GetPictureAt) return 0;
    // The host reads at most QV_IMPORT_MAX_PAGES; the last of those is the one furthest in.
    const int32_t count = GetPictureCount(bytes, int32_t(size), SUSIE_INPUT_MEMORY);
    const int32_t last = std::min<int32_t>(count, QV_IMPORT_MAX_PAGES) - 1;
    info = bits = nullptr;
    if (last >= 1 && GetPictureAt(bytes, int32_t(size), SUSIE_INPUT_MEMORY, last, &info, &bits,
                                  nullptr, 0) == SUSIE_OK)
        take(info, bits);
    return 0;
}
