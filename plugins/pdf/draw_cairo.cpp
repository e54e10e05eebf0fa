// The cairo backend: the PDF through cairo's stream surface, the label set by Pango in whatever
// installed face has each letter.
#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>

#include "pdf_cairo.h"

namespace {
struct Document {
    double width_pt, height_pt;
    const char* title;
    void (*draw)(PdfCanvas* canvas, const void* context);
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
    PdfCanvas canvas{cairo_create(surface)};
    cairo_t* cr = canvas.cr;
    d.draw(&canvas, d.context);
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    ok = ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && !d.failed;
    cairo_surface_destroy(surface);
    return ok;
}
}  // namespace

PlatformWrite pdf_write(const char* name, double width_pt, double height_pt, const char* title,
                        void (*draw)(PdfCanvas* canvas, const void* context),
                        const void* context) noexcept {
    Document document{width_pt, height_pt, title, draw, context, nullptr, false};
    return platform_write_whole(name, true, put_document, &document);
}

void pdf_draw_chain(PdfCanvas* canvas, const Dot* chain, const PdfBox& box, double unit_pt,
                    double left_pt, double top_pt) noexcept {
    cairo_t* cr = canvas->cr;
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

PdfLabelDrawn pdf_draw_label(PdfCanvas* canvas, const std::vector<std::string>& lines,
                             double width_pt, double top_pt) noexcept {
    cairo_t* cr = canvas->cr;
    PdfLabelDrawn drawn;
    PangoLayout* layout = pango_cairo_create_layout(cr);
    if (!layout) return drawn;
    // Advances as the font has them, not rounded to whole points (the page's device units),
    // which widened a 9-point line by a tenth: the label stays within the dots' width.
    PangoContext* context = pango_layout_get_context(layout);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_layout_context_changed(layout);
    // A size in the surface's own units (points), whatever resolution Pango assumes for fonts.
    PangoFontDescription* font = pango_font_description_from_string("sans-serif");
    pango_font_description_set_absolute_size(font, kPdfLabelPoints * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // A line wider than the page less the 6 mm most printers keep clear at its edges (only a
    // long name is) is shortened in its middle: nothing is printed where a printer cannot reach.
    const double room_pt = width_pt - 2 * kPdfPrinterEdgeMm * kPdfPointsPerMm;
    pango_layout_set_width(layout, int(room_pt * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    double top = top_pt;
    for (const std::string& line : lines) {
        pango_layout_set_text(layout, line.c_str(), -1);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        const double line_pt = double(logical.width) / PANGO_SCALE;
        drawn.widest_pt = std::fmax(drawn.widest_pt, line_pt);
        drawn.unknown += pango_layout_get_unknown_glyphs_count(layout);
        drawn.shortened += pango_layout_is_ellipsized(layout) ? 1 : 0;
        cairo_move_to(cr, (width_pt - line_pt) / 2 - double(logical.x) / PANGO_SCALE, top);
        pango_cairo_show_layout(cr, layout);
        top += kPdfLabelLinePoints;
    }
    cairo_restore(cr);
    g_object_unref(layout);
    return drawn;
}

bool pdf_page_size_ok(double, double) noexcept {
    return true;
}
