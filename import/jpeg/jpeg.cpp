// jpeg.spi: baseline, progressive and arithmetic-coded JPEG through libjpeg-turbo. Grey
// pictures become 8-bit grey, colour ones 24-bit (8-bit grey when the reader reduces them); CMYK
// (plain or Adobe-inverted) is turned into red, green and blue. A scan that libjpeg has to patch up
// (premature end, bad codes) is refused rather than delivered with grey filler. A picture over the
// size we deliver is decoded at the largest of libjpeg's reduced scales (n/8) that comes within it.
// A phone's photo is turned and mirrored upright as its Exif orientation says.
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#include <jerror.h>

#include <cstring>
#include <memory>

#include "spi_common.h"

namespace {

constexpr spi::Format kFormat = {"Quorvel JPEG reader (libjpeg-turbo)", "*.jpg;*.jpeg;*.jpe;*.jfif",
                                 "JPEG"};

// libjpeg holds a progressive or multi-scan picture's coefficients whole: 128 bytes a block of
// each component, 192 MiB for an 8192-pixel square sampled 4:2:0 and 384 MiB at 4:4:4 (a file
// of 2 KB can declare that). Beyond this limit libjpeg wants a backing store, which its build
// here has none of, and the picture is refused for want of memory: 4:2:0 is read within 300 MiB
// in all, 4:4:4 at that size is not read.
constexpr long kMemoryLimit = 224L << 20;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool damaged = false;
};

// libjpeg's own handlers print and exit: ours print nothing and give up through the jump.
[[noreturn]] void on_error(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    switch (cinfo->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
            reinterpret_cast<ErrorManager*>(cinfo->err)->damaged = true;
            break;
        default:
            break;  // harmless: extraneous bytes, unknown markers, revisions
    }
}

void no_output(j_common_ptr) {}

// Everything a decoding needs, kept outside the frame that calls setjmp so that nothing in
// that frame changes between the jump's setting and its use.
struct Job {
    jpeg_decompress_struct cinfo;
    ErrorManager errors;
    bool created = false;
    std::span<const uint8_t> file;
    spi::Dib dib;
    int32_t result = SUSIE_BAD_DATA;
    int turn = 1;       // the Exif orientation
    bool grey = false;  // the bitmap is 8-bit grey

