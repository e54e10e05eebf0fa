// The libharu backend, where cairo and Pango are not at hand (the Windows builds): the same page
// drawn by a small PDF library that needs only zlib, built whole in memory and then written
// through the careful writer. The label is set in the standard Helvetica, which every PDF
// reader has, so nothing is embedded and it shows what WinAnsi holds.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "pdf_haru.h"

namespace {
// libharu's own bounds on a page's side, in points.
constexpr double kSideMinPt = HPDF_MIN_PAGE_SIZE;
constexpr double kSideMaxPt = HPDF_MAX_PAGE_SIZE;
// WinAnsi's ellipsis, which stands for the middle of a line shortened to fit.
constexpr char kEllipsis = '\x85';

// The characters WinAnsi puts at 0x80 to 0x9F (0 where it has none).
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char winansi_of(char32_t c) {
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return char(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] && kHigh[i] == c) return char(0x80 + i);
    return 0;
}

void HPDF_STDCALL note_error(HPDF_STATUS, HPDF_STATUS, void* failed) {
    *static_cast<bool*>(failed) = true;
}

struct DocFree {
    void operator()(HPDF_Doc pdf) const { HPDF_Free(pdf); }
};
using Doc = std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocFree>;

// The whole document in memory: libharu saves to its own stream, read back here in pieces.
bool save(HPDF_Doc pdf, std::vector<uint8_t>& bytes) {
    if (HPDF_SaveToStream(pdf) != HPDF_OK) return false;
    bytes.resize(HPDF_GetStreamSize(pdf));
    size_t done = 0;
    while (done < bytes.size()) {
        HPDF_UINT32 count = HPDF_UINT32(bytes.size() - done);
        const HPDF_STATUS status = HPDF_ReadFromStream(pdf, bytes.data() + done, &count);
        done += count;
        if ((status != HPDF_OK && status != HPDF_STREAM_EOF) || count == 0) break;
    }
    return done == bytes.size() && !bytes.empty();
}

bool put_bytes(FILE* file, void* context) {
    const auto& bytes = *static_cast<const std::vector<uint8_t>*>(context);
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

double width_of(HPDF_Font font, const std::string& text) {
    const HPDF_TextWidth width = HPDF_Font_TextWidth(
        font, reinterpret_cast<const HPDF_BYTE*>(text.data()), HPDF_UINT(text.size()));
    return width.width * kPdfLabelPoints / 1000;
}

// The line with characters taken from its middle and an ellipsis put there until it fits, as
// Pango shortens the cairo page's lines.
std::string shortened(HPDF_Font font, const std::string& line, double room_pt) {
    for (size_t keep = line.size(); keep > 0; --keep) {
        const size_t tail = keep / 2, head = keep - tail;
        std::string text = line.substr(0, head) + kEllipsis + line.substr(line.size() - tail);
        if (width_of(font, text) <= room_pt) return text;
    }
    return std::string(1, kEllipsis);
}
}  // namespace

std::string pdf_winansi(const std::string& utf8, int& unknown) {
    std::string text;
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = bytes[i];
        const size_t length = lead < 0x80         ? 1
                              : (lead >> 5) == 6  ? 2
                              : (lead >> 4) == 14 ? 3
                              : (lead >> 3) == 30 ? 4
                                                  : 0;
        char32_t c = length == 1   ? lead
                     : length == 2 ? lead & 0x1F
                     : length == 3 ? lead & 0x0F
                                   : lead & 0x07;
        bool whole = length != 0 && i + length <= utf8.size();
        for (size_t k = 1; whole && k < length; ++k) {
            whole = (bytes[i + k] & 0xC0) == 0x80;
            c = c << 6 | (bytes[i + k] & 0x3F);
        }
        const char shown = whole ? winansi_of(c) : 0;
        if (!shown) ++unknown;
        text += shown ? shown : '?';
        i += whole ? length : 1;
    }
    return text;
}

bool pdf_page_size_ok(double width_pt, double height_pt) noexcept {
    return width_pt >= kSideMinPt && width_pt <= kSideMaxPt && height_pt >= kSideMinPt &&
           height_pt <= kSideMaxPt;
}

