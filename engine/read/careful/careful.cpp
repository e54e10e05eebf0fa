// The careful reader: lays the chain out again with the layout's own rule and looks for each
// next dot where the layout puts it, for a 0 and for a 1. Marks at no predicted place (dust,
// text, a frame) are never visited; fragments of one dot count as that dot.
//
// careful_read_labels reads in five stages, one file each:
//   marks     the labelled blobs as centroids, areas and roundness (marks.cpp)
//   setups    start dot, marker and turn candidates, scored by a trial (setups.cpp)
//   beam      the chain laid out again from the best setups (beam.cpp)
//   payload   each hypothesis that reaches its end is asked for a sound payload (beam.cpp,
//             through the payload's own rule)
//   report    what the reading found, for the report and the -why drawing (here)
#include <algorithm>
#include <cmath>
#include <vector>

#include "beam.h"
#include "careful_internal.h"
#include "marking.h"
#include "marks.h"
#include "setups.h"
#include "tuning.h"

namespace careful {
namespace {

// The best few setups read in turn: the first payload the judge accepts wins, else the one
// that went furthest. A strong judge (the file's digest) reads every setup.
Outcome read_setups(const std::vector<Setup>& setups, Beam& beam, PayloadJudge& judge) {
    Outcome o;
    const size_t read = judge.strong() ? setups.size() : std::min(setups.size(), kSetupsRead);
    for (size_t k = 0; k < read; ++k) {
        Outcome next = beam.run(setups[k], judge);
        if (k == 0 || next.sound || next.path.size() > o.path.size()) o = std::move(next);
        if (o.sound) break;
    }
    return o;
}

// Fills report (and trace, when given) from the outcome: the dots followed, the marks inside
// the path's box that it did not take, the scale, where the chain was lost.
void report_outcome(const std::vector<Mark>& marks, const Outcome& o, DotReport& report,
                    CarefulTrace* trace) {
    // A lost chain counts the dots up to the last one found: the places looked at in vain
    // after it are where it was lost.
    size_t followed = o.path.size();
    while (o.lost && followed > 0 && o.path[followed - 1].mark < 0) --followed;
    report.dots = uint32_t(followed);
    std::vector<char> used(marks.size(), 0);
    for (uint32_t m : o.used) used[m] = 1;
    double minx = 1e300, miny = 1e300, maxx = -1e300, maxy = -1e300;
    for (const CarefulTrace::Step& n : o.path) {
        minx = std::min<double>(minx, n.x), maxx = std::max<double>(maxx, n.x);
        miny = std::min<double>(miny, n.y), maxy = std::max<double>(maxy, n.y);
    }
    report.strays = 0;
    for (size_t m = 0; m < marks.size(); ++m)
        if (!used[m] && marks[m].x >= minx && marks[m].x <= maxx && marks[m].y >= miny &&
            marks[m].y <= maxy)
            ++report.strays;
    const double scale =
        o.path.size() < 2
            ? 0
            : std::hypot(o.path[1].x - o.path[0].x, o.path[1].y - o.path[0].y) / kMarkerDistance;
    report.scale_x100 = uint32_t(std::lround(scale * 100));
    report.outcome = o.sound ? DOT_READ_CAREFUL : o.lost ? DOT_FAIL_LOST : DOT_FAIL_PAYLOAD;
    report.fail_x = o.lost ? int32_t(o.lost_x) : -1;
    report.fail_y = o.lost ? int32_t(o.lost_y) : -1;
    report.start_x = o.path.empty() ? -1 : int32_t(o.path[0].x);
    report.start_y = o.path.empty() ? -1 : int32_t(o.path[0].y);
    if (!trace) return;
    for (size_t m = 0; m < marks.size(); ++m) trace->marks[m].used = used[m] != 0;
    trace->path = o.path;
    trace->scale = float(scale);
    trace->lost = o.lost;
    trace->lost_x = o.lost_x, trace->lost_y = o.lost_y;
}

// Reads the marks from the setups given (find_setups' when null), best first. The marks the
// best try took go to *taken (indices into the labels) when given.
bool read_marks(const std::vector<Mark>& marks, std::vector<uint8_t>& bytes, DotReport& report,
                CarefulTrace* trace, PayloadJudge& judge, std::vector<uint32_t>* taken = nullptr,
                const uint32_t* start = nullptr) {
    report.marks = uint32_t(marks.size());
    if (trace) {
        trace->marks.clear();
        for (const Mark& m : marks) trace->marks.push_back({float(m.x), float(m.y), m.count, false});
    }
    if (marks.empty()) {
        report.outcome = DOT_FAIL_MARKS;
        return false;
    }
    const MarkGrid grid(marks, kMarkCell);
    Beam beam(marks, grid);
    std::vector<Setup> setups;
    if (!start) {
        setups = find_setups(marks, grid, beam);
    } else {
        for (uint32_t m = 0; m < marks.size(); ++m)
            if (marks[m].blob == *start) setups = setups_of_start(marks, grid, beam, m);
    }
    if (setups.empty()) {
        report.outcome = DOT_FAIL_START;
        return false;
    }
    Outcome o = read_setups(setups, beam, judge);
    report_outcome(marks, o, report, trace);
    if (taken)
        for (uint32_t m : o.used) taken->push_back(marks[m].blob);
    if (o.sound) bytes = std::move(o.bytes);
    return o.sound;
}
}  // namespace
}  // namespace careful

bool careful_read(const GrayImage* grey, std::vector<uint8_t>& bytes, DotReport& report,
                  CarefulTrace* trace) noexcept {
    report.fail_x = report.fail_y = report.start_x = report.start_y = -1;
    if (!grey) return false;
    Labels labels;
    if (!marking_label(grey, gray_stats(grey), labels)) return false;
    return careful_read_labels(labels, bytes, report, trace);
}

bool careful_read_labels(const Labels& labels, std::vector<uint8_t>& bytes, DotReport& report,
                         CarefulTrace* trace, std::vector<uint32_t>* taken,
                         PayloadJudge* judge) noexcept {
    report.fail_x = report.fail_y = report.start_x = report.start_y = -1;
    PayloadJudge checksum;
    try {
        return careful::read_marks(careful::marks_of(labels), bytes, report, trace,
                                   judge ? *judge : checksum, taken);
    } catch (...) {
        return false;  // no memory: no careful reading
    }
}

bool careful_read_from(const Labels& labels, uint32_t start, std::vector<uint8_t>& bytes,
                       DotReport& report, std::vector<uint32_t>* taken) noexcept {
    report.fail_x = report.fail_y = report.start_x = report.start_y = -1;
    try {
        PayloadJudge checksum;
        return careful::read_marks(careful::marks_of(labels), bytes, report, nullptr, checksum,
                                   taken, &start);
    } catch (...) {
        return false;
    }
}

bool careful_prove_start(const Labels& labels, uint32_t& start) noexcept {
    try {
        const std::vector<careful::Mark> marks = careful::marks_of(labels);
        if (marks.empty()) return false;
        const careful::MarkGrid grid(marks, careful::kMarkCell);
        careful::Beam beam(marks, grid);
        const std::vector<careful::Setup> setups = careful::prove_start(marks, grid, beam);
        if (setups.empty()) return false;
        start = marks[setups.front().start].blob;
        return true;
    } catch (...) {
        return false;  // no memory: no further chain sought
    }
}
