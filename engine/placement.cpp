// The placement rule that the writer and the careful reader share: every payload bit becomes a
// dot placed beside its predecessor in the first of 256 directions, turning from the way back,
// that keeps clear of every older dot.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "layout_internal.h"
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
        int16_t xy[6];  // x0, y0, x1, y1, x2, y2: pairs, so one load tests all three at once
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
            c.xy[2 * held] = dot->x;
            c.xy[2 * held + 1] = dot->y;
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

using Near = DotCentre;

// The directions around p (bit k: direction k) that an older dot at p - (rel) blocks, for one
// distance and clearance. Where the predecessor lies from p depends only on the sizes and the
// direction it was placed in, so a chain meets a few thousand of these and looks most up.
struct Arc {
    uint64_t key = 0;  // rel, distance, clearance and a mark of use, packed; 0: unused
    uint64_t bits[QV_DIRECTIONS / 64];
};
constexpr size_t kArcs = 4096;

// One chain under construction at a time: its newest dot's direction, seen from its
// predecessor (the search for the next dot starts from it), and the index of its older dots,
// which extends it and is dropped whenever dots are released, so a reused address never meets
// stale cells. A start dot resets both.
struct LayoutState {
    uint8_t direction = 0;
    ChainIndex index;
    std::vector<Near> near;  // the placement's neighbours, kept to spare an allocation each
    size_t near_count = 0;   // how many of them are this placement's (3 more can be read)
    Offsets offsets[8];
    uint32_t next_offsets = 0;
    std::vector<Arc> arcs;  // kArcs of them, made on first use and kept for later chains

    void reset() {
        direction = 0;
        index.clear();
    }
    const Offsets& offsets_for(uint32_t d) {
        for (const Offsets& o : offsets)
            if (o.distance == d) return o;
        Offsets& o = offsets[next_offsets++ % std::size(offsets)];
        fill_offsets(o, d);
        return o;
    }
    static void fill_offsets(Offsets& o, uint32_t d) {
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
size_t gather_near(const Dot* p, int64_t d, int64_t r, std::vector<Near>& near) {
    const ChainIndex& index = g_layout.index;
    const int64_t reach = d + r + 1;
    const size_t x0 = ChainIndex::cell(int32_t(std::max<int64_t>(p->x - reach, -32768)));
    const size_t x1 = ChainIndex::cell(int32_t(std::min<int64_t>(p->x + reach, 32767)));
    const size_t y0 = ChainIndex::cell(int32_t(std::max<int64_t>(p->y - reach, -32768)));
    const size_t y1 = ChainIndex::cell(int32_t(std::min<int64_t>(p->y + reach, 32767)));
    const size_t own = ChainIndex::bucket(ChainIndex::cell(p->x), ChainIndex::cell(p->y));
    const int32_t px = p->x, py = p->y;
    const int64_t reach2 = reach * reach;
    // Room for every centre of every cell, and 3 more to read beyond the last.
    const size_t room = 3 * (x1 - x0 + 1) * (y1 - y0 + 1) + 4;
    if (near.size() < room) near.resize(room);
    size_t n = 0;
#ifdef __SSE2__
    // A cell's three centres are tested side by side: differences saturate at 16 bits and
    // stay off -32768, so their squares' sums fit 32 bits and a far dot never looks near.
    const __m128i centre = _mm_set1_epi32(int32_t(uint32_t(uint16_t(px)) | uint32_t(py) << 16));
    const __m128i floor16 = _mm_set1_epi16(-32767);
    const __m128i limit = _mm_set1_epi32(int32_t(std::min<int64_t>(reach2, INT32_MAX)));
#endif
    for (size_t gy = y0; gy <= y1; ++gy) {
        const size_t row = ChainIndex::bucket(0, gy);
        for (size_t gx = x0; gx <= x1; ++gx) {
            const size_t b = row + gx % kHeadsPerSide;
            const ChainIndex::Cell& c = index.cells[b];
            uint32_t held = c.meta & 3, e = c.meta >> 2;
            // p itself, the newest dot, is no older dot: the last held or the newest listed.
            if (b == own) {
                if (index.newest_listed)
                    e = index.more[e - 1].next;
                else
                    --held;
            }
#ifdef __SSE2__
            const __m128i v = _mm_max_epi16(
                _mm_subs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&c)), centre),
                floor16);
            const uint32_t close = uint32_t(
                _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(_mm_madd_epi16(v, v), limit))));
            const uint32_t kept = close & ((1u << held) - 1);