    ~Job() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// Each 8 by 8 block of the fullest component costs a Huffman-coded scan at least one bit; an
// arithmetic coder can go below that, so allow it 64 blocks a bit.
bool deliverable(const jpeg_decompress_struct& cinfo, uint64_t file_size) {
    const uint64_t blocks =
        uint64_t((cinfo.image_width + 7) / 8) * uint64_t((cinfo.image_height + 7) / 8);
    // Divided rather than multiplied, so no file size can wrap the product.
    const uint64_t blocks_per_byte = 8 * (cinfo.arith_code ? 64 : 1);
    return file_size >= (blocks + blocks_per_byte - 1) / blocks_per_byte;
}

// Adobe writers store CMYK inverted: then a sample is the amount of paper left, not of ink.
// Works in place as well (to == from): each pixel is read whole before it is written.
void cmyk_row(const uint8_t* from, uint8_t* to, uint32_t width, bool inverted) {
    for (uint32_t x = 0; x < width; ++x, from += 4, to += 3) {
        const uint8_t ink[4] = {from[0], from[1], from[2], from[3]};
        const unsigned k = inverted ? ink[3] : 255u - ink[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned left = inverted ? ink[c] : 255u - ink[c];
            to[2 - c] = uint8_t((left * k + 127) / 255);
        }
    }
}

// The grey the reader makes of a blue-green-red row, in place at the row's start.
void grey_row(uint8_t* row, uint32_t width) {
    for (uint32_t x = 0; x < width; ++x)
        row[x] = spi::grey_of(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
}

// The largest of libjpeg's scales n/8 at which the picture comes within the size we deliver;
// 0 when not even 1/8 does.
unsigned scale_eighths(jpeg_decompress_struct& cinfo) {
    for (unsigned n = 8; n >= 1; --n) {
        cinfo.scale_num = n;
        cinfo.scale_denom = 8;
        jpeg_calc_output_dimensions(&cinfo);
        if (spi::side_ok(cinfo.output_width, cinfo.output_height)) return n;
    }
    return 0;
}

// The Exif orientation (1 to 8: how the stored rows are shown) of an APP1 block, 1 when it has
// none. A small reader of its own: the block is at most 65533 bytes, each field is checked to
// lie inside it, and only the first directory's entries are looked at.
int exif_orientation(std::span<const uint8_t> app1) {
    static constexpr uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (app1.size() < 6 + 8 || std::memcmp(app1.data(), kExif, 6) != 0) return 1;
    const std::span<const uint8_t> tiff = app1.subspan(6);
    const bool intel = tiff[0] == 'I' && tiff[1] == 'I';
    if (!intel && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    auto u16 = [&](size_t at) {
        return intel ? uint32_t(tiff[at] | tiff[at + 1] << 8)
                     : uint32_t(tiff[at] << 8 | tiff[at + 1]);
    };
    auto u32 = [&](size_t at) {
        return intel ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    if (u16(2) != 42) return 1;
    const uint64_t ifd = u32(4);
    if (ifd + 2 > tiff.size()) return 1;
    const uint32_t entries = u16(size_t(ifd));
    for (uint64_t i = 0, at = ifd + 2; i < entries && at + 12 <= tiff.size(); ++i, at += 12) {
        // Tag 0x0112, one SHORT, its value in the entry itself.
        if (u16(size_t(at)) != 0x0112) continue;
        const uint32_t value = u16(size_t(at) + 8);
        return u16(size_t(at) + 2) == 3 && u32(size_t(at) + 4) == 1 && value >= 1 && value <= 8
                   ? int(value)
                   : 1;
    }
    return 1;
}

// The orientation libjpeg kept from the first Exif block before the frame.
int orientation_of(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data)
            if (const int turn = exif_orientation({m->data, m->data_length}); turn != 1)
                return turn;
    return 1;
}

// The stored picture shown as the orientation says: into a new bitmap, its sides swapped for
// the turns by a quarter (5 to 8). Pixel (x, y) shown is the stored pixel the table names.
bool orient(const spi::Dib& stored, int turn, bool grey, spi::Dib& shown) {
    // Each orientation as a transposition, then a mirroring of either stored axis.
    struct Turn {
        bool swap, mirror_x, mirror_y;
    };
    static constexpr Turn kTurns[9] = {{},
                                       {false, false, false},  // as stored
                                       {false, true, false},   // mirrored
                                       {false, true, true},    // half a turn
                                       {false, false, true},   // upside down
                                       {true, false, false},   // transposed
                                       {true, false, true},    // a quarter clockwise
                                       {true, true, true},     // transverse
                                       {true, true, false}};   // a quarter anticlockwise
    const Turn t = kTurns[turn >= 1 && turn <= 8 ? turn : 1];
    const int32_t w = stored.width(), h = stored.height();
    const bool swap = t.swap;
    const int32_t width = swap ? h : w, height = swap ? w : h;
    if (!(grey ? shown.create_grey(width, height) : shown.create_colour(width, height)))
        return false;
    const size_t bytes = grey ? 1 : 3;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* to = shown.row(y);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t u = t.swap ? y : x, v = t.swap ? x : y;
            const int32_t sx = t.mirror_x ? w - 1 - u : u, sy = t.mirror_y ? h - 1 - v : v;
            std::memcpy(to + size_t(x) * bytes, stored.row(sy) + size_t(sx) * bytes, bytes);
        }
    }
    return true;
}

// The decoding proper; false when libjpeg gave up (the job's result says why).
bool decode(Job& job) {
    if (setjmp(job.errors.jump)) {
        const int code = job.errors.pub.msg_code;
        if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)
            job.result = SUSIE_NO_MEMORY;
        return false;
    }
    jpeg_decompress_struct& cinfo = job.cinfo;
    jpeg_create_decompress(&cinfo);
    job.created = true;
    cinfo.mem->max_memory_to_use = kMemoryLimit;
    jpeg_mem_src(&cinfo, job.file.data(), static_cast<unsigned long>(job.file.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);  // Exif, in libjpeg's pool
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
    job.turn = orientation_of(cinfo);
    if (!deliverable(cinfo, job.file.size())) return false;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    cinfo.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    if (!scale_eighths(cinfo)) return false;
    const int32_t width = int32_t(cinfo.output_width), height = int32_t(cinfo.output_height);
    // Colour comes as grey where the reader reduces the picture anyway.
    const bool as_grey = grey || spi::grey_enough(width, height);
    job.grey = as_grey;
    if (!(as_grey ? job.dib.create_grey(width, height) : job.dib.create_colour(width, height))) {
        job.result = SUSIE_NO_MEMORY;
        return false;
    }
    // A row to convert from lives in libjpeg's pool, which jpeg_destroy_decompress releases.
    const bool converted = cmyk || as_grey != grey;
    JSAMPARRAY ink = converted ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                            JPOOL_IMAGE, cinfo.output_width * 4, 1)
                               : nullptr;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int32_t y = int32_t(cinfo.output_scanline);
        JSAMPROW row = converted ? ink[0] : job.dib.row(y);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
        if (!converted) continue;
        if (cmyk) cmyk_row(ink[0], ink[0], cinfo.output_width, cinfo.saw_Adobe_marker);
        if (as_grey) grey_row(ink[0], cinfo.output_width);
        std::memcpy(job.dib.row(y), ink[0], size_t(width) * (as_grey ? 1 : 3));
    }
    jpeg_finish_decompress(&cinfo);
    return !job.errors.damaged;
}

}  // namespace

QV_EXTERN_C QV_EXPORT int32_t QV_CALL GetPluginInfo(int32_t infono, char* buf,
                                                    int32_t buflen) noexcept {
    return spi::plugin_info(kFormat, infono, buf, buflen);
}

// A start-of-image marker followed by another marker.
QV_EXTERN_C QV_EXPORT int32_t QV_CALL IsSupported(const char*, const void* header) noexcept {
    const auto* p = static_cast<const uint8_t*>(header);
    return p && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF && p[3] >= 0xC0 && p[3] != 0xFF ? 1
                                                                                             : 0;
}

QV_EXTERN_C QV_EXPORT int32_t QV_CALL GetPicture(const char* buf, int32_t len, uint32_t flag,
                                                 PlatformHandle* info, PlatformHandle* bits,
                                                 SusieProgress, int32_t) noexcept {
    return spi::get_picture(buf, len, flag, info, bits, [&](std::span<const uint8_t> file) {
        auto job = std::make_unique<Job>();
        job->file = file;
        job->cinfo.err = jpeg_std_error(&job->errors.pub);
        job->errors.pub.error_exit = on_error;
        job->errors.pub.emit_message = on_message;
        job->errors.pub.output_message = no_output;
        if (!decode(*job)) return job->result;
        if (job->turn == 1) return job->dib.deliver(info, bits);
        spi::Dib shown;
        if (!orient(job->dib, job->turn, job->grey, shown)) return int32_t(SUSIE_NO_MEMORY);
        return shown.deliver(info, bits);
    });
}
