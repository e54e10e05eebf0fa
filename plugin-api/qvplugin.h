/* Quorvel output plug-in interface.
 *
 * An output plug-in is a library named "*.qvp" beside the program. It exports exactly two
 * functions, qvinfo and qvplot, with C linkage and the QV_CALL convention:
 *
 *   int32_t qvinfo(char* buffer, uint32_t length);
 *       Copies the plug-in's description into buffer by the strncpy rule (at most length
 *       bytes; no terminator when the description fills them) and returns nonzero when the
 *       plug-in is usable.
 *
 *   int32_t qvplot(const Dot* chain, int32_t minx, int32_t miny, int32_t maxx, int32_t maxy,
 *                  char* path);
 *       Renders the chain (its newest dot; follow link to the start dot) to the file
 *       path + extension and, on success, appends the extension to path as well. Only the low
 *       16 bits of each bound slot count, as a signed value. Returns 1 when the file was
 *       written, 0 otherwise; on 0 the path is unchanged. path is a 1024-byte buffer.
 *
 * The host owns the chain; a plug-in only reads it and keeps nothing after the call.
 *
 * What a plug-in may do with path: create the one file path + extension, and nothing else.
 * path names the data file the chain was made from (or a name the host chose), but everything
 * the picture needs is in the chain: a plug-in never opens path or any other file by name to
 * read it. The file is made through the host's careful writer (platform_write_whole in
 * platform_files.h, or the engine's gray_write_bmp): never through a symbolic link, never onto a
 * pipe, a device or a folder, and a picture written again replaces the old one only whole, after
 * every byte and the close succeeded, so that a full disk leaves the old picture as it was.
 * A plug-in that cannot write its file and knows why returns one of the QV_PLOT_* values below
 * instead of 0, with path + extension then in path, so that the host can name the file and the
 * reason (the system's error number stays in errno for the last two); the host restores path
 * before it asks the next plug-in. 0 says only that nothing was written.
 */
#ifndef QVPLUGIN_H
#define QVPLUGIN_H

#include <stdint.h>

#include "qvconst.h"

#if defined(_WIN32) && !defined(_WIN64)
#define QV_CALL __stdcall
#else
#define QV_CALL
#endif

#if defined(_WIN32)
#define QV_EXPORT __declspec(dllexport)
#else
#define QV_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define QV_EXTERN_C extern "C"
#define QV_NOEXCEPT noexcept
#else
#define QV_EXTERN_C
#define QV_NOEXCEPT
#endif

/* One placed dot: centre and radius in dot units, y growing upwards; link is the dot placed
 * before it, null for the start dot. */
typedef struct Dot {
    int16_t x;
    int16_t y;
    uint16_t size;
    struct Dot* link;
} Dot;

typedef int32_t(QV_CALL* QvInfoFn)(char* buffer, uint32_t length);
typedef int32_t(QV_CALL* QvPlotFn)(const Dot* chain, int32_t minx, int32_t miny, int32_t maxx,
                                   int32_t maxy, char* path);

/* Why qvplot wrote nothing, for a plug-in that can say (any other value below 1 says nothing
 * more than 0). */
#define QV_PLOT_LINK (-1)          /* a symbolic link stands at the name: never written through */
#define QV_PLOT_NOT_FILE (-2)      /* a folder, a pipe or a device stands there */
#define QV_PLOT_EXISTS (-3)        /* a file stands there that the plug-in does not replace */
#define QV_PLOT_CANNOT_CREATE (-4) /* the folder cannot be written in (errno) */
#define QV_PLOT_WRITE_FAILED (-5)  /* the bytes or the close failed, a full disk (errno) */

/* The bound slots carry a signed 16-bit value in their low half. */
#define QV_BOUND(slot) ((int16_t)(uint16_t)((uint32_t)(slot) & 0xFFFFu))

#endif
