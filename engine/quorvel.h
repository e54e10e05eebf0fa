/* Quorvel engine: keeps a small data file on paper as a chain of round dots.
 *
 * Writing:  payload_pack(file, tmp); rewind(tmp); dot_encode(tmp, path, choice);
 *           dot_encode lays the bytes out with dot_place and has an output plug-in render the
 *           chain (plugin_plot); the plug-in appends its extension to path.
 * Reading:  dot_decode(picture, tmp); rewind(tmp); payload_unpack(tmp, dir, sizeof dir);
 *           dot_decode imports the picture through image-import plug-ins (image_import),
 *           smooths and thresholds it (gray_*), labels the dots (blob_*) and walks them.
 *
 * Conventions: 0 or null is failure, and every function given null answers 0 or null.
 * Results belong to the caller, who releases them with the matching function (gray_free,
 * blob_free_ring, dot_free_chain). Nothing here prints; the front ends turn failures into
 * words. Every entry point is noexcept: running out of memory is a 0 or null result.
 * One chain can be under construction at a time (the encoder keeps its direction).
 */
#ifndef QUORVEL_H
#define QUORVEL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "qvconst.h"
#include "qvplugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Grey rasters ------------------------------------------------------------------- */

/* 8-bit grey raster, 1..4096 pixels each way, row 0 first; pixel (x, y) is
 * pixels[y * width + x]. Record and pixels are one block. */
typedef struct GrayImage {
    uint16_t width;
    uint16_t height;
    uint8_t* pixels;
} GrayImage;

/* A new image with every pixel 0; null for a side of 0 or above 4096, or without memory. */
GrayImage* gray_create(uint16_t width, uint16_t height) QV_NOEXCEPT;
/* Releases an image; null is ignored. */
void gray_free(GrayImage* image) QV_NOEXCEPT;
/* A new image one pixel smaller each way, each pixel the truncated mean of a 2x2 block of
 * the source; null for null, a source 1 pixel wide or high, or without memory. */
GrayImage* gray_smooth(const GrayImage* source) QV_NOEXCEPT;
/* Rewrites the image to mark (selected pixels) and 0 (the rest) by the threshold rule of
 * mode (-2: darker than halfway between mean and darkest; -1: darker than the mean; 0: above
 * 127; 1: above the mean; 2: above halfway between mean and brightest; any other sign: 127).
 * Returns how many pixels were marked; 0 and no change for mark 0 or a null image. */
uint32_t gray_threshold(int32_t mode, uint8_t mark, GrayImage* image) QV_NOEXCEPT;

enum { GRAY_CLEAR = 0, GRAY_SET = 1, GRAY_TOGGLE = 2 };
/* Applies value's bits by op (GRAY_CLEAR, GRAY_SET, GRAY_TOGGLE) to every pixel of the disc
 * around (cx, cy), boundary included. Returns the pixels touched; 0 and nothing drawn for
 * value 0, a null image, or a disc that does not lie wholly inside the image. */
uint32_t gray_disc(uint16_t cx, uint16_t cy, uint16_t radius, uint8_t value, int32_t op,
                   GrayImage* image) QV_NOEXCEPT;
/* Writes the image as a 1-bit bottom-up Windows bitmap (white 0, black 1; a pixel is black
 * when pixel & mask is nonzero). Returns the pixel-row bytes written, 0 on any failure. */
uint32_t gray_write_bmp(const char* name, uint8_t mask, const GrayImage* image) QV_NOEXCEPT;

/* ---- Blobs ------------------------------------------------------------------------------ */

typedef struct Blob Blob;
typedef struct BlobPixel BlobPixel;

/* Marked pixels joined through left and upper neighbours. The blobs of one image form a
 * circular ring through next and prev; ring order breaks ties. */
struct Blob {
    uint32_t count;
    int16_t x;
    int16_t y;
    BlobPixel* pixels;
    Blob* next;
    Blob* prev;
};

/* One pixel of a blob, as an offset from its owner's reference point. */
struct BlobPixel {
    int16_t dx;
    int16_t dy;
    Blob* owner;
    BlobPixel* next;
};

/* Groups the pixels with (value & mask) != 0 into a new ring and returns its current blob;
 * null for mask 0, a null image, no marked pixel, or without memory (nothing left behind). */
