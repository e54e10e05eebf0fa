// Dot layout: every payload bit becomes a dot placed beside its predecessor in the first of
// 256 directions, turning from the way back, that keeps clear of every older dot.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <bit>
#include <memory>
#include <iterator>
#include <new>
#include <vector>

#include "quorvel.h"

namespace {
constexpr double kAngleStep = 0.02454369260617026;  // the double nearest to pi/128

// Older dots of the chain under construction, bucketed by cells of 32 units. A cell a little
// larger than the largest clearance (30) means a candidate meets the dots of at most 3 x 3
// cells. The heads wrap round every 512 cells each way (16,384 units; the largest chain spans
// about 20,000): a bucket may then hold dots from far away, which the distance test refuses.
// Heads for the whole 16-bit plane (16 MB) cost more to clear than the layout of 33,754 dots.
constexpr int kCellShift = 5;
constexpr size_t kHeadsPerSide = 512;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

struct ChainIndex {
    const Dot* newest = nullptr;  // the dot the index is complete up to; null: empty
    std::unique_ptr<uint32_t[], FreeDeleter> heads;  // per cell: 1 + newest entry, 0: none
    // The centre is kept beside the link, so a test reads no Dot.
    struct Entry {
        int32_t x, y;
        uint32_t next;  // 1 + the entry below it in the same cell, 0: none
    };
    std::vector<Entry> entries;

    static size_t cell(int32_t c) { return size_t(c + 32768) >> kCellShift; }
    static size_t bucket(size_t gx, size_t gy) {
        return (gy % kHeadsPerSide) * kHeadsPerSide + gx % kHeadsPerSide;
    }
    void clear() {
        newest = nullptr;
        heads.reset();
        std::vector<Entry>().swap(entries);
    }
    void add(const Dot* dot) {
        if (!heads) {
            heads.reset(static_cast<uint32_t*>(
                std::calloc(kHeadsPerSide * kHeadsPerSide, sizeof(uint32_t))));
            if (!heads) throw std::bad_alloc();
        }
        uint32_t& head = heads[bucket(cell(dot->x), cell(dot->y))];
        entries.push_back({dot->x, dot->y, head});
        head = uint32_t(entries.size());
        newest = dot;
    }
    // Makes the index hold exactly the chain that ends in chain.
    void cover(const Dot* chain) {
        if (chain == newest) return;
        clear();
        std::vector<const Dot*> order;
        for (const Dot* d = chain; d; d = d->link) order.push_back(d);
        for (auto it = order.rbegin(); it != order.rend(); ++it) add(*it);
    }
};

// The offsets trunc(d cos k pi/128) and trunc(d sin k pi/128) of the 256 directions for one
// distance d, each exactly as the angle's double gives it; a chain uses a handful of
// distances, so a few are kept.
struct Offsets {
    uint32_t distance = 0;  // 0: unused
    int32_t dx[256 + 8], dy[256 + 8];  // the first 8 again behind, so 8 in a row never wrap
};

struct Near {
    int32_t x, y;
};

// One chain under construction at a time: its newest dot's direction, seen from its
// predecessor (the search for the next dot starts from it), and the index of its older dots,
// which extends it and is dropped whenever dots are released, so a reused address never meets
// stale cells. A start dot resets both.
struct LayoutState {
    uint8_t direction = 0;
    ChainIndex index;
    std::vector<Near> near;  // the placement's neighbours, kept to spare an allocation each
    Offsets offsets[8];
    uint32_t next_offsets = 0;

