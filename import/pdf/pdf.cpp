// pdf.spi: every page of a PDF (a scanner's "scan to file", or the page our own PDF plug-in
// writes) rendered in grey through poppler, one picture a page. A page is rendered at 600 dots
// per inch; our own page, whose label gives its dot unit, at three pixels a unit when that is
// finer; a scanned page, one picture covering it, at that picture's own resolution, so that it
// comes with the picture's own pixel count (poppler still blends an image by a fraction of a
// pixel below a fourfold scale: near, not bit for bit); either lowered when the page would
// exceed the importers' limits. An A4 scan at 300 dpi read by the console: 1.3 to 1.6 s and
// 33 MB at its own 2480 x 3508 pixels, 9.1 to 10.7 s and 83 MB rendered at 600 dpi.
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
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "spi_common.h"

namespace {

constexpr spi::Format kFormat = {"Quorvel PDF reader (poppler " POPPLER_VERSION ")", "*.pdf",
                                 "Portable Document Format"};
// 600 dpi gives a scan at 300 dpi two pixels for each of its own, and our drawn page (a dot
// unit of 0.2 mm at its smallest) about five pixels a dot unit. A4 at 600 dpi: 4961 x 7016.
constexpr double kDpi = 600;
// Our own page's dots get at least this many pixels a dot unit: the scan tests read noisy grey
// scans at three and fail at one.
constexpr double kPixelsPerUnit = 3;
constexpr double kMmPerInch = 25.4;
// Rows rendered at once: an A4 page's 7016 rows in 14 passes, 2.5 MB of grey each, instead of
// the page whole.
constexpr int kStripRows = 512;

// poppler words its complaints on standard error unless given somewhere else to put them.
void quiet(const std::string&, void*) {}

bool is_pdf(const uint8_t* p) {
    return std::memcmp(p, "%PDF-", 5) == 0;
}

std::unique_ptr<poppler::document> open_pdf(std::span<const uint8_t> file) {
    poppler::set_debug_error_function(quiet, nullptr);
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(
        reinterpret_cast<const char*>(file.data()), int(file.size())));
    if (!doc || doc->is_locked() || doc->pages() < 1) return nullptr;
    return doc;
}

int32_t count_pdf(std::span<const uint8_t> file) {
    const std::unique_ptr<poppler::document> doc = open_pdf(file);
    return doc ? doc->pages() : 0;
}

// The sides of every image the file holds: the dictionaries of image streams, which are never
// compressed into object streams, read from the bytes as they stand. poppler-cpp shows no
// page's images, and a scan's page is its image. Each dictionary is looked for between its
// "/Subtype /Image" and the nearest "obj" before and "stream" after it, 4 KB either way.
struct ImageSides {
    int64_t width, height;
};
std::vector<ImageSides> image_sides(std::span<const uint8_t> file) {
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    constexpr size_t kReach = 4096;
    constexpr size_t kMostImages = 1024;
    auto is_name_end = [&](size_t at) {
        return at >= text.size() || !std::isalnum(static_cast<unsigned char>(text[at]));
    };
    // The whole number after key in the dictionary dict, or 0 (an indirect one, a "N 0 R", too).
    auto number = [&](std::string_view dict, std::string_view key) -> int64_t {
        for (size_t at = dict.find(key); at != std::string_view::npos;
             at = dict.find(key, at + 1)) {
            size_t from = at + key.size();
            if (from < dict.size() && std::isalnum(static_cast<unsigned char>(dict[from])))
                continue;
            while (from < dict.size() && std::isspace(static_cast<unsigned char>(dict[from])))
                ++from;
            int64_t value = 0;
            const auto [end, error] =
                std::from_chars(dict.data() + from, dict.data() + dict.size(), value);
            if (error != std::errc()) return 0;
            std::string_view rest = dict.substr(size_t(end - dict.data()));
            while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
                rest.remove_prefix(1);
            if (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front()))) return 0;
            return value;
        }
        return 0;
    };
    std::vector<ImageSides> found;
    for (size_t at = text.find("/Subtype");
         at != std::string_view::npos && found.size() < kMostImages;
         at = text.find("/Subtype", at + 1)) {
        size_t name = at + 8;
        while (name < text.size() && std::isspace(static_cast<unsigned char>(text[name]))) ++name;
        if (text.substr(name, 6) != "/Image" || !is_name_end(name + 6)) continue;
        const size_t low = at > kReach ? at - kReach : 0;
        const size_t begin = text.rfind("obj", at);
        const size_t end = text.find("stream", at);
        if (begin == std::string_view::npos || begin < low || end == std::string_view::npos ||
            end - at > kReach)
            continue;
        const std::string_view dict = text.substr(begin, end - begin);
        const int64_t width = number(dict, "/Width"), height = number(dict, "/Height");
        if (width > 0 && height > 0) found.push_back({width, height});
    }
    return found;
}

