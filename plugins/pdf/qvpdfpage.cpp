// qvpdfpage.qvp: one A4 or Letter page holding the chain as vector circles, as large as the page
// allows up to 1/100 inch a unit, with a label saying what the page holds and how to read it.
#include <cstring>
#include <ctime>

#include "pdf_internal.h"

namespace {
// "PDF page" and "PDF" choose this plug-in: it comes before the picture in the search order.
constexpr char kDescription[] = "PDF page (A4 or Letter, labelled, to print and scan)";
constexpr char kExtension[] = ".pdf";

struct Page {
    double width_pt;
    const Dot* chain;
    PdfBox box;
    PdfPagePlan plan;
    std::vector<std::string> label;
};

void draw(cairo_t* cr, const void* context) {
    const auto& page = *static_cast<const Page*>(context);
    const double unit_pt = page.plan.unit_mm * kPdfPointsPerMm;
    pdf_draw_chain(cr, page.chain, page.box, unit_pt, page.plan.left_mm * kPdfPointsPerMm,
                   page.plan.top_mm * kPdfPointsPerMm);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kPdfLabelPoints);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    // The letters are blobs to the reader as well: none is a filled round shape, so none is
    // taken for the start dot, and they lie 8 mm past the chain, where the walk arrives only
    // after its last dot (the payload's length ends the data before them).
    double baseline = page.plan.label_top_mm * kPdfPointsPerMm + font.ascent;
    for (const std::string& line : page.label) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, line.c_str(), &extents);
        cairo_move_to(cr, (page.width_pt - extents.x_advance) / 2, baseline);
        cairo_show_text(cr, line.c_str());
        baseline += kPdfLabelLinePoints;
    }
}

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "";
    if (localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}
}  // namespace

QV_EXTERN_C QV_EXPORT int32_t QV_CALL qvinfo(char* buffer, uint32_t length) noexcept {
    if (buffer && length) std::strncpy(buffer, kDescription, length);
    return 1;
}

QV_EXTERN_C QV_EXPORT int32_t QV_CALL qvplot(const Dot* chain, int32_t minx, int32_t miny,
                                             int32_t maxx, int32_t maxy, char* path) noexcept {
    if (!chain || !path) return 0;
    char name[QV_PATH_MAX];
    if (!pdf_name(path, kExtension, name)) return 0;
    PlatformWrite written = PLATFORM_WRITE_FAILED;
    try {
        const PdfPaper& paper = pdf_paper();
        Page page{paper.width_mm * kPdfPointsPerMm, chain, pdf_box(minx, miny, maxx, maxy), {},
                  {}};
        if (page.box.w > kPdfReaderMaxSide || page.box.h > kPdfReaderMaxSide) return 0;
        page.plan = pdf_plan_page(paper, page.box);
        // The label tells the stored name, the size and the digest the dots themselves carry.
        PdfContents contents;
        pdf_chain_contents(chain, contents);
        const std::string shown =
            pdf_display_name(contents.known ? contents.name.c_str() : path);
        page.label = pdf_label(shown, contents.known, contents.size,
                               pdf_hex(contents.digest.data(), contents.digest.size()), today(),
                               paper, page.box, page.plan);
        written = pdf_write(name, page.width_pt, paper.height_mm * kPdfPointsPerMm,
                            shown.c_str(), draw, &page);
    } catch (...) {
        return 0;  // no memory for the label
    }
    if (written != PLATFORM_WRITE_DONE) {
        std::memcpy(path, name, std::strlen(name) + 1);  // the name the refusal speaks of
        return platform_write_plot_result(written);
    }
    std::memcpy(path, name, std::strlen(name) + 1);
    return 1;
}