Blob* blob_label(uint8_t mask, const GrayImage* image) QV_NOEXCEPT;
/* A one-pixel blob at (x, y) linked in just before ring (or a ring of its own); null without
 * memory. blob_label does not use it: it makes each blob's pixels once the blobs are final. */
Blob* blob_new(int16_t x, int16_t y, Blob* ring) QV_NOEXCEPT;
/* Moves source's pixels into destination, unlinks and releases source; returns destination. */
Blob* blob_merge(Blob* source, Blob* destination) QV_NOEXCEPT;
/* Moves every blob's reference point to its centroid (truncated toward the old point);
 * returns the blob given. */
Blob* blob_center(Blob* ring) QV_NOEXCEPT;
/* Share of the pixels inside the disc of the blob's area around its reference point, 0..255;
 * 0 for null. Run blob_center first. */
uint32_t blob_roundness(const Blob* blob) QV_NOEXCEPT;
/* The blob with the greatest count, the first met from the one given on a tie. */
Blob* blob_largest(Blob* ring) QV_NOEXCEPT;
/* The other blob nearest to blob, the first in ring order after it on a tie; null when alone. */
Blob* blob_nearest(Blob* blob) QV_NOEXCEPT;
/* Releases blob and its pixels; returns its former next, or null when it was alone. */
Blob* blob_remove(Blob* blob) QV_NOEXCEPT;
/* Releases every blob of the ring; null does nothing. */
void blob_free_ring(Blob* ring) QV_NOEXCEPT;

/* ---- Dot chains ------------------------------------------------------------------------- */

/* How the import of a picture went: the file, then the furthest any image-import plug-in got,
 * in order of progress. */
enum {
    IMAGE_NO_FILE = 0,        /* the file does not open; error holds the system's errno */
    IMAGE_NOT_FILE,           /* a folder, a pipe or a device (kind tells which), not read */
    IMAGE_FILE_TOO_LARGE,     /* more than QV_IMPORT_MAX_BYTES (bytes), not read */
    IMAGE_UNREAD,             /* reading the file failed; error holds the system's errno */
    IMAGE_NO_PLUGIN,          /* no image-import plug-in answers beside the program */
    IMAGE_NOT_ACCEPTED,       /* no plug-in accepts the file */
    IMAGE_NOT_DELIVERED,      /* plugin accepts it, its GetPicture answers error */
    IMAGE_UNKNOWN_FORM,       /* plugin delivers a bitmap form the engine does not convert */
    IMAGE_TOO_LARGE,          /* plugin delivers width x height no reduction brings within 4096 */
    IMAGE_READ                /* plugin delivers a picture the engine takes */
};
/* What stood where a picture file was named (ImageReport.kind). */
enum { IMAGE_KIND_FOLDER = 1, IMAGE_KIND_PIPE, IMAGE_KIND_DEVICE, IMAGE_KIND_OTHER };
typedef struct ImageReport {
    int32_t outcome;         /* one of the IMAGE_ values above */
    int32_t error;           /* errno (IMAGE_NO_FILE, IMAGE_UNREAD), GetPicture's result */
    int32_t kind;            /* IMAGE_NOT_FILE: an IMAGE_KIND_ value */
    uint64_t bytes;          /* the file's size */
    int64_t width, height;   /* the picture plugin delivered */
    char plugin[QV_PATH_MAX];  /* file name of the plug-in the outcome speaks of */
    char plugins[QV_PATH_MAX]; /* every image-import plug-in tried, ", " between names */
    char format[256];          /* IMAGE_NOT_ACCEPTED: image_format_words of the file, or "" */
} ImageReport;

/* What the literal rules found in the picture, step by step. */
typedef struct DotSurvey {
    uint32_t marked; /* pixels the threshold marks in the smoothed picture */
    uint32_t blobs;  /* blobs those pixels form */
    uint32_t start;  /* pixels of the start blob; 0 when no blob is round enough */
    uint32_t dots;   /* blobs walked from the marker on, the marker included */
} DotSurvey;

/* Reads the dot chain in the picture at path and writes the bytes it carries to stream at its
 * position (not rewound, flushed or closed). Returns the bytes written; 0 on every failure. */
uint32_t dot_decode(const char* path, FILE* stream) QV_NOEXCEPT;