// The resolution at which the page's picture comes through pixel for pixel: of the largest image
// in the file whose sides are in the page's proportions (within 1%), as a scan covering the page
// is; 0 when none is.
double scan_dpi(const std::vector<ImageSides>& images, double width_pt, double height_pt) {
    double dpi = 0;
    int64_t most = 0;
    for (const ImageSides& image : images) {
        const double proportion = double(image.width) / double(image.height);
        if (std::abs(proportion / (width_pt / height_pt) - 1) > 0.01) continue;
        if (image.width * image.height <= most) continue;
        most = image.width * image.height;
        dpi = double(image.width) * 72 / width_pt;
    }
    // Below 72 dpi the picture is no scan to read dots from; the page is rendered as drawn.
    return dpi >= 72 ? dpi : 0;
}

// The dot unit in millimetres that our own PDF page prints in its label ("Dot unit 0.0860 mm");
// 0 for any other page.
double dot_unit_mm(const poppler::document& doc, const poppler::page& page) {
    if (doc.get_creator().to_latin1() != "Quorvel") return 0;
    const std::string text = page.text().to_latin1();
    const std::string label = "Dot unit ";
    const size_t at = text.find(label);
    if (at == std::string::npos) return 0;
    double mm = 0;
    const char* from = text.data() + at + label.size();
    const auto [end, error] = std::from_chars(from, text.data() + text.size(), mm);
    return error == std::errc() && end != from && mm > 0.001 && mm < 10 ? mm : 0;
}

int32_t read_pdf(std::span<const uint8_t> file, int32_t index, PlatformHandle* info,
                 PlatformHandle* bits) {
    const std::unique_ptr<poppler::document> doc = open_pdf(file);
    if (!doc || index < 0 || index >= doc->pages()) return SUSIE_BAD_DATA;
    std::unique_ptr<poppler::page> page(doc->create_page(index));
    if (!page) return SUSIE_BAD_DATA;

    // The page's size in points, turned as it is shown.
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double width_pt = box.width(), height_pt = box.height();
    if (!(width_pt > 0 && height_pt > 0 && width_pt < 1e6 && height_pt < 1e6))
        return SUSIE_BAD_DATA;
    // Images lie on the page before it is turned: their proportions are the unturned page's.
    const double scan = scan_dpi(image_sides(file), width_pt, height_pt);
    const auto turn = page->orientation();
    if (turn == poppler::page::landscape || turn == poppler::page::seascape)
        std::swap(width_pt, height_pt);
    // The resolution lowered until the page fits every limit, before anything is rendered.
    double dpi = scan ? scan : kDpi;
    if (const double unit = dot_unit_mm(*doc, *page))
        dpi = std::max(dpi, std::ceil(kPixelsPerUnit * kMmPerInch / unit));
    dpi = std::min(dpi, double(spi::kMaxSide) * 72 / std::max(width_pt, height_pt));
    dpi = std::min(dpi, std::sqrt(double(spi::kMaxPixels) / (width_pt * height_pt)) * 72);
    // A scan's sides come out whole although its resolution was found by a division.
    const auto width = int32_t(std::floor(width_pt * dpi / 72 + 1e-6));
    const auto height = int32_t(std::floor(height_pt * dpi / 72 + 1e-6));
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

int32_t first_page(std::span<const uint8_t> file, PlatformHandle* info, PlatformHandle* bits) {
    return read_pdf(file, 0, info, bits);
}

}  // namespace

SPI_PICTURE_PLUGIN(kFormat, is_pdf, first_page)

SPI_PICTURE_PAGES(count_pdf, read_pdf)