#else
            uint32_t kept = 0;
            for (uint32_t i = 0; i < held; ++i) {
                const int64_t dx = c.xy[2 * i] - px, dy = c.xy[2 * i + 1] - py;
                kept |= uint32_t(dx * dx + dy * dy < reach2) << i;
            }
#endif
            // Every centre is written and kept only when near: a branch on the distance would
            // miss half the time.
            Near* to = near.data();
            for (uint32_t i = 0; i < 3; ++i) {
                std::memcpy(to + n, &c.xy[2 * i], sizeof(Near));
                n += (kept >> i) & 1;
            }
            for (; e; e = index.more[e - 1].next) {
                const int32_t x = index.more[e - 1].x, y = index.more[e - 1].y;
                const int64_t dx = x - px, dy = y - py;
                if (dx * dx + dy * dy < reach2) {
                    near.resize(near.size() + 1);  // a crowded cell: rare
                    near[n++] = Near{int16_t(x), int16_t(y)};
                }
            }
        }
    }
    return n;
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

// The Arc of a dot at p - (rx, ry), from the table or worked out into it; null where the
// table cannot be had. Only for the small figures blocked_run takes, with |rx|, |ry| < 2048.
const uint64_t* blocked_arc(LayoutState& state, const Offsets& o, int32_t rx, int32_t ry,
                            uint32_t r) {
    if (state.arcs.empty()) {
        try {
            state.arcs.resize(kArcs);
        } catch (...) {
            return nullptr;
        }
    }
    const uint64_t key = uint64_t(uint16_t(rx)) | uint64_t(uint16_t(ry)) << 16 |
                         uint64_t(o.distance) << 32 | uint64_t(r) << 48 | uint64_t(1) << 63;
    Arc& arc = state.arcs[(key * 0x9E3779B97F4A7C15u) >> 52];
    if (arc.key != key) {
        arc.key = key;
        for (uint32_t k = 0; k < QV_DIRECTIONS; k += 16) {
            const uint64_t run = blocked_run(o, k, rx, ry, int32_t(r * r));
            if (k % 64 == 0) arc.bits[k / 64] = 0;
            arc.bits[k / 64] |= run << (k % 64);
        }
    }
    return arc.bits;
}

// How many directions from k on, turning as the search does, are set in the 256 bits.
uint32_t run_from(const uint64_t* bits, uint32_t k) {
    uint32_t count = 0;
    while (count < QV_DIRECTIONS) {
        const uint32_t at = (k + count) % QV_DIRECTIONS, shift = at % 64;
        const uint32_t ones = uint32_t(std::countr_one(bits[at / 64] >> shift));
        count += ones;
        if (ones < 64 - shift) break;
    }
    return std::min<uint32_t>(count, QV_DIRECTIONS);
}

// Whether an older dot near p blocks the candidate; the blocker's centre is left in (bx, by).
// With small figures (see blocked_run) four neighbours are tested side by side.
bool blocked_near(const Near* near, size_t n, bool small, int32_t cx, int32_t cy, int64_t r2,
                  int32_t& bx, int32_t& by) {
    size_t i = 0;
#ifdef __SSE2__
    if (small) {
        const __m128i centre =
            _mm_set1_epi32(int32_t(uint32_t(uint16_t(cx)) | uint32_t(cy) << 16));
        const __m128i limit = _mm_set1_epi32(int32_t(r2));
        for (; i < n; i += 4) {
            const __m128i v = _mm_sub_epi16(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(near + i)), centre);
            const uint32_t hits =
                uint32_t(_mm_movemask_ps(_mm_castsi128_ps(
                    _mm_cmplt_epi32(_mm_madd_epi16(v, v), limit)))) &
                ((1u << std::min<size_t>(n - i, 4)) - 1);
            if (hits) {
                const Near& q = near[i + size_t(std::countr_zero(hits))];
                bx = q.x, by = q.y;
                return true;
            }
        }
        return false;
    }
#else
    (void)small;  // the side-by-side test needs SSE2; the plain loop serves every figure
