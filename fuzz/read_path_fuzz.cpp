// The whole read path on any bytes taken as a bitmap file: the bitmap plug-in (linked in)
// delivers it from memory, as the host hands it, the engine turns it to grey, finds and walks the
// dots, and the payload is unpacked into an output folder laid out as for the unpacker's harness.
// After every run nothing outside the output folder may have changed.
#include <cstdio>
#include <cstdlib>

#include "decode_internal.h"
#include "fuzz_support.h"
#include "import_internal.h"
#include "platform.h"
#include "quorvel.h"
#include "susie.h"

extern "C" int32_t QV_CALL GetPicture(const char* buf, int32_t len, uint32_t flag,
                                      PlatformHandle* info, PlatformHandle* bits,
                                      SusieProgress progress, int32_t data) noexcept;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PlatformHandle info = nullptr, bits = nullptr;
    // The host never hands over an empty file, nor one over its limit.
    if (size == 0 || size > QV_IMPORT_MAX_BYTES ||
        GetPicture(reinterpret_cast<const char*>(data), int32_t(size), SUSIE_INPUT_MEMORY, &info,
                   &bits, nullptr, 0) != SUSIE_OK)
        return 0;
    const void* i = platform_local_lock(info);
    const void* b = platform_local_lock(bits);
    GrayImage* image = dib_to_gray(static_cast<const uint8_t*>(i), platform_local_size(info),
                                   static_cast<const uint8_t*>(b), platform_local_size(bits));
    platform_local_free(info);
    platform_local_free(bits);
    FILE* stream = std::tmpfile();
    if (!stream) {
        gray_free(image);
        return 0;
    }
    if (dot_decode_image(image, stream)) {
        qvfuzz::reset_output();
        std::rewind(stream);
        char dir[QV_PATH_MAX];
        std::snprintf(dir, sizeof dir, "%s/out/", qvfuzz::root().c_str());
        PayloadResult result;
        payload_unpack_to(stream, dir, sizeof dir, PAYLOAD_REPLACE, &result);
        if (!qvfuzz::outside_untouched() ||
            !qvfuzz::output_consistent(result.status == PAYLOAD_DONE ? dir : nullptr))
            std::abort();
    }
    std::fclose(stream);
    return 0;
}
