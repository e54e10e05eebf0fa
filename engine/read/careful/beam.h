// The beam search of the careful reader: the chain laid out again from a setup (see beam.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "careful_internal.h"
#include "marks.h"
#include "payload_internal.h"

namespace careful {

// Where a reading starts: the start dot, the marker and which way the picture turns.
struct Setup {
    uint32_t start, marker;
    int handedness;
    double cost;
    uint32_t found = 0;  // the marker byte's dots the trial found near their places
};

// How a reading from a setup ended.
struct Outcome {
    std::vector<CarefulTrace::Step> path;  // from the start dot on
    std::vector<uint32_t> used;            // the marks taken along it
    bool sound = false;
    std::vector<uint8_t> bytes;
    int32_t best_node = -1;  // the end of the path to report
    bool lost = false;
    float lost_x = -1, lost_y = -1;
    bool checked = false;  // a payload's worth of dots was followed
};

// Readings over one picture's marks. The dots they lay out live in the reading's own store,
// released with the Beam.
class Beam {
   public:
    Beam(const std::vector<Mark>& marks, const MarkGrid& grid);
    ~Beam();
    Beam(const Beam&) = delete;
    Beam& operator=(const Beam&) = delete;
    // Reads the first byte (the marker byte, whose bits are known) from a setup: its cost, or
    // kNoTrial when the layout cannot be followed. *found (when given) gets how many of the
    // byte's eight dots had marks within kTrusted sigma of their places.
    double trial(const Setup& setup, uint32_t* found = nullptr);
    // Reads from a setup until judge accepts a payload, the checks run out or the chain is
    // lost. With a strong judge every hypothesis that reaches its end is asked.
    Outcome run(const Setup& setup, PayloadJudge& judge);

   private:
    class Reading;
    std::unique_ptr<Reading> reading_;
};

}  // namespace careful
