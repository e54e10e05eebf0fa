// The page's plan and label, the paper, and the PDF file whose writes are all checked.
#include <cairo-pdf.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "paper.h"
#include "pdf_internal.h"

const PdfPaper kPdfA4 = {"A4", 210.0, 297.0};
const PdfPaper kPdfLetter = {"Letter", 215.9, 279.4};

namespace {
// Margins a desktop printer keeps clear (most need 3 to 6 mm) with room to spare, the gap
// that keeps the label's letters from the outermost dots, and the label's own lines.
constexpr double kMarginMm = 15.0;
constexpr double kGapMm = 8.0;
// The largest unit the page uses, 1/100 inch: three pixels per unit in a 300-dpi scan. The scan
// tests read grey noise of sigma 50 at three pixels per unit and fail on it at one; beyond
// three, a small file's chain only grows.
constexpr double kUnitMaxMm = 0.254;
constexpr double kUnitAt300Mm = kPdfMmPerInch / kPdfScanDpi;
// The dots' box never grows past 4096 pixels at 600 dpi (173.4 mm), so a chain too fine for a
// 300-dpi scan is read from a 600-dpi scan cropped to the dots.
constexpr double kChainMaxMm = kPdfReaderMaxSide * kPdfMmPerInch / 600;
}  // namespace

const PdfPaper& pdf_choose_paper(const char* papersize, uint32_t locale_width_mm) noexcept {
    if (papersize && strcasecmp(papersize, "letter") == 0) return kPdfLetter;
    if (papersize && strcasecmp(papersize, "a4") == 0) return kPdfA4;
    return locale_width_mm == 216 ? kPdfLetter : kPdfA4;
}

const PdfPaper& pdf_paper() noexcept {
    return pdf_choose_paper(std::getenv("PAPERSIZE"), platform_paper_width_mm());
}

PdfBox pdf_box(int32_t minx, int32_t miny, int32_t maxx, int32_t maxy) noexcept {
    PdfBox box{QV_BOUND(minx), QV_BOUND(miny), QV_BOUND(maxx), QV_BOUND(maxy), 0, 0};
    const uint16_t w = uint16_t(box.maxx - box.minx + 1), h = uint16_t(box.maxy - box.miny + 1);
    box.w = w ? w : 65536u;
    box.h = h ? h : 65536u;
    return box;
}

PdfPagePlan pdf_plan_page(const PdfPaper& paper, const PdfBox& box) noexcept {
    const double label_mm = kPdfLabelLinesMax * kPdfLabelLinePoints / kPdfPointsPerMm;
    const double room_w = std::fmin(paper.width_mm - 2 * kMarginMm, kChainMaxMm);
    const double room_h =
        std::fmin(paper.height_mm - 2 * kMarginMm - kGapMm - label_mm, kChainMaxMm);
    const double fit = std::fmin(room_w / box.w, room_h / box.h);
    PdfPagePlan plan{};
    plan.unit_mm = std::fmin(fit, kUnitMaxMm);
    // A chain that fills the room at exactly one pixel per unit still counts as 300 dpi.
    plan.scan_dpi = plan.unit_mm >= kUnitAt300Mm * (1 - 1e-9)
                        ? kPdfScanDpi
                        : uint32_t(std::ceil(kPdfMmPerInch / plan.unit_mm - 1e-9));
    const double chain_w = box.w * plan.unit_mm, chain_h = box.h * plan.unit_mm;
    plan.left_mm = (paper.width_mm - chain_w) / 2;
    plan.top_mm = (paper.height_mm - (chain_h + kGapMm + label_mm)) / 2;
    plan.label_top_mm = plan.top_mm + chain_h + kGapMm;
    return plan;
}

