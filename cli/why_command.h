// The console's words for how a reading went: the note after a careful reading and the
// "-why" diagnostic.
#pragma once

#include <cstddef>

#include "quorvel.h"

// One line (no line end) that says what the reading of the picture named argument met.
void why_line(const DotReport& report, const char* argument, char* line, size_t capacity);

// "-why <picture>": writes <picture>.why.png and says in one line what the reading met.
// False (after a line on standard error) when the picture could not be drawn.
bool explain_file(const char* argument);
