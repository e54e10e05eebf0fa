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

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "own.h"
#include "quorvel.h"

namespace {
constexpr double kAngleStep = 0.02454369260617026;  // the double nearest to pi/128

// Older dots of the chain under construction, bucketed by cells of 32 units. A cell a little
// larger than the largest clearance (30) means a candidate meets the dots of at most 3 x 3
// cells. The cells wrap round every 256 each way (8,192 units; the largest chain spans about
// 20,000): a cell may then hold dots from far away, which the distance test refuses. Cells
// for the whole 16-bit plane (64 MB) would cost more to clear than the layout of 33,754 dots.
constexpr int kCellShift = 5;
constexpr size_t kHeadsPerSide = 256;

struct ChainIndex {
    const Dot* newest = nullptr;  // the dot the index is complete up to; null: empty
    size_t count = 0;             // dots indexed
    // A cell holds its first three centres itself and the rest in a list, newest first: a cell
    // holds one or two dots of a spiral, so a search reads one small record per cell.
    struct Cell {
        int16_t x[3], y[3];
        uint32_t meta;  // centres held here (0..3) | (1 + newest listed entry, 0: none) << 2
    };
    struct Entry {
        int16_t x, y;
        uint32_t next;  // 1 + the entry below it in the same cell, 0: none
    };
    qv::Malloced<Cell[]> cells;
    std::vector<Entry> more;
    bool newest_listed = false;  // whether the newest dot went to its cell's list

    static size_t cell(int32_t c) { return size_t(c + 32768) >> kCellShift; }
    static size_t bucket(size_t gx, size_t gy) {
        return (gy % kHeadsPerSide) * kHeadsPerSide + gx % kHeadsPerSide;
    }
    void clear() {
        newest = nullptr;
        count = 0;
        cells.reset();
        std::vector<Entry>().swap(more);
    }
    void add(const Dot* dot) {
        if (!cells) {
            cells.reset(static_cast<Cell*>(
                std::calloc(kHeadsPerSide * kHeadsPerSide, sizeof(Cell))));
            if (!cells) throw std::bad_alloc();
        }
        Cell& c = cells[bucket(cell(dot->x), cell(dot->y))];
        const uint32_t held = c.meta & 3;
        if (held < 3) {
            c.x[held] = dot->x;
            c.y[held] = dot->y;
            ++c.meta;
            newest_listed = false;
        } else {
            more.push_back({dot->x, dot->y, c.meta >> 2});
            c.meta = 3 | uint32_t(more.size()) << 2;
            newest_listed = true;
        }
        ++count;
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
    int32_t dx[QV_DIRECTIONS], dy[QV_DIRECTIONS];
    // The same as pairs (dx, dy), the first 16 again behind, so 16 in a row never wrap.
    int16_t pairs[2 * (QV_DIRECTIONS + 16)];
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
        for (int k = 0; k < QV_DIRECTIONS; ++k) {
            o.dx[k] = int32_t(std::trunc(d * std::cos(k * kAngleStep)));
            o.dy[k] = int32_t(std::trunc(d * std::sin(k * kAngleStep)));
        }
        for (int k = 0; k < QV_DIRECTIONS + 16; ++k) {
            // Only used while d stays far below 2^15 (see dot_place).
            o.pairs[2 * k] = int16_t(o.dx[k % QV_DIRECTIONS]);
            o.pairs[2 * k + 1] = int16_t(o.dy[k % QV_DIRECTIONS]);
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
    const ChainIndex& index = g_layout.index;
    const int64_t reach = d + r + 1;
    const size_t x0 = ChainIndex::cell(int32_t(std::max<int64_t>(p->x - reach, -32768)));
    const size_t x1 = ChainIndex::cell(int32_t(std::min<int64_t>(p->x + reach, 32767)));
    const size_t y0 = ChainIndex::cell(int32_t(std::max<int64_t>(p->y - reach, -32768)));
    const size_t y1 = ChainIndex::cell(int32_t(std::min<int64_t>(p->y + reach, 32767)));
    const size_t own = ChainIndex::bucket(ChainIndex::cell(p->x), ChainIndex::cell(p->y));
    // Every centre is written and kept only when near: a branch on the distance would miss
    // half the time.
    const int32_t px = p->x, py = p->y;
    const int64_t reach2 = reach * reach;
    size_t n = 0;
    auto keep = [&](int32_t x, int32_t y, bool held) {
        const int64_t dx = x - px, dy = y - py;
        near[n] = Near{x, y};
        n += size_t(held & (dx * dx + dy * dy < reach2));
    };
    for (size_t gy = y0; gy <= y1; ++gy)
        for (size_t gx = x0; gx <= x1; ++gx) {
            const size_t b = ChainIndex::bucket(gx, gy);
            const ChainIndex::Cell& c = index.cells[b];
            uint32_t held = c.meta & 3, e = c.meta >> 2;
            // p itself, the newest dot, is no older dot: the last held or the newest listed.
            if (b == own) {
                if (index.newest_listed)
                    e = index.more[e - 1].next;
                else
                    --held;
            }
            if (near.size() < n + 3) near.resize(2 * (n + 3));
            for (uint32_t i = 0; i < 3; ++i) keep(c.x[i], c.y[i], i < held);
            for (; e; e = index.more[e - 1].next) {
                if (near.size() < n + 1) near.resize(2 * (n + 1));
                keep(index.more[e - 1].x, index.more[e - 1].y, true);
            }
        }
    near.resize(n);
}

// Bit i set when the dot at p - (rx, ry) blocks direction k + i (i < 16) around p: sixteen
// tests side by side, as a blocker mostly blocks a run of 30 or so directions. Offsets and
// differences stay below 2^13 here, so pairs of 16 bits hold them and their squares' sums
// fit 32 bits.
uint32_t blocked_run(const Offsets& o, uint32_t k, int32_t rx, int32_t ry, int32_t r2) {
#ifdef __SSE2__
    const __m128i rel = _mm_set1_epi32(int32_t(uint32_t(uint16_t(rx)) | uint32_t(ry) << 16));
    const __m128i limit = _mm_set1_epi32(r2);
    uint32_t bits = 0;
    for (uint32_t i = 0; i < 16; i += 4) {
        const __m128i v = _mm_add_epi16(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(o.pairs + 2 * (k + i))), rel);
        const __m128i d2 = _mm_madd_epi16(v, v);  // dx * dx + dy * dy per direction
        bits |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(d2, limit)))) << i;
    }
    return bits;