/* How a reading went, for the front ends' notes. Outcomes: */
enum {
    DOT_READ_LITERAL = 1,   /* the literal rules gave a sound payload */
    DOT_READ_CAREFUL = 2,   /* only the careful reading (laying the chain out again) did */
    DOT_FAIL_PICTURE = -1,  /* no image-import plug-in delivered the picture */
    DOT_FAIL_MARKS = -2,    /* nothing in the picture is dark enough to be a dot */
    DOT_FAIL_START = -3,    /* no start dot with its marker and the marker byte beside it */
    DOT_FAIL_LOST = -4,     /* the chain was lost on the way, at (fail_x, fail_y) */
    DOT_FAIL_PAYLOAD = -5,  /* every dot was followed, but they carry no sound payload */
    DOT_FAIL_DIGEST = -6    /* sound payloads were read, but none whose file has the SHA-256
                               asked for (dot_decode_picture_sha) */
};
typedef struct DotReport {
    int32_t outcome;        /* one of the values above; 0 before a reading */
    uint32_t marks;         /* marks the careful reading saw in the picture */
    uint32_t dots;          /* dots it followed on its best try, start dot and marker included */
    uint32_t strays;        /* marks within the chain's box that no dot accounts for */
    uint32_t scale_x100;    /* pixels per dot unit (of the picture as read), x 100; 0: unknown */
    int32_t fail_x, fail_y; /* where the best try lost the chain, in pixels; -1 when nowhere */
    ImageReport picture;    /* how the picture was opened and imported */
    DotSurvey literal;      /* what the literal rules found; zero when they did not run */
    int32_t start_x, start_y; /* the careful reading's start dot on its best try, in pixels of
                               * the picture as read; -1 when it found none or did not run */
    uint32_t finer;         /* the factor a reduced picture's chain region was read again at
                             * (1: full resolution) when that reading gave the bytes; 0: none */
    uint32_t judged;        /* payloads judged, the literal reading's included */
    uint32_t refused;       /* of them, sound payloads whose file has another SHA-256 */
} DotReport;

/* dot_decode that also tells how it went (report may be null), so that a front end can word a
 * failure without doing anything again. The picture is opened once and read into memory, where
 * it stays while it is read. The literal rules come first; only when their bytes are not a
 * sound payload does the careful reading run, and its bytes replace them only when they are a
 * sound payload. */
uint32_t dot_decode_report(const char* path, FILE* stream, DotReport* report) QV_NOEXCEPT;
/* The words every front end shows for how a reading went (report->outcome and the counts that
 * go with it; for a picture that did not import, what the import met), in English and without
 * the picture's name, such as "no dot chain found: no start dot (...) among 3 marks". One table
 * for the console's read errors, its -why line and the dialog. Writes them with a terminator
 * into out and returns their length; 0 (out empty) for a null report or words that would not
 * fit capacity. */
size_t dot_report_words(const DotReport* report, char* out, size_t capacity) QV_NOEXCEPT;
/* Reads the picture at path as dot_decode does, the careful reading always run for its trace,
 * and draws what the reading saw into a PNG picture at out: the picture in grey, the marks taken as dots ringed (blue 1, green 0, orange start and
 * marker), the path between them, the marks passed by crossed out in red and the place where
 * the chain was lost marked with a red ring. Returns 1 when the picture was written; 0 when
 * the picture could not be read; a QV_PLOT_* value when the drawing could not be written to
 * out (replaced only whole, never through a link or onto a pipe; errno then tells). report
 * (may be null) tells how the reading went. */
int32_t dot_explain(const char* path, const char* out, DotReport* report) QV_NOEXCEPT;

/* A new Dot with these fields; null without memory. */
Dot* dot_new(int16_t x, int16_t y, uint16_t size, Dot* link) QV_NOEXCEPT;
/* Places a dot of size s next to newest, in the first of 256 directions, turning from the way
 * back, that keeps clear of every older dot, and returns it linked to newest. With newest null
 * it starts a chain at (0, 0). Null when every direction collides, the dot would leave the
 * 16-bit range, or without memory; the chain given is never changed. */
Dot* dot_place(uint16_t size, uint16_t gap, Dot* newest) QV_NOEXCEPT;
/* Writes the box that holds every whole dot and returns the number of dots; 0 and nothing
 * written when any argument is null. */
uint32_t dot_bounds(int16_t* minx, int16_t* miny, int16_t* maxx, int16_t* maxy,
                    const Dot* newest) QV_NOEXCEPT;
