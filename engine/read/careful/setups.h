// Where a careful reading may start: a start dot, its marker and which way the picture turns.
#pragma once

#include <cstdint>
#include <vector>

#include "beam.h"
#include "marks.h"

namespace careful {

// The setups worth reading, best first, each scored by beam's trial reading of the marker
// byte. Start dot candidates: the largest round marks; marker candidates: marks at about the
// marker's distance and of about its size.
std::vector<Setup> find_setups(const std::vector<Mark>& marks, const MarkGrid& grid,
                               Beam& beam);

// The setups of one start dot candidate (marks[start]), best first, each scored by a trial.
std::vector<Setup> setups_of_start(const std::vector<Mark>& marks, const MarkGrid& grid,
                                   Beam& beam, uint32_t start);

// Whether a setup's trial proves that a chain begins there: every dot of the marker byte found
// near its place, at a cost that only a chain's own dots give.
bool proves_chain(const Setup& setup);

// A chain beyond those read: the largest round mark that proves to begin one (proves_chain on
// one of its setups) and is the largest mark around it, as a start dot is. Its setups, best
// first; empty when no mark proves within kProofTrials trials.
std::vector<Setup> prove_start(const std::vector<Mark>& marks, const MarkGrid& grid, Beam& beam);

}  // namespace careful