#else
    uint32_t bits = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        const int32_t dx = o.pairs[2 * (k + i)] + rx, dy = o.pairs[2 * (k + i) + 1] + ry;
        bits |= uint32_t(dx * dx + dy * dy < r2) << i;
    }
    return bits;
#endif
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
    const bool indexed = covered && uint64_t(span * span) < state.index.count;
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
    // candidates are tried per dot, nearly all of them blocked), sixteen directions at a time
    // where the figures are small enough (33,754 dots: 13 ms one direction at a time, 9 ms so).
    const Offsets& offsets = state.offsets_for(d);
    const bool runs = indexed && d + r < 2048;
    bool have_blocker = false;
    int32_t bx = 0, by = 0;
    const uint8_t first = uint8_t(state.direction + 128);
    for (uint32_t tried = 0; tried < QV_DIRECTIONS;) {
        uint32_t k = (first + tried) % QV_DIRECTIONS;
        if (have_blocker && runs) {
            const uint32_t n = std::min<uint32_t>(16, QV_DIRECTIONS - tried);
            const uint32_t bits = blocked_run(offsets, k, p->x - bx, p->y - by, int32_t(r2)) |
                                  ~((1u << n) - 1);
            if (bits == UINT32_MAX) {
                tried += n;
                continue;
            }
            const uint32_t skip = uint32_t(std::countr_one(bits));
            tried += skip;
            k = (first + tried) % QV_DIRECTIONS;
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
    Dot* chain = dot_place(QV_START_SIZE, QV_GAP, nullptr);
    if (!chain) return 0;
    Dot* marker = dot_place(QV_MARKER_SIZE, QV_GAP, chain);
    if (!marker) {
        dot_free_chain(chain);
        return 0;
    }
    chain = marker;
    uint32_t bytes = 0;
    for (int c; (c = std::fgetc(in)) != EOF;) {
        for (int mask = 1; mask <= 128; mask <<= 1) {
            Dot* dot = dot_place((c & mask) ? QV_ONE_SIZE : QV_ZERO_SIZE, QV_GAP, chain);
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
