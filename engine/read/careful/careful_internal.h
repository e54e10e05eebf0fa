// Shared between the read path (decode.cpp), the careful reader (careful/), the -why picture
// (why_picture.cpp) and their tests: the reading that lays the chain out again.
#pragma once

#include <stdint.h>

#include <vector>

#include "label_internal.h"
#include "payload_internal.h"
#include "quorvel.h"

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

// The careful reading of a picture's labelled marks (see careful_read). The marks its best try
// took (indices into labels.blobs: the start dot, the marker, every dot's fragments) are
// appended to *taken when given, found or not, so that they can be set aside. judge (null: a
// sound payload is the file) decides what it takes as the file, and counts what it was asked.
bool careful_read_labels(const Labels& labels, std::vector<uint8_t>& bytes, DotReport& report,
                         CarefulTrace* trace, std::vector<uint32_t>* taken = nullptr,
                         PayloadJudge* judge = nullptr) noexcept;

// careful_read_labels from one start dot (an index into labels.blobs) and its markers alone.
bool careful_read_from(const Labels& labels, uint32_t start, std::vector<uint8_t>& bytes,
                       DotReport& report, std::vector<uint32_t>* taken) noexcept;

// Among the marks a picture has left once its chains so far are set aside: the largest round
// mark that proves to begin a chain, its marker byte read as a chain's is (all eight dots
// where the placement rule puts them). Its index in labels.blobs in start; false when none
// proves, or without memory.
bool careful_prove_start(const Labels& labels, uint32_t& start) noexcept;

// Reads the chain in a smoothed grey picture by laying it out again with the layout's own rule:
// from the start dot and the marker it predicts where each next dot lands for a 0 and for a 1,
// takes the marks found there and keeps a small beam where both bits are weakly supported.
// Succeeds only with a sound payload, then bytes holds it. report (outcome, counts, scale, the
// place where the chain was lost) and trace (when given) are filled either way. The grey
// picture is not changed.
bool careful_read(const GrayImage* grey, std::vector<uint8_t>& bytes, DotReport& report,
                  CarefulTrace* trace) noexcept;
