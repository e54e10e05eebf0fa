// The size dialog and the About box in GTK, driven in process on a display (run under
// xvfb-run). Each test queues steps on the main loop, then opens the dialog; a step finds its
// widgets by their texts or their control numbers, acts, and checks what stays on screen.
// Screenshots of both dialogs go to the screenshot folder for a person to look at.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "about.h"
#include "quorvel_version.h"
#include "tpic_internal.h"

namespace {
// Steps run one after the other, each from a timeout of its own that is set up before the
// step acts: a step that opens a modal box runs the next steps inside the box's own loop.
class Driver {
   public:
    // Copies the steps into a deque so run_next can pop from the front. The first step's timeout
    // and the 20-second watchdog are both armed here, before the caller opens the dialog, so they
    // fire once the dialog's loop starts spinning.
    explicit Driver(std::vector<std::function<void()>> steps) : steps_(steps.begin(), steps.end()) {
        schedule();
        // give_up returns G_SOURCE_CONTINUE, so the watchdog keeps firing every 20 seconds until
        // the destructor removes it.
        watchdog_ = g_timeout_add_seconds(20, give_up, this);
    }
    // Both sources carry this Driver as their data, so they are removed before it goes away.
    // source_ is zero once the last step has run, hence the check; watchdog_ stays live until
    // here.
    ~Driver() {
        if (source_) g_source_remove(source_);
        g_source_remove(watchdog_);
    }
    // True only when every step has been popped and no further run_next timeout is pending.
    bool finished() const { return steps_.empty() && !source_; }

   private:
    // The next step fires 150 ms after the previous one began. This gives a dialog time to show,
    // or a modal box time to enter its loop, before the step looks for it.
    void schedule() { source_ = steps_.empty() ? 0 : g_timeout_add(150, run_next, this); }
    static gboolean run_next(gpointer data) {
        auto* driver = static_cast<Driver*>(data);
        // The step is moved out and popped before it runs. A step that blocks in a nested loop is
        // therefore no longer at the front when the next timeout fires inside that loop.
        std::function<void()> step = std::move(driver->steps_.front());
        driver->steps_.pop_front();
        // Scheduling comes before step() because a step that opens a modal box does not return
        // until the box closes. The following steps must already be queued to run inside the box's
        // loop.
        driver->schedule();
        step();
        return G_SOURCE_REMOVE;
    }
    // A dialog that no step could end would hang the run: close every window instead.
    static gboolean give_up(gpointer data) {
        // Every toplevel is closed, not only the size dialog, since an open About box would keep
        // the outer loop blocked.
        ADD_FAILURE() << "the steps did not end the dialog";
        GList* all = gtk_window_list_toplevels();
        for (GList* item = all; item; item = item->next) gtk_window_close(GTK_WINDOW(item->data));
        g_list_free(all);
        static_cast<Driver*>(data)->steps_.clear();
        return G_SOURCE_CONTINUE;
    }
    std::deque<std::function<void()>> steps_;
    guint source_ = 0;
    guint watchdog_ = 0;
};

// Runs every pending event without blocking, so the effects of a click or close (hiding,
// destroying, redrawing) are done before the next check.
void settle() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Only visible toplevels with exactly this title count, so a hidden window that still exists is
// reported as gone. The list is freed; the windows themselves are not referenced.
std::vector<GtkWidget*> open_windows(const char* title) {
    std::vector<GtkWidget*> found;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        const char* t = gtk_window_get_title(window);
        if (t && std::string(t) == title && gtk_widget_get_visible(GTK_WIDGET(window)))
            found.push_back(GTK_WIDGET(window));
    }
    g_list_free(all);
    return found;
}

// Expects exactly one match. With none it records a failure and returns nullptr; with several it
// records a failure and returns the first.
GtkWidget* open_window(const char* title) {
    const auto windows = open_windows(title);
    EXPECT_EQ(windows.size(), 1u) << "windows titled " << title;
    return windows.empty() ? nullptr : windows.front();
}

// Uses forall rather than foreach so internal children, such as a button's own label, are
// included. Each widget goes in before its children, giving a depth-first pre-order list.
void collect(GtkWidget* widget, gpointer list) {
    static_cast<std::vector<GtkWidget*>*>(list)->push_back(widget);
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect, list);
}

