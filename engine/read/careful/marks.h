// The careful reader's marks: the picture's labelled blobs as centroids, areas and roundness,
// and an index of them by place, for the search around a predicted dot.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "label_internal.h"

namespace careful {

struct Mark {
    double x, y;     // centroid
    uint32_t count;  // pixels
    double radius;   // of the disc of that area
    bool round;      // a filled disc, as the start dot must be
    uint32_t blob;   // its index in the labels, so that a chain's marks can be set aside
};

// The marks of the picture's labelled blobs, in the order their first pixels come in the
// picture (rows down, then columns), so that ties among equal marks fall the same way on
// every machine.
std::vector<Mark> marks_of(const Labels& labels);

// Marks bucketed by their centres in square cells, for the search around a predicted place.
class MarkGrid {
   public:
    MarkGrid(const std::vector<Mark>& marks, double cell) : cell_(cell) {
        for (const Mark& m : marks) {
            maxx_ = std::max(maxx_, int32_t(m.x / cell_));
            maxy_ = std::max(maxy_, int32_t(m.y / cell_));
        }
        start_.assign(size_t(maxx_ + 1) * size_t(maxy_ + 1) + 1, 0);
        for (const Mark& m : marks) ++start_[cell_of(m) + 1];
        for (size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
        items_.resize(marks.size());
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (uint32_t i = 0; i < marks.size(); ++i)
            items_[fill[cell_of(marks[i])]++] = {marks[i].x, marks[i].y, i};
    }
    // Calls f(index) for every mark whose centre lies within radius of (x, y).
    template <class F>
    void near(double x, double y, double radius, F f) const {
        const int32_t x0 = std::max(0, int32_t(std::floor((x - radius) / cell_)));
        const int32_t y0 = std::max(0, int32_t(std::floor((y - radius) / cell_)));
        const int32_t x1 = std::min(maxx_, int32_t(std::floor((x + radius) / cell_)));
        const int32_t y1 = std::min(maxy_, int32_t(std::floor((y + radius) / cell_)));
        for (int32_t gy = y0; gy <= y1; ++gy)
            for (int32_t gx = x0; gx <= x1; ++gx) {
                const size_t cell = size_t(gy) * size_t(maxx_ + 1) + size_t(gx);
                for (uint32_t k = start_[cell]; k < start_[cell + 1]; ++k) {
                    const Item& m = items_[k];
                    if ((m.x - x) * (m.x - x) + (m.y - y) * (m.y - y) <= radius * radius)
                        f(m.index);
                }
            }
    }

   private:
    size_t cell_of(const Mark& m) const {
        return size_t(int32_t(m.y / cell_)) * size_t(maxx_ + 1) + size_t(int32_t(m.x / cell_));
    }
    // A mark's centre beside its index, in cell order: a search reads one array in order
    // instead of jumping through the marks.
    struct Item {
        double x, y;
        uint32_t index;
    };
    double cell_;
    int32_t maxx_ = 0, maxy_ = 0;
    std::vector<uint32_t> start_;
    std::vector<Item> items_;
};

}  // namespace careful
