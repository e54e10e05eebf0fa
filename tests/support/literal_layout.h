// The placement rule followed to the letter: each candidate is tested against every older
// dot, newest first. The oracle that the engine's indexed search must agree with.
// Its sizes, gap and directions stay literals, not qvconst.h's names: an independent check.
#pragma once

#include <cstdint>
#include <vector>

namespace qvtest {
struct PlacedDot {
    int16_t x, y;
    uint16_t size;
    uint8_t direction;  // the direction index after placing
    bool operator==(const PlacedDot&) const = default;
};

// Places one dot of size with gap after dots.back(), as the rule says, advancing direction;
// false when it would leave the plane or finds no free direction.
bool literal_place(std::vector<PlacedDot>& dots, uint8_t& direction, uint16_t size, uint16_t gap);

// Lays out the start dot, the marker and 8 dots per byte, least significant bit first, and
// stops at the first dot that finds no free direction. cornered tells whether it stopped.
std::vector<PlacedDot> literal_layout(const std::vector<uint8_t>& bytes, bool* cornered);
}  // namespace qvtest