/* Releases the dot given and every dot reached through the links; null does nothing. */
void dot_free_chain(Dot* newest) QV_NOEXCEPT;
/* Lays out every byte from in (to its end) as dots behind a start dot and a marker and has
 * the output plug-in chosen by choice (a description prefix; null or "" for any) render the
 * chain to path + its extension, which is appended to path (a 1024-byte buffer).
 * Returns the bytes encoded; 0 for an empty stream, a layout that corners itself, or when no
 * plug-in rendered it. */
uint32_t dot_encode(FILE* in, char* path, const char* choice) QV_NOEXCEPT;

/* How a writing went, for the front ends' notes. Outcomes: */
enum {
    DOT_WROTE = 1,               /* an output plug-in rendered the chain */
    DOT_WRITE_EMPTY = -1,        /* the stream held no byte */
    DOT_WRITE_CORNERED = -2,     /* the spiral closed before every byte had its dots */
    DOT_WRITE_NO_PLUGIN = -3,    /* no output plug-in's description begins with the choice */
    DOT_WRITE_NOT_RENDERED = -4  /* plug-ins were asked, and none wrote the picture */
};
typedef struct EncodeReport {
    int32_t outcome;                /* one of the values above; 0 before a writing */
    uint32_t bytes;                 /* bytes read from the stream, to its end */
    uint32_t placed;                /* leading bytes whose dots all found a place */
    int16_t minx, miny, maxx, maxy; /* the box of the dots placed */
    int32_t refusal; /* QV_PLOT_* of the first plug-in that said why it wrote nothing, else 0 */
    int32_t error;   /* the system's error number that plug-in left, else 0 */
    char refused[QV_PATH_MAX]; /* the file that refusal speaks of */
} EncodeReport;
/* The words both front ends show for a QV_PLOT_* refusal to write the file name (error: the
 * system's error number with it, or 0), in English, such as "a.txt.bmp is a symbolic link;
 * never written through". Writes them with a terminator into out and returns their length; 0
 * (out empty) for a value that is no refusal or words that would not fit capacity. */
size_t plot_refusal_words(int32_t refusal, const char* name, int32_t error, char* out,
                          size_t capacity) QV_NOEXCEPT;
/* Lays out every byte from in as dot_encode does, without rendering, and fills report (outcome
 * 0, or DOT_WRITE_EMPTY or DOT_WRITE_CORNERED; the counts and the box). Returns 1 when every
 * byte found its place, so that a front end can say what fits before it writes. */
int32_t dot_measure(FILE* in, EncodeReport* report) QV_NOEXCEPT;
/* The words both front ends show for a writing that failed (report->outcome and the counts
 * that go with it; choice the plug-in choice it was given), in English, such as "too large for
 * one picture: the spiral closed after 3945 of 5147 bytes"; a plug-in's refusal in the words of
 * plot_refusal_words. Writes them with a terminator into out and returns their length; 0 (out
 * empty) for a null report, a success or words that would not fit capacity. */
size_t dot_encode_words(const EncodeReport* report, const char* choice, char* out,
                        size_t capacity) QV_NOEXCEPT;
/* dot_encode that also tells how it went (report may be null). */
uint32_t dot_encode_report(FILE* in, char* path, const char* choice,
                           EncodeReport* report) QV_NOEXCEPT;

/* ---- Payloads --------------------------------------------------------------------------- */

/* Largest body (name, terminator, contents) a payload carries. */
#define PAYLOAD_MAX_BODY 65535u

/* (start + the count bytes) modulo 256; start for null bytes or count 0. */
uint8_t payload_sum(const uint8_t* bytes, uint16_t count, uint8_t start) QV_NOEXCEPT;
/* Writes the payload of the file at path (stored under that name) to out. Returns the
 * file's size; 0 when it cannot be read, is empty, or is too large (nothing written). */
uint16_t payload_pack(const char* path, FILE* out) QV_NOEXCEPT;
/* Writes the payload of the bytes from in (read to its end) stored under name to out. Returns
 * their count; 0 when there are none, they and the name are too large for one payload, or they
 * cannot be read (nothing written). *taken (may be null) receives the bytes read, at most one
 * past what a payload holds. */
uint16_t payload_pack_stream(FILE* in, const char* name, FILE* out, uint32_t* taken) QV_NOEXCEPT;
/* Reads a payload from in and recreates its file under dir + stored name; dir (capacity
 * bytes, holding a prefix that ends in a separator or is empty) then holds that path.
 * Returns the data bytes written; 0 on any failure. The same as payload_unpack_to without
 * replacing: see there for the rules about the stored name and the file. */
