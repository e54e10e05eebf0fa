/* The numbers that the engine, the plug-ins and both programs share, each named once here.
 * Plain C and nothing but #define, so that plug-ins written in C and the Windows resource
 * scripts include it as well.
 */
#ifndef QVCONST_H
#define QVCONST_H

/* The dot chain: sizes (radii in layout units) of the start dot, the marker and the dots for
 * bits 1 and 0; the gap given to every placement; the directions of a full turn. */
#define QV_START_SIZE 9
#define QV_MARKER_SIZE 5
#define QV_ONE_SIZE 6
#define QV_ZERO_SIZE 4
#define QV_GAP 9
#define QV_DIRECTIONS 256

/* Reading: the threshold mode of gray_threshold (darker than halfway between the mean and the
 * darkest grey) and the least roundness, out of 255, that the start dot scores. */
#define QV_READ_THRESHOLD (-2)
#define QV_START_ROUNDNESS 224

/* Largest side, in pixels, of a picture read and of every grey raster. */
#define QV_MAX_SIDE 4096

/* The largest picture an image-import plug-in delivers: 16384 pixels a side and 2^26 pixels in
 * all (A4 at 800 dpi is 6614 x 9354); the reader reduces what is over QV_MAX_SIDE. */
#define QV_IMPORT_MAX_SIDE (4 * QV_MAX_SIDE)
#define QV_IMPORT_MAX_PIXELS (1LL << 26)
/* The largest picture file read: an uncompressed 32-bit bitmap of QV_IMPORT_MAX_PIXELS and 1 MiB
 * of headers and colour table. The whole file is held in memory while it is read. */
#define QV_IMPORT_MAX_BYTES ((1LL << 28) + (1LL << 20))
/* The most pictures read from one file (a PDF's pages, a TIFF's directories): a document
 * feeder's batch. Pictures past it are not read, and the reading of the file says so. */
#define QV_IMPORT_MAX_PAGES 64

/* Size of every path and description buffer that crosses the interface, and of the dialogs'
 * text buffers. */
#define QV_PATH_MAX 1024

/* Dialog resources. The icon group of the About box, then the controls and commands. */
#define QV_ICON_DOTS 1000
#define QV_CMD_ABOUT 1001    /* the menu item "&About" */
#define QV_ID_BUILD 1002     /* About box: the build line */
#define QV_ID_FILE_NAME 1003 /* main dialog: the chosen file's name */
#define QV_ID_READ 1004      /* main dialog: the Read button */
#define QV_ID_WRITE 1005     /* main dialog: the Write button */
#define QV_ID_PLUGINS 1006   /* main dialog: the list of output plug-ins */
#define QV_ID_SET 1007       /* size dialog: the button */
#define QV_ID_SIZE 1008      /* size dialog: the size field */

/* The dialog program's string table. */
#define QV_STR_CAPTION 2000
#define QV_STR_READ_DONE 2001
#define QV_STR_READ_NO_PICTURE 2002
#define QV_STR_READ_UNPACK_FAILED 2003
#define QV_STR_WRITE_DONE 2004
#define QV_STR_WRITE_PACK_FAILED 2005
#define QV_STR_WRITE_ENCODE_FAILED 2006
#define QV_STR_SYSTEM_ERROR 2007

/* A resource number as text, QV_ID_TEXT(QV_ID_READ) is "1004": the GTK dialogs name their
 * widgets so, and tests find them by it. */
#define QV_ID_TEXT(id) QV_ID_TEXT_(id)
#define QV_ID_TEXT_(id) #id

#endif
