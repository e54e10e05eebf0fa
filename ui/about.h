// The About box that the dialog program and the tpic plug-in share: each module shows it with
// its own name line and its own build date. GTK must be initialised (gtk_init_check) first.
#pragma once

#include <gtk/gtk.h>

// How the About box can be closed: the plug-ins' box only by its close box (Escape leaves it
// open, and it has no buttons); the dialog program's also by its OK button and by Escape.
enum class AboutClosing { CloseBox, OkOrEscape };

// Shows the About box modally over owner (null: no owner) and returns when it is closed as
// closing allows. name_line is the module's name and version ("Qvtpic Ver.0.1"), build_date its
// own __DATE__ text ("Apr 15 2001"), appended once to a fresh "Build: " line at every opening.
// The build line's widget is named "1002", the OK button "1" (IDOK).
void about_show(GtkWindow* owner, const char* name_line, const char* build_date,
                AboutClosing closing = AboutClosing::CloseBox) noexcept;

// The icon the About box shows (32x32, drawn at build time), which is also the dialog
// program's own icon; the caller owns the reference. Null when it cannot be decoded.
GdkPixbuf* ui_icon_pixbuf() noexcept;

// Gives widget and everything inside it the installed face standing in for the Windows dialog
// font windows_face ("ＭＳ 明朝", "MS Serif") at points.
void ui_apply_font(GtkWidget* widget, const char* windows_face, int points) noexcept;

// Gives widget and everything inside it a Latin face first (DejaVu, fixed pitch or not) with
// the Japanese IPA face behind it for what the Latin one lacks, at points (0: the size it has).
// The IPA faces draw U+005C as a yen sign, as Japanese fonts do; DejaVu draws a backslash.
void ui_apply_latin_font(GtkWidget* widget, bool fixed_pitch, int points) noexcept;
// The CSS font families ui_apply_latin_font gives.
const char* ui_latin_families(bool fixed_pitch) noexcept;