uint16_t payload_unpack(FILE* in, char* dir, size_t capacity) QV_NOEXCEPT;

/* How payload_unpack_to ended, so that a front end can say why. */
typedef enum PayloadStatus {
    PAYLOAD_DONE = 0,       /* written whole; the checksum holds */
    PAYLOAD_DAMAGED,        /* written whole, under a name that was free, but the checksum fails */
    PAYLOAD_NOT_PAYLOAD,    /* no marker, cut short, no name terminator or no data */
    PAYLOAD_BAD_NAME,       /* empty, ".." inside, or control characters */
    PAYLOAD_TOO_LONG,       /* prefix and name do not fit the caller's buffer */
    PAYLOAD_EXISTS,         /* a file of that name exists and is not replaced */
    PAYLOAD_LINK,           /* the name, or a folder on its way, is a symbolic link */
    PAYLOAD_NOT_FILE,       /* the name is a folder or special file, or a folder part is not a folder */
    PAYLOAD_CANNOT_CREATE,  /* a folder or the file cannot be made; error tells why */
    PAYLOAD_WRITE_FAILED,   /* the bytes or the close failed (a full disk); nothing is left */
    PAYLOAD_PROGRAM_FOLDER  /* the file would go into the folder the program loads plug-ins from */
} PayloadStatus;

/* Why a stored name was written changed (PayloadResult.renamed, any of them together). Such
 * names act by being there, so a picture from anyone could plant them; the change is visible
 * in the name the buffer reports. */
#define PAYLOAD_RENAMED_DOT 1u     /* a part began with a dot (a login script, a program's settings) */
#define PAYLOAD_RENAMED_CODE 2u    /* the name ended in a suffix code is loaded from (.qvp, .spi, .dll) */
#define PAYLOAD_RENAMED_DEVICE 4u  /* a part is a name Windows keeps for a device (CON, NUL, COM1) */
#define PAYLOAD_RENAMED_WINDOWS 8u /* a part ended in a dot or a space, or held <>:"|?* (Windows) */
/* The words both front ends show for the PAYLOAD_RENAMED_* bits in renamed, in English: one
 * clause for each, joined by "; ", to follow "the stored name was changed: ". Writes them with
 * a terminator into out and returns their length; 0 (out empty) when no known bit is set or
 * they would not fit capacity. */
size_t payload_renamed_words(uint32_t renamed, char* out, size_t capacity) QV_NOEXCEPT;

typedef struct PayloadResult {
    int32_t status; /* a PayloadStatus */
    int32_t error;  /* the system's error number where it gave one, else 0 */
    int32_t damaged; /* 1 when the checksum fails, the body is cut short or the payload was
                        refused (PAYLOAD_REFUSED), whatever else happened; else 0 */
    uint32_t renamed; /* PAYLOAD_RENAMED_* bits: why the name in the buffer differs from the stored */
    uint32_t announced; /* the body length the header announces; 0 when there was no header */
    uint32_t received;  /* of it, the bytes that came; less than announced when cut short */
    int32_t refused;    /* 1 when PAYLOAD_REFUSED was given */
    int32_t neutral;    /* 1 when written under the neutral name (payload_unpack_kept) */
} PayloadResult;
/* The words both front ends show for why payload_unpack_to gave 0 (result's status, damaged
 * and error), in English, such as "exists: notes.txt"; name is the path the caller's buffer
 * holds afterwards (may be empty or null). Writes them with a terminator into out and returns
 * their length; 0 (out empty) for PAYLOAD_DONE, a null result or words that would not fit. */
size_t payload_status_words(const PayloadResult* result, const char* name, char* out,
                            size_t capacity) QV_NOEXCEPT;


/* Allows payload_unpack_to to replace an existing regular file (never a link). */
#define PAYLOAD_REPLACE 1u
/* dir holds the whole path the file is written to, a name the user chose: the stored name is
 * not used and none of its rules apply, and links in the path's folders are followed. */
#define PAYLOAD_AS_NAMED 2u

/* A body cut short (a torn page, a chain that breaks off before the length it announces) is
 * kept too: the data after the stored name that did come, as a damaged file (PAYLOAD_DAMAGED;
 * result->received and ->announced tell how much). Without it such a payload is no payload. */
