// pdf.spi: the first page of a PDF (a scanner's "scan to file", or the page our own PDF plug-in
// writes) rendered in grey through poppler, at 600 dots per inch or less when the page would
// exceed the importers' limits. The host asks for one picture, so later pages are not read.
//
// poppler runs no scripts and fetches nothing; what bounds a pathological page is the pixel
// limit on the rendering and the strips it is rendered in, not time: a page of millions of
// drawing operations takes as long as poppler takes.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <poppler-version.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "spi_common.h"

namespace {

constexpr spi::Format kFormat = {"Quorvel PDF reader (poppler " POPPLER_VERSION ")", "*.pdf",
                                 "Portable Document Format"};
// 600 dpi gives a scan at 300 dpi two pixels for each of its own, and our drawn page (a dot
// unit of 0.2 mm at its smallest) about five pixels a dot unit. A4 at 600 dpi: 4961 x 7016.
constexpr double kDpi = 600;
// Rows rendered at once: an A4 page's 7016 rows in 14 passes, 2.5 MB of grey each, instead of
// the page whole.
constexpr int kStripRows = 512;

// poppler words its complaints on standard error unless given somewhere else to put them.
void quiet(const std::string&, void*) {}

bool is_pdf(const uint8_t* p) {
    return std::memcmp(p, "%PDF-", 5) == 0;
}

int32_t read_pdf(std::span<const uint8_t> file, PlatformHandle* info, PlatformHandle* bits) {
    poppler::set_debug_error_function(quiet, nullptr);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(file.data()), int(file.size())));
    if (!doc || doc->is_locked() || doc->pages() < 1) return SUSIE_BAD_DATA;
    std::unique_ptr<poppler::page> page(doc->create_page(0));
    if (!page) return SUSIE_BAD_DATA;

    // The page's size in points, turned as it is shown.
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double width_pt = box.width(), height_pt = box.height();
    if (!(width_pt > 0 && height_pt > 0 && width_pt < 1e6 && height_pt < 1e6))
        return SUSIE_BAD_DATA;
    const auto turn = page->orientation();
    if (turn == poppler::page::landscape || turn == poppler::page::seascape)
        std::swap(width_pt, height_pt);
    // The resolution lowered until the page fits every limit, before anything is rendered.
    double dpi = kDpi;
    dpi = std::min(dpi, double(spi::kMaxSide) * 72 / std::max(width_pt, height_pt));
    dpi = std::min(dpi, std::sqrt(double(spi::kMaxPixels) / (width_pt * height_pt)) * 72);
    const auto width = int32_t(std::floor(width_pt * dpi / 72));
    const auto height = int32_t(std::floor(height_pt * dpi / 72));
    if (!spi::side_ok(width, height)) return SUSIE_BAD_DATA;

    spi::Dib dib;
    if (!dib.create_grey(width, height)) return SUSIE_NO_MEMORY;
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
    for (int32_t top = 0; top < height; top += kStripRows) {
        const int32_t rows = std::min(kStripRows, height - top);
        const poppler::image strip = renderer.render_page(page.get(), dpi, dpi, 0, top, width, rows);
        if (!strip.is_valid() || strip.format() != poppler::image::format_gray8 ||
            strip.width() < width || strip.height() < rows)
            return SUSIE_BAD_DATA;
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(dib.row(top + y), strip.const_data() + size_t(y) * strip.bytes_per_row(),
                        size_t(width));
    }
    return dib.deliver(info, bits);
}

}  // namespace

QV_EXTERN_C QV_EXPORT int32_t QV_CALL GetPluginInfo(int32_t infono, char* buf,
                                                    int32_t buflen) noexcept {
    return spi::plugin_info(kFormat, infono, buf, buflen);
}

QV_EXTERN_C QV_EXPORT int32_t QV_CALL IsSupported(const char*, const void* header) noexcept {
    return header && is_pdf(static_cast<const uint8_t*>(header)) ? 1 : 0;
}

QV_EXTERN_C QV_EXPORT int32_t QV_CALL GetPicture(const char* buf, int32_t len, uint32_t flag,
                                                 PlatformHandle* info, PlatformHandle* bits,
                                                 SusieProgress, int32_t) noexcept {
    return spi::get_picture(buf, len, flag, info, bits, [&](std::span<const uint8_t> file) {
        return read_pdf(file, info, bits);
    });
}