#endif
    for (; i < n; ++i)
        if (too_close(near[i].x, near[i].y, cx, cy, r2)) {
            bx = near[i].x, by = near[i].y;
            return true;
        }
    return false;
}
// The first direction around p, from the way back (previous + 128) and turning one way, whose
// candidate keeps clear of every older dot: those in near (all within reach of any candidate),
// or without them the whole chain behind p. QV_DIRECTIONS when none does. Only whether a
// candidate collides matters, not with which dot: the dot that blocked the last candidate is
// asked first, as it mostly blocks a run of directions (about 128 candidates are tried per dot,
// nearly all of them blocked), sixteen directions at a time where the figures are small enough
// (33,754 dots: 13 ms one direction at a time, 9 ms so, 5.8 ms with the neighbours tested side
// by side and the predecessor's arcs from a table).
uint32_t first_free(LayoutState& state, const Dot* p, const Offsets& offsets, uint8_t previous,
                    int64_t r, const Near* near, size_t near_count, bool runs) {
    const int64_t r2 = r * r;
    // The first candidate points back at the predecessor, which blocks the first run of
    // directions (64 to 87 of them on each of the 33,754 dots): it is asked first, from the
    // table of arcs where it lies near enough.
    bool have_blocker = p->link != nullptr;
    int32_t bx = have_blocker ? p->link->x : 0, by = have_blocker ? p->link->y : 0;
    // Runs take 16-bit differences: a predecessor far away (a chain made by hand) could wrap
    // round to a near one, so such a predecessor is left to the test against the neighbours.
    if (have_blocker && runs && (std::abs(p->x - bx) >= 2048 || std::abs(p->y - by) >= 2048))
        have_blocker = false;
    const uint8_t first = uint8_t(previous + 128);
    uint32_t tried = 0;
    if (have_blocker && runs) {
        if (const uint64_t* arc = blocked_arc(state, offsets, p->x - bx, p->y - by, uint32_t(r))) {
            tried = run_from(arc, first);
            have_blocker = false;
        }
    }
    while (tried < QV_DIRECTIONS) {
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
            have_blocker = near ? blocked_near(near, near_count, runs, cx, cy, r2, bx, by)
                                : blocked_scan(p, cx, cy, r2, bx, by);
        if (!have_blocker) return k;
        ++tried;
    }
    return QV_DIRECTIONS;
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
            state.near_count = gather_near(p, d, r, state.near);
        } catch (...) {
            return nullptr;  // no memory for the list: no memory for a dot either
        }
    }

    const Offsets& offsets = state.offsets_for(d);
    const uint32_t k = first_free(state, p, offsets, state.direction, r,
                                  indexed ? state.near.data() : nullptr, state.near_count,
                                  indexed && d + r < 2048);
    if (k < QV_DIRECTIONS) {
        state.direction = uint8_t(k);
        Dot* dot = dot_new(int16_t(p->x + offsets.dx[k]), int16_t(p->y + offsets.dy[k]), size,
                           newest);
        if (dot && covered) {
            try {
                state.index.add(dot);
            } catch (...) {
                state.index.clear();
            }
        }
        return dot;
    }
    // A full turn without a free direction leaves the index at the first direction tried.
    state.direction = uint8_t(state.direction + 128);
    return nullptr;
}

bool dot_place_aside(uint16_t size, uint16_t gap, Dot* newest, uint8_t* direction,
                     DotNearFn near, void* context, Dot* placed) noexcept {
    if (!direction || !placed || (newest && !near)) return false;
    if (!newest) {
        *direction = 0;
        *placed = Dot{0, 0, size, nullptr};
        return true;
    }
    const Dot* p = newest;
    const uint16_t d = uint16_t(p->size + size + gap);
    if (p->x - d < -32768 || p->x + d > 32767 || p->y - d < -32768 || p->y + d > 32767)
        return false;
    const int64_t r = int64_t(d) + gap;
    const Offsets& offsets = g_layout.offsets_for(d);
    // Every dot a candidate can come within r of lies within d + r of p, a unit more for the
    // truncated offsets.
    const DotCentre* centres = nullptr;
    size_t count = 0;
    if (!near(context, p, int32_t(d + r + 1), &centres, &count) || (count && !centres))
        return false;
    static const Near none[4] = {};
    // The offsets and arcs are tables of geometry alone, shared with the encoder's placements.
    const uint32_t k = first_free(g_layout, p, offsets, *direction, r, count ? centres : none,
                                  count, d + r < 2048);
    if (k == QV_DIRECTIONS) {
        *direction = uint8_t(*direction + 128);
        return false;
    }
    *direction = uint8_t(k);
    *placed = Dot{int16_t(p->x + offsets.dx[k]), int16_t(p->y + offsets.dy[k]), size, newest};
    return true;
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