#define PAYLOAD_KEEP_TORN 4u
/* The reader refused the payload although its checksum holds (its file's SHA-256 is not the one
 * asked for): it is damaged, and payload_unpack_kept writes it only under the neutral name. */
#define PAYLOAD_REFUSED 8u

/* payload_unpack with flags (PAYLOAD_REPLACE) and, when result is not null, how it ended.
 * The stored name comes from whoever made the picture, so it is made relative to dir as GNU tar
 * does: leading separators ('/' and '\\' both separate), a drive letter and leading ".."
 * components are dropped; a ".." further in, an empty name and control characters are refused
 * before anything is created, dir unchanged. Otherwise dir then holds the prefix and the name
 * (its parts joined by the platform's separator). Missing folders are made inside dir; no link
 * is followed, neither a folder on the way nor the name itself. The file is made readable by
 * its owner only (0600, a restored key must be); the data goes to a temporary file in the
 * target folder that is moved into place only when every byte and the close
 * succeeded, so a failure leaves nothing behind. An existing file is replaced only with
 * PAYLOAD_REPLACE, and never by a payload whose checksum fails: such a payload is still
 * written where the name is free (for recovery), and the result is 0.
 * A name that would act by being there is changed visibly, never written as it stands: leading
 * dots of every part become '_', a part that is a device name of Windows gets '_' before it, a
 * name ending in a code suffix gets ".txt" after it, and on Windows trailing dots and spaces and
 * the characters <>:"|?* become '_'; result->renamed tells which. Nothing is ever written into
 * the folder the program loads its plug-ins from (PAYLOAD_PROGRAM_FOLDER). */
uint16_t payload_unpack_to(FILE* in, char* dir, size_t capacity, uint32_t flags,
                           PayloadResult* result) QV_NOEXCEPT;
/* payload_unpack_to for what a picture gave (picture: its path): a damaged payload (a failing
 * checksum, a body cut short, PAYLOAD_REFUSED) whose stored name is unsound, too long or taken
 * (a file, a link or a folder stands there) is written under a neutral name instead: the
 * picture's last part with ".damaged" after it ("scan.png.damaged"), in the folder dir names
 * (with PAYLOAD_AS_NAMED, in the named file's folder), under the same name rules and never
 * replacing anything; result->neutral is then 1 and dir holds that path. A refused payload goes
 * under the neutral name only, never under a name that would pass it off as the file. A sound
 * payload, or a null picture, is unpacked exactly as payload_unpack_to does. */
uint16_t payload_unpack_kept(FILE* in, char* dir, size_t capacity, uint32_t flags,
                             const char* picture, PayloadResult* result) QV_NOEXCEPT;
/* Reads a payload from in and writes its contents, and nothing else, to out (flushed), only
 * when its checksum holds (else PAYLOAD_DAMAGED and nothing written). Returns the bytes. */
uint16_t payload_unpack_stream(FILE* in, FILE* out, PayloadResult* result) QV_NOEXCEPT;

/* ---- Plug-ins --------------------------------------------------------------------------- */

/* Reads the picture at path through the first image-import plug-in ("*.spi" beside the
 * program) that accepts it and delivers it, as grey (0 black .. 255 white, row 0 on top);
 * a picture over 4096 pixels a side is reduced by the smallest whole factor that brings it
 * within. The file is opened once, as a regular file, and the plug-ins get its bytes in memory.
 * Null when no plug-in delivers a picture the engine takes. */
GrayImage* image_import(const char* path) QV_NOEXCEPT;
/* image_import that also tells how the import went (report may be null). */
GrayImage* image_import_report(const char* path, ImageReport* report) QV_NOEXCEPT;
/* The words for how an import went, as dot_report_words gives them for a reading whose picture
 * did not import; the same contract. */
size_t image_report_words(const ImageReport* report, char* out, size_t capacity) QV_NOEXCEPT;
/* What a picture file is, told from its first bytes (size of them at head), for a picture no
 * plug-in reads, in English: "a HEIC picture", and where a common tool converts it into a
 * format the plug-ins read, that tool ("a HEIC picture: convert it to PNG, e.g. with
 * heif-convert"). Writes the words with a terminator into out and returns their length; 0 (out
 * empty) when the bytes tell no known format or the words would not fit capacity. */
