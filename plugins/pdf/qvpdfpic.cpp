// qvpdfpic.qvp: the chain alone as a one-page PDF whose longer side is the size the user enters
// in the tpic plug-in's size dialog, for \includegraphics in pdflatex and lualatex and for
// any program that places PDF pictures.
#include <cstring>

#include "pdf_internal.h"
#include "tpic_internal.h"

namespace {
// Not "PDF ...": "-write PDF" means the page and must never fall through to the picture.
constexpr char kDescription[] = "Picture for documents (PDF, for \\includegraphics)";
constexpr char kExtension[] = ".pic.pdf";
constexpr char kCaption[] = "Qvpdfpic";
constexpr char kNameLine[] = "Qvpdfpic Ver.0.1";

struct Picture {
    const Dot* chain;
    PdfBox box;
    double unit_pt;
};

void draw(PdfCanvas* canvas, const void* context) {
    const auto& picture = *static_cast<const Picture*>(context);
    pdf_draw_chain(canvas, picture.chain, picture.box, picture.unit_pt, 0, 0);
}
}  // namespace

QV_EXTERN_C QV_EXPORT int32_t QV_CALL qvinfo(char* buffer, uint32_t length) noexcept {
    if (buffer && length) std::strncpy(buffer, kDescription, length);
    return 1;
}

QV_EXTERN_C QV_EXPORT int32_t QV_CALL qvplot(const Dot* chain, int32_t minx, int32_t miny,
                                             int32_t maxx, int32_t maxy, char* path) noexcept {
    if (!chain || !path) return 0;
    // A name that could not take the extension is refused before the user is asked anything.
    char name[QV_PATH_MAX];
    if (!pdf_name(path, kExtension, name)) return 0;
    const uint32_t size = tpic_ask_size(kCaption, kNameLine);
    if (!size) return 0;
    // The longer side measures size thousandths of an inch, as the tpic picture's box does.
    Picture picture{chain, pdf_box(minx, miny, maxx, maxy), 0};
    const uint32_t longer = picture.box.w >= picture.box.h ? picture.box.w : picture.box.h;
    picture.unit_pt = size / 1000.0 * 72.0 / longer;
    // libharu makes no page smaller than 3 points or larger than 200 inches a side; cairo any.
    if (!pdf_page_size_ok(picture.box.w * picture.unit_pt, picture.box.h * picture.unit_pt))
        return 0;
    const PlatformWrite written =
        pdf_write(name, picture.box.w * picture.unit_pt, picture.box.h * picture.unit_pt,
                  pdf_display_name(path).c_str(), draw, &picture);
    if (written != PLATFORM_WRITE_DONE) {
        std::memcpy(path, name, std::strlen(name) + 1);  // the name the refusal speaks of
        return platform_write_plot_result(written);
    }
    std::memcpy(path, name, std::strlen(name) + 1);
    return 1;
}