std::vector<GtkWidget*> widgets(GtkWidget* root) {
    std::vector<GtkWidget*> all;
    if (root) collect(root, &all);
    return all;
}

// Returns the first widget in that pre-order whose widget name equals name, which is how steps
// reach a control by its number, e.g. "1008" for the size field.
GtkWidget* named(GtkWidget* root, const char* name) {
    for (GtkWidget* w : widgets(root))
        if (std::string(gtk_widget_get_name(w)) == name) return w;
    ADD_FAILURE() << "no widget named " << name;
    return nullptr;
}

// Accelerator labels, which menu items use for their text, are left out, so only the plain labels
// are compared.
std::vector<std::string> label_texts(GtkWidget* root) {
    std::vector<std::string> texts;
    for (GtkWidget* w : widgets(root))
        if (GTK_IS_LABEL(w) && !GTK_IS_ACCEL_LABEL(w))
            texts.push_back(gtk_label_get_text(GTK_LABEL(w)));
    return texts;
}

// A button made without label text gives null from gtk_button_get_label; it is skipped rather than
// compared.
GtkWidget* button_labelled(GtkWidget* root, const char* text) {
    for (GtkWidget* w : widgets(root))
        if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w)) &&
            std::string(gtk_button_get_label(GTK_BUTTON(w))) == text)
            return w;
    ADD_FAILURE() << "no button " << text;
    return nullptr;
}

// Counts every button anywhere in the tree, including buttons nested inside other containers.
size_t button_count(GtkWidget* root) {
    const auto all = widgets(root);
    return size_t(
        std::count_if(all.begin(), all.end(), [](GtkWidget* w) { return GTK_IS_BUTTON(w); }));
}

// A key pressed and released with the widget in focus, delivered as the display would.
void press(GtkWidget* widget, guint key) {
    // Focus is grabbed first because the event goes to the toplevel, which passes key presses on
    // to its focus widget. Return thus reaches the entry, and Escape sent to the window reaches
    // the window itself.
    gtk_widget_grab_focus(widget);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // The keymap lookup supplies a hardware keycode and group that match the keyval. If the key
    // has no entry, count is zero and those fields keep their defaults.
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), key, &keys, &count);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free drops a reference to the event's window, hence the g_object_ref here.
        event->key.window =
            GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(widget))));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = key;
        if (count) {
            event->key.hardware_keycode = guint16(keys[0].keycode);
            event->key.group = guint8(keys[0].group);
        }
        // The seat's keyboard is set as the event's device, as on an event coming from the
        // display.
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    // keys comes from the keymap call and is freed only after both events are sent. settle then
    // lets the press take effect before the caller checks.
    g_free(keys);
    settle();
}

// Settles first so the window is drawn, then reads back the whole GdkWindow at its current size
// into name.png. A failed ASSERT only returns from this helper; the calling step carries on.
void screenshot(GtkWidget* window, const std::string& name) {
    settle();
    GdkWindow* gdk = gtk_widget_get_window(window);
    ASSERT_TRUE(gdk);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk),
                                                 gdk_window_get_height(gdk));
    ASSERT_TRUE(shot);
    std::filesystem::create_directories(QV_SCREENSHOT_DIR);
    const std::string path = std::string(QV_SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
    g_object_unref(shot);
}

// The family pango settles on for the widget's own font.
std::string resolved_family(GtkWidget* widget) {
    // The style context hands back a copy of the font description, which is freed below. Loading
    // that font through the widget's pango context applies pango's matching, so the family
    // returned is the one actually drawn, not the one asked for. An empty string means nothing
    // loaded.
    PangoFontDescription* wanted = nullptr;
    gtk_style_context_get(gtk_widget_get_style_context(widget), GTK_STATE_FLAG_NORMAL, "font",
                          &wanted, nullptr);
    PangoFont* font = pango_context_load_font(gtk_widget_get_pango_context(widget), wanted);
    pango_font_description_free(wanted);
    if (!font) return "";
    PangoFontDescription* got = pango_font_describe(font);
    std::string family = pango_font_description_get_family(got);
    pango_font_description_free(got);
    g_object_unref(font);
    return family;
}

