/* The interface records as the Windows compiler lays them out, checked against the system's
 * own declarations where it has them. Compiled in both Windows builds; the 32-bit figures
 * are the interface's own and hold only where pointers have 4 bytes. */
#include <stddef.h>
#include <windows.h>

#include "platform.h"
#include "qvplugin.h"

#define SAME_FIELD(ours, theirs, field)                                                    \
    static_assert(offsetof(ours, field) == offsetof(theirs, field) &&                     \
                       sizeof(ours::field) == sizeof(theirs::field),           \
                   #field " lies where the system has it")

using InfoHeader = PlatformBitmapInfoHeader;
using RgbQuad = PlatformRgbQuad;

static_assert(sizeof(InfoHeader) == sizeof(BITMAPINFOHEADER), "BITMAPINFOHEADER size");
SAME_FIELD(InfoHeader, BITMAPINFOHEADER, biSize);
SAME_FIELD(InfoHeader, BITMAPINFOHEADER, biWidth);
SAME_FIELD(InfoHeader, BITMAPINFOHEADER, biHeight);
SAME_FIELD(InfoHeader, BITMAPINFOHEADER, biPlanes);
SAME_FIELD(InfoHeader, BITMAPINFOHEADER, biBitCount);
SAME_FIELD(InfoHeader, BITMAPINFOHEADER, biCompression);
SAME_FIELD(InfoHeader, BITMAPINFOHEADER, biSizeImage);
SAME_FIELD(InfoHeader, BITMAPINFOHEADER, biXPelsPerMeter);
SAME_FIELD(InfoHeader, BITMAPINFOHEADER, biYPelsPerMeter);
SAME_FIELD(InfoHeader, BITMAPINFOHEADER, biClrUsed);
SAME_FIELD(InfoHeader, BITMAPINFOHEADER, biClrImportant);

static_assert(sizeof(RgbQuad) == sizeof(RGBQUAD), "RGBQUAD size");
SAME_FIELD(RgbQuad, RGBQUAD, rgbBlue);
SAME_FIELD(RgbQuad, RGBQUAD, rgbGreen);
SAME_FIELD(RgbQuad, RGBQUAD, rgbRed);
SAME_FIELD(RgbQuad, RGBQUAD, rgbReserved);

static_assert(PLATFORM_BI_RGB == BI_RGB && PLATFORM_BI_RLE8 == BI_RLE8 &&
                   PLATFORM_BI_RLE4 == BI_RLE4 && PLATFORM_BI_BITFIELDS == BI_BITFIELDS,
               "compression codes");

/* A local memory handle is the system's: as wide as HLOCAL. */
static_assert(sizeof(PlatformHandle) == sizeof(HLOCAL), "handles are HLOCAL");

#ifdef _WIN64
static_assert(sizeof(Dot) == 16 && offsetof(Dot, link) == 8, "Dot on 64-bit Windows");
#else
/* The output interface's dot as every 32-bit plug-in reads it. */
static_assert(sizeof(Dot) == 12, "Dot is 12 bytes");
static_assert(offsetof(Dot, x) == 0 && offsetof(Dot, y) == 2 && offsetof(Dot, size) == 4,
               "Dot's centre and size");
static_assert(offsetof(Dot, link) == 8, "Dot's link at 8");
static_assert(sizeof(PlatformHandle) == 4, "handles are 4 bytes");
static_assert(sizeof(void*) == 4 && sizeof(int32_t) == 4, "32-bit slots");
#endif
