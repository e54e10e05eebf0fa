// qvpdfpage.qvp: one A4 or Letter page holding the chain as vector circles, as large as the page
// allows up to 1/100 inch a unit, with a label saying what the page holds and how to read it.
#include <cstdlib>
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
    std::vector<std::string> foot;
};

void draw(PdfCanvas* canvas, const void* context) {
    const auto& page = *static_cast<const Page*>(context);
    const double unit_pt = page.plan.unit_mm * kPdfPointsPerMm;
    pdf_draw_chain(canvas, page.chain, page.box, unit_pt, page.plan.left_mm * kPdfPointsPerMm,
                   page.plan.top_mm * kPdfPointsPerMm);
    // The letters are blobs to the reader as well: none is a filled round shape (the name's
    // round marks are shown as '?'), so none is taken for the start dot, and they lie 8 mm past
    // the chain, where the walk arrives only after its last dot (the payload's length ends the
    // data before them).
    pdf_draw_label(canvas, page.label, page.width_pt, page.plan.label_top_mm * kPdfPointsPerMm);
    pdf_draw_label(canvas, page.foot, page.width_pt, page.plan.foot_top_mm * kPdfPointsPerMm);
}

// The day the page is written; SOURCE_DATE_EPOCH (seconds since 1970, UTC), as reproducible
// builds set it, fixes the day, so that a file gives the same page on any day.
std::string today() {
    std::time_t now = std::time(nullptr);
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    char* end = nullptr;
    const unsigned long long fixed = epoch ? std::strtoull(epoch, &end, 10) : 0;
    const bool given = epoch && *epoch && end && *end == '\0' && fixed <= 253402300799ull;
    if (given) now = std::time_t(fixed);
    std::tm day{};
    char text[32] = "";
    if (given ? gmtime_r(&now, &day) : localtime_r(&now, &day))
        std::strftime(text, sizeof text, "%Y-%m-%d", &day);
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
                  {}, pdf_foot()};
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