    void reset() {
        direction = 0;
        index.clear();
    }
    const Offsets& offsets_for(uint32_t d) {
        for (const Offsets& o : offsets)
            if (o.distance == d) return o;
        Offsets& o = offsets[next_offsets++ % std::size(offsets)];
        o.distance = d;
        for (int k = 0; k < 256 + 8; ++k) {
            o.dx[k] = int32_t(std::trunc(d * std::cos((k % 256) * kAngleStep)));
            o.dy[k] = int32_t(std::trunc(d * std::sin((k % 256) * kAngleStep)));
        }
        return o;
    }
};
LayoutState g_layout;

// A candidate at squared distance below r2 from an older dot collides with it.
bool too_close(int32_t x, int32_t y, int32_t cx, int32_t cy, int64_t r2) {
    const int64_t dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy < r2;
}

// Whether the candidate comes too close to an older dot (not p). Without the index: every
// older dot, newest first. The blocking dot's centre is left in (bx, by).
bool blocked_scan(const Dot* p, int32_t cx, int32_t cy, int64_t r2, int32_t& bx, int32_t& by) {
    for (const Dot* d = p->link; d; d = d->link)
        if (too_close(d->x, d->y, cx, cy, r2)) {
            bx = d->x, by = d->y;
            return true;
        }
    return false;
}

// The older dots (not p, the index's newest entry) that any candidate around p at distance d
// can come within r of: those nearer to p than d + r, plus a unit for the truncated offsets.
// Gathered once per placement, they are all that the candidates are tested against.
void gather_near(const Dot* p, int64_t d, int64_t r, std::vector<Near>& near) {
    near.clear();
    const ChainIndex& index = g_layout.index;
    const uint32_t newest = uint32_t(index.entries.size());  // p's entry, plus 1
    const int64_t reach = d + r + 1;
    const size_t x0 = ChainIndex::cell(int32_t(std::max<int64_t>(p->x - reach, -32768)));
    const size_t x1 = ChainIndex::cell(int32_t(std::min<int64_t>(p->x + reach, 32767)));
    const size_t y0 = ChainIndex::cell(int32_t(std::max<int64_t>(p->y - reach, -32768)));
    const size_t y1 = ChainIndex::cell(int32_t(std::min<int64_t>(p->y + reach, 32767)));
    for (size_t gy = y0; gy <= y1; ++gy)
        for (size_t gx = x0; gx <= x1; ++gx)
            for (uint32_t e = index.heads[ChainIndex::bucket(gx, gy)]; e;) {
                const ChainIndex::Entry& entry = index.entries[e - 1];
                if (e != newest && too_close(entry.x, entry.y, p->x, p->y, reach * reach))
                    near.push_back({entry.x, entry.y});
                e = entry.next;
            }
}

// Bit i set when the dot at (qx, qy) blocks direction k + i (i < 8) around (px, py): eight
// tests side by side, as a blocker mostly blocks a run of directions. Offsets and distances
// stay far below 2^15 here, so the squares fit 32 bits.
uint32_t blocked_run(const Offsets& o, uint32_t k, int32_t rx, int32_t ry, int32_t r2) {
    uint32_t bits = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const int32_t dx = o.dx[k + i] + rx, dy = o.dy[k + i] + ry;
        bits |= uint32_t(dx * dx + dy * dy < r2) << i;
    }
    return bits;
}

bool blocked_near(const std::vector<Near>& near, int32_t cx, int32_t cy, int64_t r2, int32_t& bx,
                  int32_t& by) {
    for (const Near& q : near)
        if (too_close(q.x, q.y, cx, cy, r2)) {
            bx = q.x, by = q.y;
            return true;
        }
    return false;
}
}  // namespace

Dot* dot_new(int16_t x, int16_t y, uint16_t size, Dot* link) noexcept {
    auto* dot = static_cast<Dot*>(std::malloc(sizeof(Dot)));
    if (!dot) return nullptr;
    *dot = Dot{x, y, size, link};
    return dot;
}