// Each helper looks the dialog up again by kTpicCaption instead of caching it, so a step always
// acts on the window that is currently shown.
struct SizeDialogTest : ::testing::Test {
    GtkWidget* dialog() { return open_window(kTpicCaption); }
    GtkEntry* field() { return GTK_ENTRY(named(dialog(), "1008")); }
    // Puts text in the field and clicks the accept button. settle lets the dialog either close or
    // stay, before the caller counts windows.
    void set_and_press(const char* text) {
        gtk_entry_set_text(field(), text);
        gtk_button_clicked(GTK_BUTTON(button_labelled(dialog(), "設定")));
        settle();
    }
    // gtk_window_close acts as the title-bar close box does, by sending a delete event rather than
    // destroying the window.
    void close_box(GtkWidget* window) {
        gtk_window_close(GTK_WINDOW(window));
        settle();
    }
};

// The step runs inside tpic_dialog_gtk's own loop, which returns only once the dialog ends. The
// checks after the call therefore see the final result.
TEST_F(SizeDialogTest, AcceptedUnchangedGives4000) {
    Driver driver({[&] {
        GtkWidget* window = dialog();
        ASSERT_TRUE(window);
        const auto texts = label_texts(window);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "出力サイズ(minch):"), texts.end());
        EXPECT_STREQ(gtk_entry_get_text(field()), "4000");
        // No owner and no grab: the host's own windows stay usable meanwhile.
        EXPECT_FALSE(gtk_window_get_transient_for(GTK_WINDOW(window)));
        EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(window)));
        EXPECT_FALSE(gtk_grab_get_current());
        // The field must be drawn in the IPAMincho family, whatever font name was requested for
        // it.
        EXPECT_EQ(resolved_family(named(window, "1008")), "IPAMincho");
        screenshot(window, "size_dialog");
        gtk_button_clicked(GTK_BUTTON(button_labelled(window, "設定")));
    }});
    // 4000 is the value the field starts with; accepting it unchanged returns that value.
    EXPECT_EQ(tpic_dialog_gtk(), 4000u);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(open_windows(kTpicCaption).empty()) << "the dialog is gone afterwards";
}

// Return in the entry activates the dialog's default button, so the typed 2500 is accepted without
// a click.
TEST_F(SizeDialogTest, EnterPressesTheDefaultButton) {
    Driver driver({[&] {
        gtk_entry_set_text(field(), "2500");
        press(GTK_WIDGET(field()), GDK_KEY_Return);
    }});
    EXPECT_EQ(tpic_dialog_gtk(), 2500u);
}

// The texts are zero, empty, letters, a trailing letter, blanks only, and 4294967296, which is one
// past the 32-bit unsigned maximum. None of them is taken as a size, so the dialog must stay open
// after each.
TEST_F(SizeDialogTest, NoSizeKeepsItOpenAndTheCloseBoxGivesZero) {
    Driver driver({[&] {
        for (const char* text : {"0", "", "abc", "12a", "  ", "4294967296"}) {
            set_and_press(text);
            EXPECT_EQ(open_windows(kTpicCaption).size(), 1u) << '"' << text << '"';
        }
        press(GTK_WIDGET(field()), GDK_KEY_Return);  // the field still holds no size
        // Escape is sent both to the field and to the window. Neither closes the dialog, so only
        // the close box ends it, and that result is 0.
        press(GTK_WIDGET(field()), GDK_KEY_Escape);
        press(dialog(), GDK_KEY_Escape);
        EXPECT_EQ(open_windows(kTpicCaption).size(), 1u) << "Escape closed the dialog";
        close_box(dialog());
    }});
    EXPECT_EQ(tpic_dialog_gtk(), 0u);
    EXPECT_TRUE(driver.finished());
}

TEST_F(SizeDialogTest, LeadingBlanksAreReadAsTheField) {
    // "  750" gives 750: leading blanks are passed over, while blanks alone gave no size above.
    Driver driver({[&] { set_and_press("  750"); }});
    EXPECT_EQ(tpic_dialog_gtk(), 750u);
}