PlatformWrite pdf_write(const char* name, double width_pt, double height_pt, const char* title,
                        void (*draw)(PdfCanvas* canvas, const void* context),
                        const void* context) noexcept {
    if (!pdf_page_size_ok(width_pt, height_pt)) return PLATFORM_WRITE_FAILED;
    std::vector<uint8_t> bytes;
    try {
        bool failed = false;
        Doc pdf(HPDF_New(note_error, &failed));
        if (!pdf) return PLATFORM_WRITE_FAILED;
        HPDF_SetCompressionMode(pdf.get(), HPDF_COMP_ALL);
        // The document's information holds PDFDocEncoding, which is Latin-1 where WinAnsi's
        // marks differ: those become '?' there.
        int unknown = 0;
        std::string shown = pdf_winansi(title, unknown);
        for (char& c : shown)
            if (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) < 0xA0)
                c = '?';
        HPDF_SetInfoAttr(pdf.get(), HPDF_INFO_TITLE, shown.c_str());
        HPDF_SetInfoAttr(pdf.get(), HPDF_INFO_CREATOR, "Quorvel");
        PdfCanvas canvas{pdf.get(), HPDF_AddPage(pdf.get()), nullptr, height_pt, false};
        if (!canvas.page) return PLATFORM_WRITE_FAILED;
        HPDF_Page_SetWidth(canvas.page, HPDF_REAL(width_pt));
        HPDF_Page_SetHeight(canvas.page, HPDF_REAL(height_pt));
        if (failed) return PLATFORM_WRITE_FAILED;
        draw(&canvas, context);
        if (failed || canvas.failed || !save(pdf.get(), bytes) || failed)
            return PLATFORM_WRITE_FAILED;
    } catch (...) {
        return PLATFORM_WRITE_FAILED;  // no memory for the document's bytes
    }
    return platform_write_whole(name, true, put_bytes, &bytes);
}

void pdf_draw_chain(PdfCanvas* canvas, const Dot* chain, const PdfBox& box, double unit_pt,
                    double left_pt, double top_pt) noexcept {
    HPDF_Page_GSave(canvas->page);
    HPDF_Page_SetGrayFill(canvas->page, 0);
    // The same centres and radii as the cairo page: unit u spans [u, u + 1) across the box, rows
    // count down from maxy, and libharu's y counts up from the bottom edge.
    for (const Dot* dot = chain; dot; dot = dot->link) {
        const double x = left_pt + (dot->x - box.minx + 0.5) * unit_pt;
        const double y = top_pt + (box.maxy - dot->y + 0.5) * unit_pt;
        HPDF_Page_Circle(canvas->page, HPDF_REAL(x), HPDF_REAL(canvas->height_pt - y),
                         HPDF_REAL(dot->size * unit_pt));
    }
    // Every circle turns the same way, so under the nonzero rule overlapping discs simply join.
    if (chain) HPDF_Page_Fill(canvas->page);
    HPDF_Page_GRestore(canvas->page);
}

PdfLabelDrawn pdf_draw_label(PdfCanvas* canvas, const std::vector<std::string>& lines,
                             double width_pt, double top_pt) noexcept {
    PdfLabelDrawn drawn;
    // A font taken is written out whether shown or not: the picture, which has no label, has
    // none.
    if (!canvas->font) canvas->font = HPDF_GetFont(canvas->pdf, "Helvetica", "WinAnsiEncoding");
    if (!canvas->font) {
        canvas->failed = true;
        return drawn;
    }
    try {
        const double room_pt = width_pt - 2 * kPdfPrinterEdgeMm * kPdfPointsPerMm;
        // The first line's top as the cairo page has it; its letters stand on the font's ascent.
        const double ascent_pt = HPDF_Font_GetAscent(canvas->font) * kPdfLabelPoints / 1000;
        HPDF_Page_BeginText(canvas->page);
        HPDF_Page_SetGrayFill(canvas->page, 0);
        HPDF_Page_SetFontAndSize(canvas->page, canvas->font, HPDF_REAL(kPdfLabelPoints));
        double top = top_pt;
        for (const std::string& line : lines) {
            std::string text = pdf_winansi(line, drawn.unknown);
            double line_pt = width_of(canvas->font, text);
            if (line_pt > room_pt) {
                text = shortened(canvas->font, text, room_pt);
                line_pt = width_of(canvas->font, text);
                ++drawn.shortened;
            }
            drawn.widest_pt = std::fmax(drawn.widest_pt, line_pt);
            HPDF_Page_TextOut(canvas->page, HPDF_REAL((width_pt - line_pt) / 2),
                              HPDF_REAL(canvas->height_pt - top - ascent_pt), text.c_str());
            top += kPdfLabelLinePoints;
        }
        HPDF_Page_EndText(canvas->page);
    } catch (...) {
        canvas->failed = true;  // no memory for a line: no page goes out without its label
    }
    return drawn;
}
