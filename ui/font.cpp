// Stand-ins for the Windows dialog fonts: the IPA fonts that install-deps brings.
#include <cstring>

#include "about.h"

namespace {
// Both Windows faces are serif faces; IPAMincho draws the Japanese texts and the Latin ones.
const char* installed_face(const char* windows_face) {
    static const struct {
        const char* windows;
        const char* installed;
    } kFaces[] = {{"ＭＳ 明朝", "IPAMincho"}, {"MS Serif", "IPAMincho"}};
    for (const auto& face : kFaces)
        if (windows_face && std::strcmp(face.windows, windows_face) == 0) return face.installed;
    return "IPAMincho";
}

struct Styling {
    GtkStyleProvider* provider;
    guint priority;
};

void add_provider(GtkWidget* widget, gpointer data) {
    const auto* styling = static_cast<const Styling*>(data);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), styling->provider,
                                   styling->priority);
    // forall, not foreach: the labels inside buttons and menu items are internal children.
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), add_provider, data);
}

// The Latin faces go above the dialog font given to a whole window, whatever the order.
void apply_css(GtkWidget* widget, gchar* css, guint priority) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    g_free(css);
    Styling styling{GTK_STYLE_PROVIDER(provider), priority};
    add_provider(widget, &styling);
    g_object_unref(provider);  // the style contexts hold it as long as they need it
}
}  // namespace

void ui_apply_font(GtkWidget* widget, const char* windows_face, int points) noexcept {
    if (!widget) return;
    apply_css(widget,
              g_strdup_printf("* { font-family: \"%s\", serif; font-size: %dpt; }",
                              installed_face(windows_face), points),
              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

const char* ui_latin_families(bool fixed_pitch) noexcept {
    return fixed_pitch ? "\"DejaVu Sans Mono\", \"IPAGothic\", monospace"
                       : "\"DejaVu Sans\", \"IPAGothic\", sans-serif";
}

void ui_apply_latin_font(GtkWidget* widget, bool fixed_pitch, int points) noexcept {
    if (!widget) return;
    const char* families = ui_latin_families(fixed_pitch);
    apply_css(widget,
              points > 0
                  ? g_strdup_printf("* { font-family: %s; font-size: %dpt; }", families, points)
                  : g_strdup_printf("* { font-family: %s; }", families),
              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}
