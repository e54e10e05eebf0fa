// Inside the tpic plug-in: the picture's text, the size as the dialog reads it, and the two
// faces of the size dialog (GTK with a display, the terminal without one).
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "qvplugin.h"

// The size that the dialog offers every time it opens, in thousandths of an inch.
constexpr uint32_t kTpicDefaultSize = 4000;
// The largest size: TeX's largest dimension (\maxdimen, 16383.99998pt) is just under 226.7
// inches, and no number of the picture (its box, its corner, a dot's centre) exceeds the size.
constexpr uint32_t kTpicMaxSize = 226000;
// The smallest size for a picture whose longer side is `side` dot units: a small dot (radius
// 4 units) must still be drawn, with a radius of at least one thousandth of an inch.
constexpr uint32_t tpic_min_size(uint32_t side) {
    return side > 4 ? (side + 3) / 4 : 1;
}
// Whether size can be set: at least least, at most kTpicMaxSize.
constexpr bool tpic_size_ok(uint32_t size, uint32_t least) {
    return size >= (least ? least : 1) && size <= kTpicMaxSize;
}

// The dialog's caption and the size field's label.
constexpr char kTpicCaption[] = "Qvtpic";
constexpr char kTpicSizeLabel[] = "出力サイズ(minch):";
// The same question in English, after the Japanese label.
constexpr char kTpicSizeEnglish[] = "longer side in thousandths of an inch; Enter takes the default";
// The About box's name line.
constexpr char kTpicNameLine[] = "Qvtpic Ver.0.1";
// The environment variable through which the console passes a size given on its command line.
constexpr char kTpicSizeVariable[] = "QUORVEL_SIZE";

// The module's own build date as the compiler gives it ("Apr 15 2001").
extern const char tpic_build_date[];

// Writes the LaTeX2e picture of the chain with its longer side size thousandths of an inch
// long; every line ends in CR LF. Only the low 16 bits of each bound slot count, as signed
// values. False when any write failed (or out is null); the stream is not closed.
bool tpic_write(FILE* out, const Dot* chain, int32_t minx, int32_t miny, int32_t maxx, int32_t maxy,
                uint32_t size) noexcept;

// The text of the size field read as an unsigned number: optional leading blanks, then
// decimal digits to the end. 0 for an empty text, anything else, or a number above 32 bits.
uint32_t tpic_parse_size(const char* text) noexcept;
// A size the console was given (-size N in kTpicSizeVariable), or "default" when its standard
// input carries the data and no prompt could be answered: true when one is set, and size is
// then the size, or 0 when it is no size of at least least.
bool tpic_given_size(uint32_t least, uint32_t& size) noexcept;

// The size dialog on a terminal: shows the field's label and its value on out and reads
// answers from in until one is a size from least to kTpicMaxSize (an empty line takes the
// value shown); a number out of that range gets one line that says the range.
// 0 when in ends first: the dialog was closed.
uint32_t tpic_prompt(FILE* in, FILE* out, const char* caption = kTpicCaption,
                     uint32_t least = 1) noexcept;

// The size dialog in GTK, which stays open for a size outside least..kTpicMaxSize as for 0;
// 0 when it was closed. GTK must be initialised. Another plug-in that asks the same question
// (the PDF picture) shows it under its own caption and About name line.
uint32_t tpic_dialog_gtk(const char* caption = kTpicCaption,
                         const char* name_line = kTpicNameLine, uint32_t least = 1) noexcept;

// Asks for a size from least to kTpicMaxSize: the GTK dialog when a display can be opened,
// else the terminal prompt on standard input and standard error. 0 when the dialog was closed.
uint32_t tpic_ask_size(const char* caption = kTpicCaption,
                       const char* name_line = kTpicNameLine, uint32_t least = 1) noexcept;
