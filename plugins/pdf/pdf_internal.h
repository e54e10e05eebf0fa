// Inside the PDF plug-ins: the paper, the page's plan and label, the data file's digest, and
// the chain drawn as vector circles into a PDF file whose every write is checked. The plan and
// the label's lines are shared; the drawing has two backends chosen at build time, cairo and
// Pango (draw_cairo.cpp, Linux) and libharu (draw_haru.cpp, Windows), behind the three drawing
// functions at the end.
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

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

// The label: 9-point letters on 12-point lines, at most five lines. The foot of the page holds
// four more: the program's version and how to read the dots without any program of ours.
constexpr double kPdfLabelPoints = 9.0;
constexpr double kPdfLabelLinePoints = 12.0;
constexpr int kPdfLabelLinesMax = 5;
constexpr int kPdfFootLines = 4;
// Most desktop printers keep 3 to 6 mm at the paper's edges clear: no label line reaches there.
constexpr double kPdfPrinterEdgeMm = 6.0;

struct PdfPaper {
    const char* name;  // "A4" or "Letter", as the label and the README call them
    double width_mm;
    double height_mm;
};
extern const PdfPaper kPdfA4;
extern const PdfPaper kPdfLetter;

// The paper for a page: the environment variable PAPERSIZE when it says "a4" or "letter" (any
// case), else the locale's paper width (216 mm is Letter; 0 means unknown), else the territory
// of the locale's name (locale_name, "en_US.UTF-8": Letter where glibc's locales print on it,
// so that a locale that is not generated still counts), else A4.
const PdfPaper& pdf_choose_paper(const char* papersize, uint32_t locale_width_mm,
                                 const char* locale_name = nullptr) noexcept;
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
    double foot_top_mm;  // the top of the foot's first line, above the bottom margin
    uint32_t scan_dpi;   // the least scan resolution with one pixel per dot unit (300 or more)
};
PdfPagePlan pdf_plan_page(const PdfPaper& paper, const PdfBox& box) noexcept;

// The label's lines under the chain. Without known (dots that are no payload) the size and the
// digest are left out; date as "2026-12-12".
std::vector<std::string> pdf_label(const std::string& name, bool known, uint64_t size,
                                   const std::string& digest_hex, const std::string& date,
                                   const PdfPaper& paper, const PdfBox& box,
                                   const PdfPagePlan& plan);

// The foot's lines: the program's version, and how to read the dots by hand.
std::vector<std::string> pdf_foot();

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
std::string pdf_hex(const uint8_t* bytes, size_t count);

// The last path component, cut behind the last separator; text that is not UTF-8 gets '?' for
// each stray byte, so the label's font can show it, and so does a character drawn as a filled
// round mark (a bullet, a middle dot, a black circle), which could pass for the start dot.
std::string pdf_display_name(const char* path);

// Where a backend draws: a cairo context, or a libharu page with its font.
struct PdfCanvas;

// A PDF of one page, width by height points, drawn by draw(canvas) and written to name
// through the careful writer: a picture written again replaces the old one whole, and a link,
// a pipe or a folder at the name is refused. title goes into the document's information.
PlatformWrite pdf_write(const char* name, double width_pt, double height_pt, const char* title,
                        void (*draw)(PdfCanvas* canvas, const void* context),
                        const void* context) noexcept;

// Whether the backend can make a page of that size: cairo any, libharu 3 to 14,400 points a side
// (the largest page a PDF reader need show, 200 inches).
bool pdf_page_size_ok(double width_pt, double height_pt) noexcept;

// Fills the chain's dots as circles: one dot unit is unit_pt points, the box's top left corner
// (dot units minx, maxy + 1) lands at (left_pt, top_pt) from the page's top left corner, y
// grows upwards on the page.
void pdf_draw_chain(PdfCanvas* canvas, const Dot* chain, const PdfBox& box, double unit_pt,
                    double left_pt, double top_pt) noexcept;

// Draws the label's lines centred across a page width_pt wide, the first line's top at top_pt;
// a line too wide for the page less the printers' edges is shortened in its middle. cairo sets
// them through Pango in whatever installed face has each letter; libharu in the standard
// Helvetica, which shows what WinAnsi holds and '?' for the rest. What the drawing met:
struct PdfLabelDrawn {
    double widest_pt = 0;  // the widest line as drawn
    int unknown = 0;       // characters no font at hand could show
    int shortened = 0;     // lines shortened to fit
};
PdfLabelDrawn pdf_draw_label(PdfCanvas* canvas, const std::vector<std::string>& lines,
                             double width_pt, double top_pt) noexcept;

// The path with the extension appended in a working copy of QV_PATH_MAX bytes; false (name
// untouched) when it would not fit there or in the caller's buffer.
bool pdf_name(const char* path, const char* extension, char (&name)[QV_PATH_MAX]) noexcept;
