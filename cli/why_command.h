// The console's "-why" diagnostic.
#pragma once

#include "quorvel.h"

// "-why <picture>": writes <picture>.why.png and says in one line what the reading met.
// False (after a line on standard error) when the picture could not be drawn.
bool explain_file(const char* argument);