Dot* dot_place(uint16_t size, uint16_t gap, Dot* newest) noexcept {
    LayoutState& state = g_layout;
    if (!newest) {
        state.reset();
        return dot_new(0, 0, size, nullptr);
    }
    const Dot* p = newest;
    const uint16_t d = uint16_t(p->size + size + gap);
    if (p->x - d < -32768 || p->x + d > 32767 || p->y - d < -32768 || p->y + d > 32767)
        return nullptr;
    const int64_t r = int64_t(d) + gap;
    const int64_t r2 = r * r;

    bool covered = false;
    try {
        state.index.cover(p);
        covered = true;
    } catch (...) {
        state.index.clear();
    }
    // The index pays off only while a candidate's neighbourhood spans fewer cells than the
    // chain has dots; huge clearances fall back to the scan.
    const int64_t span = (2 * (d + r) >> kCellShift) + 2;
    const bool indexed = covered && uint64_t(span * span) < state.index.entries.size();
    if (indexed) {
        try {
            gather_near(p, d, r, state.near);
        } catch (...) {
            return nullptr;  // no memory for the list: no memory for a dot either
        }
    }

    // Start from the way back and turn one way, so the chain hugs its own earlier turns.
    // Only whether a candidate collides matters, not with which dot: the dot that blocked the
    // last candidate is asked first, as it mostly blocks a run of directions (about 128
    // candidates are tried per dot, nearly all of them blocked), eight directions at a time
    // where the figures are small enough: 33,754 dots in 5 ms, 13 ms one direction at a time.
    const Offsets& offsets = state.offsets_for(d);
    const bool runs = indexed && d + r < 8192;
    bool have_blocker = false;
    int32_t bx = 0, by = 0;
    const uint8_t first = uint8_t(state.direction + 128);
    for (uint32_t tried = 0; tried < 256;) {
        uint32_t k = (first + tried) % 256;
        if (have_blocker && runs) {
            const uint32_t n = std::min<uint32_t>(8, 256 - tried);
            const uint32_t bits = blocked_run(offsets, k, p->x - bx, p->y - by, int32_t(r2)) |
                                  ~((1u << n) - 1);
            if (bits == UINT32_MAX) {
                tried += n;
                continue;
            }
            const uint32_t skip = uint32_t(std::countr_one(bits));
            tried += skip;
            k = (first + tried) % 256;
        }
        const int32_t cx = p->x + offsets.dx[k];
        const int32_t cy = p->y + offsets.dy[k];
        if (runs || !have_blocker || !too_close(bx, by, cx, cy, r2))
            have_blocker = indexed ? blocked_near(state.near, cx, cy, r2, bx, by)
                                   : blocked_scan(p, cx, cy, r2, bx, by);
        if (!have_blocker) {
            state.direction = uint8_t(k);
            Dot* dot = dot_new(int16_t(cx), int16_t(cy), size, newest);
            if (dot && covered) {
                try {
                    state.index.add(dot);
                } catch (...) {
                    state.index.clear();
                }
            }
            return dot;
        }
        ++tried;
    }
    // A full turn without a free direction leaves the index at the first direction tried.
    state.direction = first;
    return nullptr;
}

uint32_t dot_bounds(int16_t* minx, int16_t* miny, int16_t* maxx, int16_t* maxy,
                    const Dot* newest) noexcept {
    if (!minx || !miny || !maxx || !maxy || !newest) return 0;
    int32_t x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768;
    uint32_t count = 0;
    for (const Dot* d = newest; d; d = d->link, ++count) {
        if (d->x - d->size < x0) x0 = d->x - d->size;
        if (d->y - d->size < y0) y0 = d->y - d->size;
        if (d->x + d->size > x1) x1 = d->x + d->size;
        if (d->y + d->size > y1) y1 = d->y + d->size;
    }
    *minx = int16_t(x0);
    *miny = int16_t(y0);
    *maxx = int16_t(x1);
    *maxy = int16_t(y1);
    return count;
}

void dot_free_chain(Dot* newest) noexcept {
    g_layout.index.clear();
    while (newest) {
        Dot* link = newest->link;
        std::free(newest);
        newest = link;
    }
}

uint32_t dot_encode(FILE* in, char* path, const char* choice) noexcept {
    if (!in || !path) return 0;
    Dot* chain = dot_place(9, 9, nullptr);
    if (!chain) return 0;
    Dot* marker = dot_place(5, 9, chain);
    if (!marker) {
        dot_free_chain(chain);
        return 0;
    }
    chain = marker;
    uint32_t bytes = 0;
    for (int c; (c = std::fgetc(in)) != EOF;) {
        for (int mask = 1; mask <= 128; mask <<= 1) {
            Dot* dot = dot_place((c & mask) ? 6 : 4, 9, chain);
            if (!dot) {
                dot_free_chain(chain);
                return 0;
            }
            chain = dot;
        }
        ++bytes;
    }
    int32_t plotted = 0;
    if (bytes) {
        int16_t minx, miny, maxx, maxy;
        dot_bounds(&minx, &miny, &maxx, &maxy, chain);
        plotted = plugin_plot(chain, minx, miny, maxx, maxy, path, choice);
    }
    dot_free_chain(chain);
    return plotted ? bytes : 0;
}
