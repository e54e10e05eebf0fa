#include "setups.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tuning.h"

namespace careful {
namespace {
// The round marks large enough to be told round, largest first (the first in the picture's
// order among equals), at most limit of them.
std::vector<uint32_t> round_marks(const std::vector<Mark>& marks, size_t limit) {
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < marks.size(); ++i)
        if (marks[i].round && marks[i].count >= kStartMinPixels) order.push_back(i);
    std::partial_sort(order.begin(), order.begin() + std::min<size_t>(order.size(), limit),
                      order.end(),
                      [&](uint32_t a, uint32_t b) { return marks[a].count > marks[b].count; });
    order.resize(std::min<size_t>(order.size(), limit));
    return order;
}

void add_setups(const std::vector<Mark>& marks, const MarkGrid& grid, Beam& beam, uint32_t s,
                std::vector<Setup>& setups) {
    const Mark& start = marks[s];
    std::vector<std::pair<double, uint32_t>> near;
    grid.near(start.x, start.y, start.radius * kMarkerFar, [&](uint32_t m) {
        const Mark& c = marks[m];
        const double d = std::hypot(c.x - start.x, c.y - start.y);
        if (m == s || d < start.radius * kMarkerNear) return;
        if (c.count * kMarkerShareBelow < start.count ||
            c.count * kMarkerShareDen > start.count * kMarkerShareNum) return;
        near.push_back({d, m});
    });
    std::sort(near.begin(), near.end());
    near.resize(std::min<size_t>(near.size(), kMarkerCandidates));
    for (const auto& [d, m] : near)
        for (int hand : {1, -1}) {
            Setup setup{s, m, hand, 0};
            setup.cost = beam.trial(setup, &setup.found);
            if (setup.cost < kNoTrial) setups.push_back(setup);
        }
}

void sort_setups(std::vector<Setup>& setups) {
    std::sort(setups.begin(), setups.end(),
              [](const Setup& a, const Setup& b) { return a.cost < b.cost; });
}

// No other mark within the marker's reach holds as much as a marker may of the start dot's
// pixels: a start dot is the largest dot of its chain by far, a dot amid the turns of a chain
// that is no start has dots of its own size around it.
bool largest_around(const std::vector<Mark>& marks, const MarkGrid& grid, uint32_t s) {
    const Mark& start = marks[s];
    bool largest = true;
    grid.near(start.x, start.y, start.radius * kMarkerFar, [&](uint32_t m) {
        if (m != s && marks[m].count * kMarkerShareDen > start.count * kMarkerShareNum)
            largest = false;
    });
    return largest;
}
}  // namespace

std::vector<Setup> find_setups(const std::vector<Mark>& marks, const MarkGrid& grid,
                               Beam& beam) {
    std::vector<Setup> setups;
    for (uint32_t s : round_marks(marks, kStartCandidates))
        add_setups(marks, grid, beam, s, setups);
    sort_setups(setups);
    return setups;
}

std::vector<Setup> setups_of_start(const std::vector<Mark>& marks, const MarkGrid& grid,
                                   Beam& beam, uint32_t start) {
    std::vector<Setup> setups;
    add_setups(marks, grid, beam, start, setups);
    sort_setups(setups);
    return setups;
}

bool proves_chain(const Setup& setup) {
    return setup.found == 8 && setup.cost <= kProofCost;
}

std::vector<Setup> prove_start(const std::vector<Mark>& marks, const MarkGrid& grid, Beam& beam) {
    size_t trials = 0;
    // Largest first, and among equals the first in the picture's order, on every machine.
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < marks.size(); ++i)
        if (marks[i].round && marks[i].count >= kStartMinPixels) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return marks[a].count != marks[b].count ? marks[a].count > marks[b].count : a < b;
    });
    for (uint32_t s : order) {
        if (trials >= kProofTrials) break;
        if (!largest_around(marks, grid, s)) continue;
        std::vector<Setup> setups;
        add_setups(marks, grid, beam, s, setups);
        trials += setups.size();
        sort_setups(setups);
        if (std::any_of(setups.begin(), setups.end(), proves_chain)) return setups;
    }
    return {};
}

}  // namespace careful
