// One image-import plug-in, linked in: IsSupported on the input's first 2048 bytes, then
// GetPicture on the input in memory, as the host hands it, whatever the answer, and the
// delivered bitmap converted to grey as the host converts it.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t header[SUSIE_HEADER_SIZE] = {};
    std::memcpy(header, data, std::min(size, sizeof header));
    (void)IsSupported("input", header);
    PlatformHandle info = nullptr, bits = nullptr;
    // The host never hands over an empty file, nor one over its limit.
    if (size == 0 || size > QV_IMPORT_MAX_BYTES ||
        GetPicture(reinterpret_cast<const char*>(data), int32_t(size), SUSIE_INPUT_MEMORY, &info,
                   &bits, nullptr, 0) != SUSIE_OK)
        return 0;
    const void* i = platform_local_lock(info);
    const void* b = platform_local_lock(bits);
    gray_free(dib_to_gray(static_cast<const uint8_t*>(i), platform_local_size(info),
                          static_cast<const uint8_t*>(b), platform_local_size(bits)));
    platform_local_unlock(info);
    platform_local_unlock(bits);
    platform_local_free(info);
    platform_local_free(bits);
    return 0;
}
