// Inside the PDF plug-ins: the paper, the page's plan and label, the data file's digest, and
// the chain drawn as vector circles into a PDF file whose every write is checked.
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include <cairo.h>

#include "platform_files.h"
#include "qvplugin.h"

constexpr double kPdfMmPerInch = 25.4;
constexpr double kPdfPointsPerMm = 72.0 / kPdfMmPerInch;

// The scan resolution the page is made for: one pixel per dot unit at 300 dpi at the least.
constexpr uint32_t kPdfScanDpi = 300;
// The reader takes pictures of at most 4096 pixels a side and needs about a pixel per unit, so
// a chain wider or higher than 4096 units cannot come back from any page (the bitmap plug-in
// refuses it too).
constexpr uint32_t kPdfReaderMaxSide = QV_MAX_SIDE;

// The label: 9-point letters on 12-point lines, at most five lines.
constexpr double kPdfLabelPoints = 9.0;
constexpr double kPdfLabelLinePoints = 12.0;
constexpr int kPdfLabelLinesMax = 5;

struct PdfPaper {
    const char* name;  // "A4" or "Letter", as the label and the README call them
    double width_mm;
    double height_mm;
};
extern const PdfPaper kPdfA4;
extern const PdfPaper kPdfLetter;

// The paper for a page: the environment variable PAPERSIZE when it says "a4" or "letter" (any
// case), else the locale's paper width (216 mm is Letter; 0 means unknown), else A4.
const PdfPaper& pdf_choose_paper(const char* papersize, uint32_t locale_width_mm) noexcept;
// The same from this process's environment.
const PdfPaper& pdf_paper() noexcept;

// The chain's box in dot units from the four bound slots: the low 16 bits of each, signed; the
// spans are unsigned 16-bit with a span of all 65536 values taken at its length, never 0.
struct PdfBox {
    int32_t minx, miny, maxx, maxy;
    uint32_t w, h;
};
PdfBox pdf_box(int32_t minx, int32_t miny, int32_t maxx, int32_t maxy) noexcept;

// Where a page puts the chain and its label, in millimetres from the page's top left corner.
struct PdfPagePlan {
    double unit_mm;      // printed size of one dot unit
    double left_mm;      // the chain's box
    double top_mm;
    double label_top_mm; // the top of the label's first line
    uint32_t scan_dpi;   // the least scan resolution with one pixel per dot unit (300 or more)
};
PdfPagePlan pdf_plan_page(const PdfPaper& paper, const PdfBox& box) noexcept;

// The label's lines under the chain. Without known (dots that are no payload) the size and the
// digest are left out; date as "2026-12-12".
std::vector<std::string> pdf_label(const std::string& name, bool known, uint64_t size,
                                   const std::string& digest_hex, const std::string& date,
                                   const PdfPaper& paper, const PdfBox& box,
                                   const PdfPagePlan& plan);

// What a chain carries when its dots are a payload: the stored name, and the data's size and
// SHA-256. Read from the dots themselves (big dot 1, small dot 0, low bit first after the start
// dot and the marker), so the label never opens the data file again by its name.
struct PdfContents {
    bool known = false;  // the dots are a whole payload whose checksum holds
    std::string name;
    uint64_t size = 0;
    std::array<uint8_t, 32> digest{};
};
// Fills contents from chain (its newest dot); false, contents not known, when the dots are no
// payload.
bool pdf_chain_contents(const Dot* chain, PdfContents& contents);
std::array<uint8_t, 32> pdf_sha256(const uint8_t* data, size_t size) noexcept;
std::string pdf_hex(const uint8_t* bytes, size_t count);

// The last path component, cut behind the last separator; text that is not UTF-8 gets '?' for
// each stray byte, so the label's font can show it.
std::string pdf_display_name(const char* path);

// A PDF of one page, width by height points, drawn by draw(cairo context) and written to name
// through the careful writer: a picture written again replaces the old one whole, and a link,
// a pipe or a folder at the name is refused. title goes into the document's information.
PlatformWrite pdf_write(const char* name, double width_pt, double height_pt, const char* title,
                        void (*draw)(cairo_t* cr, const void* context),
                        const void* context) noexcept;

// Fills the chain's dots as circles: one dot unit is unit_pt points, the box's top left corner
// (dot units minx, maxy + 1) lands at (left_pt, top_pt), y grows upwards on the page.
void pdf_draw_chain(cairo_t* cr, const Dot* chain, const PdfBox& box, double unit_pt,
                    double left_pt, double top_pt) noexcept;

// The path with the extension appended in a working copy of QV_PATH_MAX bytes; false (name
// untouched) when it would not fit there or in the caller's buffer.
bool pdf_name(const char* path, const char* extension, char (&name)[QV_PATH_MAX]) noexcept;
