// Where a careful reading may start: a start dot, its marker and which way the picture turns.
#pragma once

#include <vector>

#include "beam.h"
#include "marks.h"

namespace careful {

// The setups worth reading, best first, each scored by beam's trial reading of the marker
// byte. Start dot candidates: the largest round marks; marker candidates: marks at about the
// marker's distance and of about its size.
std::vector<Setup> find_setups(const std::vector<Mark>& marks, const MarkGrid& grid,
                               Beam& beam);

}  // namespace careful