size_t image_format_words(const uint8_t* head, size_t size, char* out, size_t capacity) QV_NOEXCEPT;

/* ---- Files of several pictures ----------------------------------------------------------
 * A PDF's pages or a document feeder's multi-page TIFF, read picture by picture from one
 * reading of the file:
 *   PictureFile* f = picture_open(path, &opened);
 *   for (i = 0; i < picture_count(f); ++i) dot_decode_picture(f, i, stream_i, &report_i);
 *   picture_close(f);
 * The count is what the plug-in that took the file (delivered its first picture, or got
 * furthest with it) tells: 1 until then, and for a plug-in that reads one picture a file. So it
 * is known once picture 0 has been asked for. */
typedef struct PictureFile PictureFile;
/* Opens the picture at path once, as a regular file (a folder, pipe or device is refused
 * without waiting), and reads it whole into memory. Null when it cannot be had; report (may be
 * null) then tells why. The caller releases the result with picture_close. */
PictureFile* picture_open(const char* path, ImageReport* report) QV_NOEXCEPT;
/* The pictures to read from file: what its plug-in told, at most QV_IMPORT_MAX_PAGES; 0 for
 * null. */
uint32_t picture_count(const PictureFile* file) QV_NOEXCEPT;
/* The pictures file holds as its plug-in told, past QV_IMPORT_MAX_PAGES too, so that a front
 * end can say which were left unread. */
uint32_t picture_told(const PictureFile* file) QV_NOEXCEPT;
/* Picture index (0 the first) of file as grey, as image_import_report gives it. The first is
 * read by the plug-ins in search order, later ones by the plug-in that took the file.
 * Null when none delivers it, or for an index at or past picture_count. */
GrayImage* picture_import_at(PictureFile* file, uint32_t index, ImageReport* report) QV_NOEXCEPT;
/* dot_decode_report for picture index of file: its bytes, to stream; report may be null. */
uint32_t dot_decode_picture(PictureFile* file, uint32_t index, FILE* stream,
                            DotReport* report) QV_NOEXCEPT;
/* dot_explain for picture index of file: what its reading saw, drawn into out. */
int32_t dot_explain_picture(PictureFile* file, uint32_t index, const char* out,
                            DotReport* report) QV_NOEXCEPT;
/* dot_decode_picture that takes as the file only a sound payload whose data's SHA-256 begins
 * with the hex digits sha (8 to 64, either case: the PDF page's label prints 16); null or ""
 * leaves the checksum the only judge. A literal reading whose digest differs goes on to the
 * careful reading, which then asks every hypothesis that reaches its end from every setup: the
 * digest, not the 8-bit sum, tells the file. When none matches, the outcome is DOT_FAIL_DIGEST
 * (or how the reading failed, when no payload was sound), and the literal reading's bytes go to
 * stream as they are, for a damaged file. Digits that are no valid prefix read nothing (0). */
uint32_t dot_decode_picture_sha(PictureFile* file, uint32_t index, FILE* stream, const char* sha,
                                DotReport* report) QV_NOEXCEPT;
/* 1 when sha is a prefix of a SHA-256 that dot_decode_picture_sha takes: 8 to 64 hex digits,
 * either case, nothing else; 0 otherwise. */
int32_t dot_sha_prefix_valid(const char* sha) QV_NOEXCEPT;
/* The words both front ends put after a page's own line in a file of several pictures, "page 2
 * of 3", and after the last when pictures were left unread, "pages 65 to 70 not read: 64 pages
 * of a file are read at most" (index QV_IMPORT_MAX_PAGES). Writes them with a terminator into out
 * and returns their length; 0 (out empty) for a file of one picture, an index past them, null,
 * or words that would not fit capacity. */
size_t picture_page_words(const PictureFile* file, uint32_t index, char* out,
                          size_t capacity) QV_NOEXCEPT;
/* Releases file and its bytes; null does nothing. */
void picture_close(PictureFile* file) QV_NOEXCEPT;