std::vector<std::string> pdf_label(const std::string& name, bool known, uint64_t size,
                                   const std::string& digest_hex, const std::string& date,
                                   const PdfPaper& paper, const PdfBox& box,
                                   const PdfPagePlan& plan) {
    std::vector<std::string> lines{name};
    char text[256];
    if (known)
        std::snprintf(text, sizeof text, "%llu bytes, SHA-256 %.16s, %s",
                      static_cast<unsigned long long>(size), digest_hex.c_str(), date.c_str());
    else
        std::snprintf(text, sizeof text, "size and SHA-256 unknown (the dots carry no payload), %s",
                      date.c_str());
    lines.push_back(text);
    std::snprintf(text, sizeof text, "Dot unit %.4f mm; the dots span %.1f x %.1f mm (%u x %u units)",
                  plan.unit_mm, box.w * plan.unit_mm, box.h * plan.unit_mm, box.w, box.h);
    lines.push_back(text);
    if (plan.scan_dpi > kPdfScanDpi) {
        // A whole page scanned that finely is over the reader's 4096 pixels; the dots alone are
        // not, as long as their box is.
        std::snprintf(text, sizeof text,
                      "Too large for one pixel per dot unit at %u dpi on %s; crop the scan to "
                      "the dots if it is over %u pixels a side",
                      kPdfScanDpi, paper.name, kPdfReaderMaxSide);
        lines.push_back(text);
    }
    std::snprintf(text, sizeof text, "Scan at %u dpi or more, grey, then: quorvel scan.png",
                  plan.scan_dpi);
    lines.push_back(text);
    return lines;
}

std::string pdf_display_name(const char* path) {
    const char* name = path;
    for (const char* at = path; *at; ++at)
        if (*at == '/' || *at == '\\') name = at + 1;
    // Keeps whole UTF-8 sequences (no overlong forms or surrogates checked: the font only
    // needs well-formed lengths) and puts '?' for every other byte.
    std::string shown;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    for (size_t i = 0; bytes[i];) {
        const unsigned char lead = bytes[i];
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                        : (lead >> 3) == 30 ? 4 : 0;
        for (size_t k = 1; k < length; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80) length = 0;
        if (length == 0 || (length == 1 && lead < 0x20)) {
            shown += '?';
            ++i;
        } else {
            shown.append(name + i, length);
            i += length;
        }
    }
    return shown;
}

bool pdf_name(const char* path, const char* extension, char (&name)[QV_PATH_MAX]) noexcept {
    const size_t length = strnlen(path, QV_PATH_MAX), more = std::strlen(extension);
    if (length + more + 1 > QV_PATH_MAX) return false;
    std::memcpy(name, path, length);
    std::memcpy(name + length, extension, more + 1);
    return true;
}

namespace {
struct Document {
    double width_pt, height_pt;
    const char* title;
    void (*draw)(cairo_t* cr, const void* context);
    const void* context;
    FILE* file;
    bool failed;
};

cairo_status_t put(void* closure, const unsigned char* data, unsigned int length) {
    auto* document = static_cast<Document*>(closure);
    if (std::fwrite(data, 1, length, document->file) != length) {
        document->failed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

bool put_document(FILE* file, void* context) {
    auto& d = *static_cast<Document*>(context);
    d.file = file;
    // cairo hands every byte to put(), so a full disk shows as the surface's error status.
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(put, &d, d.width_pt, d.height_pt);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, d.title);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Quorvel");
    cairo_t* cr = cairo_create(surface);
    d.draw(cr, d.context);
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    ok = ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && !d.failed;
    cairo_surface_destroy(surface);
    return ok;
}
}  // namespace

PlatformWrite pdf_write(const char* name, double width_pt, double height_pt, const char* title,
                        void (*draw)(cairo_t* cr, const void* context),
                        const void* context) noexcept {
    Document document{width_pt, height_pt, title, draw, context, nullptr, false};
    return platform_write_whole(name, true, put_document, &document);
}

void pdf_draw_chain(cairo_t* cr, const Dot* chain, const PdfBox& box, double unit_pt,
                    double left_pt, double top_pt) noexcept {
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // Dot unit u spans [u, u + 1) across the box, as one pixel does in the bitmap, so the
    // centre of unit x lies half a unit in; rows count down from maxy on the page.
    for (const Dot* dot = chain; dot; dot = dot->link) {
        const double x = left_pt + (dot->x - box.minx + 0.5) * unit_pt;
        const double y = top_pt + (box.maxy - dot->y + 0.5) * unit_pt;
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, y, dot->size * unit_pt, 0, 2 * M_PI);
    }
    cairo_fill(cr);  // overlapping discs all turn the same way, so they simply join
    cairo_restore(cr);
}