// Everything the About box shows, checked at one opening.
void check_about(GtkWidget* about, const std::string& name_line, const std::string& date) {
    // Label texts are compared sorted, so their order does not matter, but each line must appear
    // exactly once and no other label may exist. The build line is then checked on control "1002"
    // and the icon on "1000", which must be a 32 by 32 pixbuf.
    ASSERT_TRUE(about);
    auto texts = label_texts(about);
    std::vector<std::string> expected = {name_line, "Build: " + date, QUORVEL_COPYRIGHT,
                                         QUORVEL_CONTACT};
    std::sort(texts.begin(), texts.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(named(about, "1002"))), ("Build: " + date).c_str());
    GtkWidget* icon = named(about, "1000");
    ASSERT_TRUE(icon && GTK_IS_IMAGE(icon));
    GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(icon));
    ASSERT_TRUE(pixbuf);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 32);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 32);
    EXPECT_EQ(button_count(about), 0u) << "the About box has no buttons";
}

TEST_F(SizeDialogTest, AboutShowsThePluginsOwnLinesOnceAtEveryOpening) {
    // The date has the 11-character form that __DATE__ gives, with a single-digit day padded by a
    // space.
    EXPECT_EQ(std::string(tpic_build_date).size(), 11u) << "\"Mmm dd yyyy\" as __DATE__ has it";
    // Activating menu item "1001" runs the About box, so this step returns only after the box
    // closes; the following step runs inside the box's loop.
    auto open_about = [&] {
        gtk_menu_item_activate(GTK_MENU_ITEM(named(dialog(), "1001")));  // runs the box
    };
    auto look_and_close = [&](bool shoot) {
        // shoot is captured by value because the step runs long after look_and_close has returned.
        return [&, shoot] {
            GtkWidget* about = open_window("About");
            check_about(about, "Qvtpic Ver.0.1", tpic_build_date);
            // Owned by the size dialog, which takes no input while the box is up.
            EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(about))), dialog());
            EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(about)));
            press(about, GDK_KEY_Escape);
            EXPECT_EQ(open_windows("About").size(), 1u) << "Escape closed the About box";
            if (shoot) screenshot(about, "about_box");
            close_box(about);
        };
    };
    // The box is opened twice to show that its lines appear once on the second opening too. The
    // last step checks that the menu label still reads "_About", then closes the dialog by its
    // close box, which gives 0.
    Driver driver({open_about, look_and_close(true), open_about, look_and_close(false), [&] {
                       EXPECT_TRUE(open_windows("About").empty());
                       EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(named(dialog(), "1001"))),
                                    "_About");
                       close_box(dialog());
                   }});
    EXPECT_EQ(tpic_dialog_gtk(), 0u);
    EXPECT_TRUE(driver.finished());
}

// The PDF picture asks the same question in the same dialog under its own caption and About
// name line.
TEST(SizeDialogFace, AnotherPluginsCaptionAndAboutLine) {
    // The two-argument call gives the dialog its caption and About name line, so no window titled
    // kTpicCaption may appear.
    auto window = [] { return open_window("Qvpdfpic"); };
    Driver driver({[&] {
                       EXPECT_TRUE(open_windows(kTpicCaption).empty());
                       gtk_menu_item_activate(GTK_MENU_ITEM(named(window(), "1001")));
                   },
                   [&] {
                       GtkWidget* about = open_window("About");
                       check_about(about, "Qvpdfpic Ver.0.1", tpic_build_date);
                       gtk_window_close(GTK_WINDOW(about));
                       settle();
                   },
                   [&] {
                       // The field is looked up again after the About box has closed, in the same
                       // dialog, which must still hold 4000.
                       GtkEntry* field = GTK_ENTRY(named(window(), "1008"));
                       EXPECT_STREQ(gtk_entry_get_text(field), "4000");
                       gtk_entry_set_text(field, "2000");
                       gtk_button_clicked(GTK_BUTTON(button_labelled(window(), "設定")));
                   }});
    EXPECT_EQ(tpic_dialog_gtk("Qvpdfpic", "Qvpdfpic Ver.0.1"), 2000u);
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(open_windows("Qvpdfpic").empty());
}

