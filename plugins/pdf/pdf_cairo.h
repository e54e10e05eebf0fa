// The cairo backend's canvas, which the tests also make over their own surfaces.
#pragma once

#include <cairo.h>

#include "pdf_internal.h"

struct PdfCanvas {
    cairo_t* cr;
};
