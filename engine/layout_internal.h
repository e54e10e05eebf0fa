// Shared between layout.cpp and the careful reader: the layout's placement rule for chains that
// are not the encoder's own.
#pragma once

#include <stdint.h>

#include "quorvel.h"

// Whether a dot older than newest (newest itself excluded) lies closer to (cx, cy) than the
// clearance, squared distance below r2: one such dot, or null when there is none.
typedef const Dot* (*DotBlockerFn)(void* context, const Dot* newest, int32_t cx, int32_t cy,
                                   int64_t r2);

// dot_place for a chain its caller keeps aside: the same directions, distances, clearance and
// order of trial, but with the direction index in *direction (0 after a start dot; advanced as
// dot_place advances its own) and the older dots asked of blocker, so a caller may hold several
// chains that share their older dots. The encoder's direction index and its index of placed
// dots are neither read nor changed. Null when every direction collides, the dot would leave
// the 16-bit range, or without memory.
Dot* dot_place_aside(uint16_t size, uint16_t gap, Dot* newest, uint8_t* direction,
                     DotBlockerFn blocker, void* context) noexcept;
