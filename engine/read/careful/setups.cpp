#include "setups.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tuning.h"

namespace careful {

std::vector<Setup> find_setups(const std::vector<Mark>& marks, const MarkGrid& grid,
                               Beam& beam) {
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < marks.size(); ++i)
        if (marks[i].round && marks[i].count >= kStartMinPixels) order.push_back(i);
    std::partial_sort(order.begin(), order.begin() + std::min<size_t>(order.size(), kStartCandidates), order.end(),
                      [&](uint32_t a, uint32_t b) { return marks[a].count > marks[b].count; });
    order.resize(std::min<size_t>(order.size(), kStartCandidates));
    std::vector<Setup> setups;
    for (uint32_t s : order) {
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
                setup.cost = beam.trial(setup);
                if (setup.cost < kNoTrial) setups.push_back(setup);
            }
    }
    std::sort(setups.begin(), setups.end(),
              [](const Setup& a, const Setup& b) { return a.cost < b.cost; });
    return setups;
}

}  // namespace careful
