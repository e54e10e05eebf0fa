/* The image-import plug-in interface ("*.spi", version "00IN") as this project declares it,
 * in plain C: a plug-in written in C includes it as it stands.
 *
 *   GetPluginInfo(0, buf, len)  writes "00IN" and returns 4.
 *   IsSupported(path, header)   header is the file's first 2048 bytes, zero-filled; nonzero
 *                               when the plug-in reads the file. Decide from the bytes only.
 *   GetPicture(bytes, size, SUSIE_INPUT_MEMORY, &info, &bits, null, 0)
 *                               bytes are the whole file in memory, size their number (1 to
 *                               QV_IMPORT_MAX_BYTES); the plug-in reads them only during the
 *                               call. Returns 0 and stores two local memory handles: a
 *                               device-independent bitmap's information block (header and
 *                               colour table) and its pixel bits. The caller frees both.
 *                               Any other result is failure and the handles are untouched.
 *   GetPicture(path, 0, SUSIE_INPUT_FILE, ...)
 *                               the same from a file the plug-in opens itself. Quorvel's reader
 *                               opens a picture once, checks it and hands every plug-in the
 *                               bytes; only a plug-in that answers SUSIE_NOT_SUPPORTED to them
 *                               (one of another maker that reads files only) is asked so.
 * The input form is the flag's low 3 bits; the other bits are 0.
 *
 * Two optional exports, for a file that holds several pictures (a PDF's pages, a multi-page
 * TIFF from a document feeder). A host looks them up and uses them only when both are there; a
 * plug-in without them is read through GetPicture alone, which always delivers the first.
 *   GetPictureCount(buf, len, flag)
 *                               the input as GetPicture takes it; returns the number of
 *                               pictures in the file (1 or more), 0 when it cannot tell.
 *   GetPictureAt(buf, len, flag, index, &info, &bits, null, 0)
 *                               GetPicture for picture index (0 the first, the one GetPicture
 *                               delivers), with the same results and the same ownership;
 *                               SUSIE_BAD_DATA for an index at or past the count.
 */
#ifndef SUSIE_H
#define SUSIE_H

#include <stdint.h>

#include "qvconst.h"
#include "qvplatform.h"
#include "qvplugin.h"

#define SUSIE_HEADER_SIZE 2048

/* GetPicture's input forms, in the low 3 bits of its flag. */
#define SUSIE_INPUT_FILE 0u
#define SUSIE_INPUT_MEMORY 1u
#define SUSIE_INPUT_MASK 7u

/* GetPicture results. */
#define SUSIE_OK 0
#define SUSIE_NOT_SUPPORTED (-1)
#define SUSIE_BAD_DATA 2
#define SUSIE_NO_MEMORY 4
#define SUSIE_READ_ERROR 6

typedef int32_t(QV_CALL* SusieProgress)(int32_t num, int32_t denom, int32_t data);

typedef int32_t(QV_CALL* SusieGetPluginInfoFn)(int32_t infono, char* buf, int32_t buflen);
typedef int32_t(QV_CALL* SusieIsSupportedFn)(const char* filename, const void* header);
typedef int32_t(QV_CALL* SusieGetPictureFn)(const char* buf, int32_t len, uint32_t flag,
                                            PlatformHandle* info, PlatformHandle* bits,
                                            SusieProgress progress, int32_t data);
typedef int32_t(QV_CALL* SusieGetPictureCountFn)(const char* buf, int32_t len, uint32_t flag);
typedef int32_t(QV_CALL* SusieGetPictureAtFn)(const char* buf, int32_t len, uint32_t flag,
                                              int32_t index, PlatformHandle* info,
                                              PlatformHandle* bits, SusieProgress progress,
                                              int32_t data);

#endif