TEST(AboutBox, EachModuleShowsItsOwnNameAndDate) {
    // about_show is given a null owner and returns once the box closes; its date argument appears
    // verbatim after "Build: ".
    Driver driver({[] {
        GtkWidget* about = open_window("About");
        check_about(about, "Quorvel Ver.0.3", "Dec  1 2026");
        gtk_window_close(GTK_WINDOW(about));
    }});
    about_show(nullptr, "Quorvel Ver.0.3", "Dec  1 2026");
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(open_windows("About").empty());
}

// The families each run of a label's text is drawn in, as GTK lays it out: "font:text" each.
std::vector<std::string> faces_of(GtkWidget* label) {
    // Only the first layout line is read. Each run is one item shaped with a single font, and
    // item->offset and item->length are byte positions into the layout's UTF-8 text, so each entry
    // pairs a family with exactly the text drawn in it.
    std::vector<std::string> faces;
    PangoLayoutLine* line = pango_layout_get_line_readonly(gtk_label_get_layout(GTK_LABEL(label)), 0);
    for (GSList* run = line ? line->runs : nullptr; run; run = run->next) {
        const auto* glyphs = static_cast<PangoGlyphItem*>(run->data);
        PangoFontDescription* font = pango_font_describe(glyphs->item->analysis.font);
        const char* text = pango_layout_get_text(gtk_label_get_layout(GTK_LABEL(label)));
        faces.push_back(std::string(pango_font_description_get_family(font)) + ":" +
                        std::string(text + glyphs->item->offset, size_t(glyphs->item->length)));
        pango_font_description_free(font);
    }
    return faces;
}

// The Japanese faces draw U+005C as a yen sign: names and plug-in descriptions take a Latin
// face first, and the Japanese face only for the letters the Latin one lacks.
TEST(LatinFont, BackslashFromDejaVuJapaneseFromIpa) {
    // fixed selects the monospace Latin face. In both cases the ASCII run, backslash included,
    // must come from DejaVu and the Japanese character from IPAGothic.
    const struct {
        bool fixed;
        std::vector<std::string> faces;
    } cases[] = {
        {false, {"DejaVu Sans:\\includegraphics ", "IPAGothic:図"}},
        {true, {"DejaVu Sans Mono:\\includegraphics ", "IPAGothic:図"}},
    };
    for (const auto& c : cases) {
        // An offscreen window lets the label be realized and laid out without showing anything on
        // the display.
        GtkWidget* window = gtk_offscreen_window_new();
        GtkWidget* label = gtk_label_new("\\includegraphics 図");
        gtk_container_add(GTK_CONTAINER(window), label);
        ui_apply_font(window, "ＭＳ 明朝", 12);  // as the main dialog has it around the label
        ui_apply_latin_font(label, c.fixed, 9);
        gtk_widget_show_all(window);
        while (gtk_events_pending()) gtk_main_iteration();
        // The Latin face set on the label must win over the font the window passes down, except
        // for letters it has no glyph for.
        EXPECT_EQ(faces_of(label), c.faces);
        gtk_widget_destroy(window);
    }
}

// The dialog program's About box also closes by its OK button and by Escape.
TEST(AboutBox, TheProgramsBoxClosesByItsButtonAndByEscape) {
    // The same box is tested twice, closed once by OK and once by Escape. Each pass gets its own
    // Driver, so that pass's watchdog ends with it.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "OK");
        Driver driver({[escape] {
            GtkWidget* about = open_window("About");
            ASSERT_TRUE(about);
            EXPECT_EQ(button_count(about), 1u);
            GtkWidget* ok = named(about, "1");
            ASSERT_TRUE(ok && GTK_IS_BUTTON(ok));
            EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok)), "OK");
            if (escape)
                press(about, GDK_KEY_Escape);
            else
                gtk_button_clicked(GTK_BUTTON(ok));
        }});
        // AboutClosing::OkOrEscape gives the box an OK button named "1" and lets Escape close it.
        // In the plug-in tests above, Escape left the box open and no button appeared.
        about_show(nullptr, "Quorvel", "Dec  1 2026", AboutClosing::OkOrEscape);
        EXPECT_TRUE(driver.finished());
        EXPECT_TRUE(open_windows("About").empty());
    }
}
}  // namespace

// gtest removes its own flags before GTK sees the arguments. gtk_init_check returns false instead
// of aborting when there is no display, so the run exits with 1 and a hint.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under xvfb-run\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
