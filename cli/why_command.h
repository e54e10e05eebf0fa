// The console's "-why" diagnostic.
#pragma once

#include "quorvel.h"

// "-why <picture>": writes <picture>.why.png and says in one line what the reading met; for a
// file of several pictures, <picture>.pageN.why.png from the second on, a line each.
// False (after a line on standard error) when the picture could not be drawn.
bool explain_file(const char* argument);
