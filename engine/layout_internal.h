// Shared between the placement rule (placement.cpp) and the careful reader: the layout of
// chains that are not the encoder's own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "quorvel.h"

// A dot's centre, as the placement tests candidates against it.
struct DotCentre {
    int16_t x, y;
};

// The older dots of the chain that ends in newest (newest itself excluded) whose centres lie
// within reach units of newest's: in *centres, *count of them, with room to read three more
// after the last. Farther dots may be among them. False without memory.
typedef bool (*DotNearFn)(void* context, const Dot* newest, int32_t reach,
                          const DotCentre** centres, size_t* count);

// dot_place for a chain its caller keeps aside: the same directions, distances, clearance and
// order of trial, but with the direction index in *direction (0 after a start dot; advanced as
// dot_place advances its own) and the older dots asked of near, once a placement, so a caller
// may hold several chains that share their older dots. The dot is written to *placed, linked to
// newest, in storage of the caller's (a reading lays out hundreds of thousands of candidates).
// The encoder's direction index and its index of placed dots are neither read nor changed.
// False when every direction collides, the dot would leave the 16-bit range, or near fails.
bool dot_place_aside(uint16_t size, uint16_t gap, Dot* newest, uint8_t* direction,
                     DotNearFn near, void* context, Dot* placed) noexcept;
