// Shared between decode.cpp, careful.cpp, why.cpp and their tests: the reading that lays the
// chain out again when the literal rules give no sound payload.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "quorvel.h"

// True when bytes hold a payload that unpacks: marker 0x0A, a body of L bytes that the bytes
// hold whole, a name ended by a 0 byte with at least one data byte after it, and a checksum
// that holds.
bool payload_sound(const uint8_t* bytes, size_t count) noexcept;

// What the careful reading saw, for the diagnostic picture. Positions in the picture's pixels
// (the smoothed grey's).
struct CarefulTrace {
    struct Mark {
        float x, y;      // centroid
        uint32_t count;  // pixels
        bool used;       // part of a dot on the path drawn
    };
    struct Step {
        float x, y;    // where the dot was expected
        int32_t mark;  // the largest mark taken for it, -1 for none
        uint8_t bit;   // 0, 1; 2 for the start dot and the marker
    };
    std::vector<Mark> marks;
    std::vector<Step> path;  // from the start dot on
    float scale = 0;         // pixels per dot unit
    bool lost = false;       // the path ends where the chain was lost
    float lost_x = -1, lost_y = -1;
};

// Reads the chain in a smoothed grey picture by laying it out again with the layout's own rule:
// from the start dot and the marker it predicts where each next dot lands for a 0 and for a 1,
// takes the marks found there and keeps a small beam where both bits are weakly supported.
// Succeeds only with a sound payload, then bytes holds it. report (outcome, counts, scale, the
// place where the chain was lost) and trace (when given) are filled either way. The grey
// picture is not changed.
bool careful_read(const GrayImage* grey, std::vector<uint8_t>& bytes, DotReport& report,
                  CarefulTrace* trace) noexcept;

// The read path's last step: count bytes that the literal reading wrote to stream from offset
// start. When they are not a sound payload and the careful reading of grey finds one, that
// payload replaces them at start and its length is the result; otherwise stream and count stay
// as they are. grey may be null (no careful reading). Fills report.
uint32_t careful_after_literal(const GrayImage* grey, FILE* stream, long start, uint32_t count,
                               DotReport& report) noexcept;
