/* The part of the platform seam that crosses the plug-in boundary, in plain C.
 *
 * An image-import plug-in hands its picture to the host in two local memory handles: a
 * device-independent bitmap's information block (header, then bit-field masks or colour
 * table) and its pixel bits. The plug-in allocates them with platform_local_alloc and the host
 * unlocks and frees them, so both sides use these functions over the one C allocator.
 * Failure is a 0 or null result.
 */
#ifndef QVPLATFORM_H
#define QVPLATFORM_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Local memory handles: a movable block reached by locking. */
typedef struct PlatformLocal* PlatformHandle;
PlatformHandle platform_local_alloc(size_t size); /* zero-filled; null on failure */
void* platform_local_lock(PlatformHandle handle); /* null for a null or foreign handle */
/* Takes back one lock; true while locks remain, false at the last one or when none is held. */
bool platform_local_unlock(PlatformHandle handle);
PlatformHandle platform_local_free(PlatformHandle handle); /* null on success, as LocalFree */
size_t platform_local_size(PlatformHandle handle);         /* 0 for a null or foreign handle */

/* Device-independent bitmap records in the Windows layout, little-endian, fixed widths. */
#pragma pack(push, 1)
typedef struct PlatformBitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight; /* positive: rows bottom-up; negative: top-down */
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} PlatformBitmapInfoHeader;
typedef struct PlatformRgbQuad {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
} PlatformRgbQuad;
#pragma pack(pop)
/* C99 has no static_assert: an array of negative size stops the compile instead. */
typedef char platform_info_header_is_40_bytes[sizeof(PlatformBitmapInfoHeader) == 40 ? 1 : -1];
typedef char platform_rgb_quad_is_4_bytes[sizeof(PlatformRgbQuad) == 4 ? 1 : -1];

/* biCompression values. */
#define PLATFORM_BI_RGB 0u
#define PLATFORM_BI_RLE8 1u
#define PLATFORM_BI_RLE4 2u
#define PLATFORM_BI_BITFIELDS 3u

#ifdef __cplusplus
}
#endif

#endif