/* ---- Every chain in a picture -----------------------------------------------------------
 * A picture may hold several chains: a page printed with two, two pages scanned side by side.
 *   DotChain* chains = dot_decode_chains(f, i, &count);
 *   for (k = 0; k < count; ++k) unpack chains[k].bytes, word chains[k].report on failure;
 *   dot_free_chains(chains, count);
 * The first chain is the one dot_decode_picture reads (the same bytes, the same report). Then
 * its marks are set aside and the next start is sought among the rest: a further start counts
 * only when it proves to begin a chain, the eight dots of its first byte (the payload's marker)
 * found where the placement rule puts them beside its marker. A round blot, a logo or a hole
 * punch does not, so it makes no chain. Each further chain is read as the first is (literally,
 * then carefully) and its marks set aside in turn, until no remaining start proves. */
typedef struct DotChain {
    DotReport report; /* how the chain's reading went; every chain has the picture's import */
    uint32_t count;   /* bytes read: a sound payload, or the literal reading's bytes as they are */
    uint8_t* bytes;   /* count bytes; null when count is 0 */
} DotChain;
/* Reads every chain of picture index of file. Returns a new array of *count chains (at least
 * one, the first as dot_decode_picture gives it, also when the picture does not import or holds
 * no chain) that the caller releases with dot_free_chains; null and *count 0 for a null file or
 * count, or without memory. */
DotChain* dot_decode_chains(PictureFile* file, uint32_t index, uint32_t* count) QV_NOEXCEPT;
/* Releases what dot_decode_chains returned (count chains); null does nothing. */
void dot_free_chains(DotChain* chains, uint32_t count) QV_NOEXCEPT;
/* How a chain stands to an earlier chain of the same picture, both read as sound payloads
 * (report.outcome above 0): */
enum {
    DOT_CHAIN_OTHER = 0, /* another file, or either is no sound payload */
    DOT_CHAIN_COPY = 1,  /* byte for byte the same payload: its file is written once */
    DOT_CHAIN_RIVAL = 2  /* the same stored name with other contents: never written over it */
};
int32_t dot_chain_compare(const DotChain* chain, const DotChain* earlier) QV_NOEXCEPT;
/* The words both front ends show for a DOT_CHAIN_COPY or DOT_CHAIN_RIVAL of the earlier chain
 * at index earlier (0 the first), name being the name as the front end shows it: "a copy of
 * chain 1: its file is not written again", "the stored name a.txt is also chain 1's, with
 * other contents; nothing written". Writes them with a terminator into out and returns their
 * length; 0 (out empty) for another relation or words that would not fit capacity. */
size_t dot_chain_compare_words(int32_t relation, uint32_t earlier, const char* name, char* out,
                               size_t capacity) QV_NOEXCEPT;
/* The words both front ends put after a further chain's own line, "chain 2" for index 1 (the
 * first chain is named by nothing, as in a picture of one). Writes them with a terminator into
 * out and returns their length; 0 (out empty) for index 0 or words that would not fit. */
size_t dot_chain_words(uint32_t index, char* out, size_t capacity) QV_NOEXCEPT;

/* Receives one output plug-in description from plugin_list. */
typedef void (*PluginListFn)(void* context, const char* description);
/* Calls add once per usable output plug-in ("*.qvp" beside the program), in search order,
 * with its description. Returns 1 when at least one was listed, else 0. */
int32_t plugin_list(PluginListFn add, void* context) QV_NOEXCEPT;
/* Renders the chain with the first plug-in whose description begins with choice (any when
 * null or empty) and whose qvplot succeeds; returns that result, 0 when none rendered it
 * (path then unchanged). */
int32_t plugin_plot(const Dot* chain, int16_t minx, int16_t miny, int16_t maxx, int16_t maxy,
                    char* path, const char* choice) QV_NOEXCEPT;

/* ---- Reasons ---------------------------------------------------------------------------
 * After unpacking has failed, a front end may ask this why, to put it into words. It repeats
 * the operation's steps without its effects (nothing is written) and changes nothing the
 * operations above do or return. A reading and a writing need none: their reports tell. */

/* What a stream holds, read as a payload from its position. */
typedef struct PayloadFacts {
    uint32_t available; /* bytes from the position to the end */
    int32_t marker;     /* 1 when the first byte is the payload's marker */
    uint32_t length;    /* the body length the header announces */
    int32_t named;      /* 1 when the whole body is there and holds a terminated name */
    int32_t sound;      /* 1 when the whole body is there and matches the checksum */
    char name[QV_PATH_MAX]; /* the stored name, cut to 1023 bytes */
} PayloadFacts;
/* Reads the payload from in and fills facts; returns facts->sound. */
int32_t payload_facts(FILE* in, PayloadFacts* facts) QV_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
