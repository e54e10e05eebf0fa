/* An image-import plug-in written in C, as other makers write theirs. Built with
 * -std=c99 -pedantic -Werror, it proves that both plug-in ABI headers are plain C; loaded by
 * the importer's tests, it shows that a C plug-in's handles reach the host intact. */
#include <string.h>

#include "qvplatform.h"
#include "qvplugin.h"
#include "susie.h"

/* Files that begin with this are this plug-in's. */
static const char kMagic[] = "C99PIC";

/* A 3 x 4 "F"-like picture, top row first, one bit a pixel (1 the colour, 0 white): neither a
 * flipped nor a mirrored reading looks the same. */
static const uint8_t kRows[4] = {0xE0, 0x80, 0xC0, 0x80};

QV_EXPORT int32_t QV_CALL GetPluginInfo(int32_t infono, char* buf, int32_t buflen) {
    if (infono != 0 || !buf || buflen < 5) return 0;
    memcpy(buf, "00IN", 5);
    return 4;
}

QV_EXPORT int32_t QV_CALL IsSupported(const char* filename, const void* header) {
    (void)filename;
    return header && memcmp(header, kMagic, sizeof kMagic - 1) == 0;
}

/* A new handle holding a copy of size bytes; null without memory. */
static PlatformHandle handle_of(const void* bytes, size_t size) {
    PlatformHandle handle = platform_local_alloc(size);
    void* block = platform_local_lock(handle);
    if (!block) {
        platform_local_free(handle);
        return NULL;
    }
    memcpy(block, bytes, size);
    platform_local_unlock(handle);
    return handle;
}

QV_EXPORT int32_t QV_CALL GetPicture(const char* buf, int32_t len, uint32_t flag,
                                     PlatformHandle* info, PlatformHandle* bits,
                                     SusieProgress progress, int32_t data) {
    PlatformBitmapInfoHeader header;
    /* White, then blue 30, green 60, red 90: grey 60. */
    const PlatformRgbQuad table[2] = {{255, 255, 255, 0}, {30, 60, 90, 0}};
    uint8_t block[sizeof header + sizeof table];
    uint8_t pixels[4 * 4] = {0}; /* rows padded to 4 bytes, bottom row first */
    PlatformHandle info_handle, bits_handle;
    int y;

    (void)progress;
    (void)data;
    /* A file named, or its bytes in memory: the picture is the same whatever they hold. */
    if (!buf || !info || !bits) return SUSIE_NOT_SUPPORTED;
    if (!((flag & SUSIE_INPUT_MASK) == SUSIE_INPUT_FILE && len == 0) &&
        !((flag & SUSIE_INPUT_MASK) == SUSIE_INPUT_MEMORY && len > 0))
        return SUSIE_NOT_SUPPORTED;
    memset(&header, 0, sizeof header);
    header.biSize = sizeof header;
    header.biWidth = 3;
    header.biHeight = 4;
    header.biPlanes = 1;
    header.biBitCount = 1;
    header.biCompression = PLATFORM_BI_RGB;
    header.biClrUsed = 2;
    memcpy(block, &header, sizeof header);
    memcpy(block + sizeof header, table, sizeof table);
    for (y = 0; y < 4; ++y) pixels[4 * (3 - y)] = kRows[y];

    info_handle = handle_of(block, sizeof block);
    bits_handle = handle_of(pixels, sizeof pixels);
    if (!info_handle || !bits_handle) {
        platform_local_free(info_handle);
        platform_local_free(bits_handle);
        return SUSIE_NO_MEMORY;
    }
    *info = info_handle;
    *bits = bits_handle;
    return SUSIE_OK;
}
