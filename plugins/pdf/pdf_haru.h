// The libharu backend's canvas and its text in WinAnsi, which the tests also use.
#pragma once

#include <hpdf.h>

#include <string>

#include "pdf_internal.h"

struct PdfCanvas {
    HPDF_Doc pdf;
    HPDF_Page page;
    HPDF_Font font;    // the standard Helvetica in WinAnsi, taken when a label is first drawn
    double height_pt;  // libharu's y grows upwards from the bottom edge: y = height - top
    bool failed;       // the drawing ran out of memory: the document is not written
};

// UTF-8 text as the WinAnsi (Windows-1252) bytes the standard fonts show: ASCII and Latin-1 as
// they are, the typographic marks WinAnsi holds at 0x80 to 0x9F at their places, and '?' for
// every other character, control character or stray byte, counted in unknown.
std::string pdf_winansi(const std::string& utf8, int& unknown);
