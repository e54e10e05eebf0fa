// The careful reader: lays the chain out again with the layout's own rule and looks for each
// next dot where the layout puts it, for a 0 and for a 1. Marks at no predicted place (dust,
// text, a frame) are never visited; fragments of one dot count as that dot.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "careful_internal.h"
#include "layout_internal.h"
#include "quorvel.h"

namespace {
// The chain's constants, as the writer lays it out.
constexpr uint16_t kStartSize = QV_START_SIZE, kMarkerSize = QV_MARKER_SIZE, kOneSize = QV_ONE_SIZE,
                   kZeroSize = QV_ZERO_SIZE, kGap = QV_GAP;
constexpr double kMarkerDistance = kStartSize + kMarkerSize + kGap;  // 23 units
constexpr uint8_t kMarkerByte = 0x0A;

// ---- Marks: the dark pixels of the picture joined through left and upper neighbours -------

struct Mark {
    double x, y;     // centroid
    uint32_t count;  // pixels
    double radius;   // of the disc of that area
    bool round;      // a filled disc, as the start dot must be
};

struct Moments {
    uint64_t n = 0;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    void add(const Moments& o) {
        n += o.n, sx += o.sx, sy += o.sy, sxx += o.sxx, syy += o.syy, sxy += o.sxy;
    }
};

// The first x from x on, below w, whose pixel is dark (below threshold) when dark is true, or
// light when false; w when there is none. Sixteen pixels at a time where SSE2 is at hand, as
// a page is mostly paper.
uint32_t next_run_edge(const uint8_t* row, uint32_t x, uint32_t w, uint32_t threshold, bool dark) {
#ifdef __SSE2__
    if (threshold > 0 && threshold <= 255) {
        const __m128i top = _mm_set1_epi8(char(threshold - 1));
        for (; x + 16 <= w; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            // v <= threshold - 1, unsigned: v is dark.
            uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v)));
            if (!dark) mask = ~mask & 0xFFFF;
            if (mask) return x + uint32_t(__builtin_ctz(mask));
        }
    }
#endif
    while (x < w && (row[x] < threshold) != dark) ++x;
    return x;
}

// One pass over the rows by runs of dark pixels: a run joins every run above it that shares a
// column, through a union-find whose roots hold the moments of their marks. A run's moments
// are sums of whole numbers, exact in doubles, so they do not depend on the order of adding.
std::vector<Mark> label_marks(const GrayImage* g, uint32_t threshold) {
    const uint32_t w = g->width, h = g->height;
    struct Run {
        uint32_t x0, x1;  // [x0, x1)
        int32_t label;
    };
    std::vector<Run> above, here;
    std::vector<int32_t> parent;
    std::vector<Moments> moments;
    auto find = [&](int32_t a) {
        while (parent[size_t(a)] != a) a = parent[size_t(a)] = parent[size_t(parent[size_t(a)])];
        return a;
    };
    auto join = [&](int32_t a, int32_t b) {
        a = find(a), b = find(b);
        if (a == b) return a;
        if (a > b) std::swap(a, b);
        parent[size_t(b)] = a;
        moments[size_t(a)].add(moments[size_t(b)]);
        moments[size_t(b)] = Moments{};
        return a;
    };
    // Sum of k and of k * k for k below n.
    auto sum1 = [](uint64_t n) { return n * (n - (n > 0)) / 2; };
    auto sum2 = [](uint64_t n) { return n ? (n - 1) * n * (2 * n - 1) / 6 : 0; };
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = g->pixels + size_t(y) * w;
        here.clear();
        for (uint32_t x = 0; x < w;) {
            const uint32_t x0 = next_run_edge(row, x, w, threshold, true);
            if (x0 == w) break;
            x = next_run_edge(row, x0, w, threshold, false);
            here.push_back({x0, x, -1});
        }
        size_t k = 0;  // the first run above that may still touch one here
        for (Run& r : here) {
            while (k < above.size() && above[k].x1 <= r.x0) ++k;
            int32_t label = -1;
            for (size_t j = k; j < above.size() && above[j].x0 < r.x1; ++j)
                label = label < 0 ? find(above[j].label) : join(label, above[j].label);
            if (label < 0) {
                label = int32_t(parent.size());
                parent.push_back(label);
                moments.emplace_back();
            }
            r.label = label;
            const uint64_t n = r.x1 - r.x0;
            const double sx = double(sum1(r.x1) - sum1(r.x0));
            const double fy = y;
            Moments& m = moments[size_t(label)];
            m.n += n, m.sx += sx, m.sy += fy * double(n);
            m.sxx += double(sum2(r.x1) - sum2(r.x0)), m.syy += fy * fy * double(n);
            m.sxy += fy * sx;
        }
        std::swap(above, here);
    }
    std::vector<Mark> marks;
    for (size_t i = 0; i < parent.size(); ++i) {
        if (parent[i] != int32_t(i)) continue;
        const Moments& m = moments[i];
        const double n = double(m.n), mx = m.sx / n, my = m.sy / n;
        const double vxx = m.sxx / n - mx * mx + 1.0 / 12, vyy = m.syy / n - my * my + 1.0 / 12;
        const double vxy = m.sxy / n - mx * my;
        const double half = (vxx + vyy) / 2, root = std::sqrt(std::max(0.0, half * half - (vxx * vyy - vxy * vxy)));
        const double big = half + root, small = std::max(half - root, 1e-9);
        // A filled disc of radius r: both variances r^2 / 4 and n = 4 pi sqrt(big x small).
        const double fill = n / (4 * M_PI * std::sqrt(big * small));
        marks.push_back({mx, my, uint32_t(m.n), std::sqrt(n / M_PI),
                         small / big > 0.55 && fill > 0.75 && fill < 1.3});
    }
    return marks;
}

// Marks bucketed by their centres in square cells, for the search around a predicted place.
class MarkGrid {
   public:
    MarkGrid(const std::vector<Mark>& marks, double cell) : marks_(marks), cell_(cell) {
        for (const Mark& m : marks) {
            maxx_ = std::max(maxx_, int32_t(m.x / cell_));
            maxy_ = std::max(maxy_, int32_t(m.y / cell_));
        }
        start_.assign(size_t(maxx_ + 1) * size_t(maxy_ + 1) + 1, 0);
        for (const Mark& m : marks) ++start_[cell_of(m) + 1];
        for (size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
        items_.resize(marks.size());
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (uint32_t i = 0; i < marks.size(); ++i) items_[fill[cell_of(marks[i])]++] = i;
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
                    const Mark& m = marks_[items_[k]];
                    if ((m.x - x) * (m.x - x) + (m.y - y) * (m.y - y) <= radius * radius)
                        f(items_[k]);
                }
            }
    }

   private:
    size_t cell_of(const Mark& m) const {
        return size_t(int32_t(m.y / cell_)) * size_t(maxx_ + 1) + size_t(int32_t(m.x / cell_));
    }
    const std::vector<Mark>& marks_;
    double cell_;
    int32_t maxx_ = 0, maxy_ = 0;
    std::vector<uint32_t> start_, items_;
};

// ---- The chain laid out again ----------------------------------------------------------

// Dots placed by the reading, each one allocation of the layout's own; they form a tree (the
// hypotheses share their older dots), so each is released alone.
struct Node {
    Dot* dot;
    int32_t parent;
    uint32_t members;  // where its marks begin in Reading::members_
    uint8_t member_count;
    uint8_t bit;       // 0, 1; 2 for the start dot and the marker
    bool matched;      // marks were found where it was expected
    bool trusted;      // and close enough to serve the fit
    float px, py;      // where it was expected, in pixels
    float ox, oy;      // the centre of its marks
    float log_count;   // of their pixels
};

// Layout units to pixels: an affine map fitted to the dots found so far, plus a correction
// that follows the last dots (paper and scanner stretch a little, not evenly).
struct Fit {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    double rx = 0, ry = 0;
    void map(double u, double v, double& x, double& y) const {
        x = a * u + b * v + tx + rx;
        y = c * u + d * v + ty + ry;
    }
    double scale() const { return std::sqrt(std::abs(a * d - b * c)); }
};

struct Hypothesis {
    int32_t node;
    uint8_t direction;
    Fit fit;
    double zero, one;  // expected log pixel counts of a 0 dot and a 1 dot
    double cost = 0;
    double misses = 0;  // recent dots not found, decaying
    uint32_t bits = 0;  // bits read after the marker
    uint32_t total = 0; // bits the payload's length asks for; 0 until the header is read
    uint8_t header[4] = {};
    uint8_t byte = 0;
    uint32_t since_fit = 0;
};

// Older dots of every hypothesis: those all of them share sit in cells of 32 units (as in the
// layout), the few placed since they parted are asked one by one.
class SharedIndex {
   public:
    static constexpr int kShift = 5;
    static constexpr size_t kSide = size_t(65536) >> kShift;
    SharedIndex() {
        heads_.reset(static_cast<uint32_t*>(std::calloc(kSide * kSide, sizeof(uint32_t))));
        if (!heads_) throw std::bad_alloc();
    }
    // Empty again: only the cells in use are cleared, a reading tries several starts.
    void clear() {
        for (const Entry& e : entries_) heads_[cell(e.dot->y) * kSide + cell(e.dot->x)] = 0;
        entries_.clear();
    }
    void add(const Dot* dot, int32_t node) {
        uint32_t& head = heads_[cell(dot->y) * kSide + cell(dot->x)];
        entries_.push_back({dot, node, head});
        head = uint32_t(entries_.size());
    }
    // Calls f(node) for every dot within about radius units of (x, y) (whole cells).
    template <class F>
    void near(int32_t x, int32_t y, int32_t radius, F f) const {
        const size_t x0 = cell(std::max(x - radius, -32768)), x1 = cell(std::min(x + radius, 32767));
        const size_t y0 = cell(std::max(y - radius, -32768)), y1 = cell(std::min(y + radius, 32767));
        for (size_t gy = y0; gy <= y1; ++gy)
            for (size_t gx = x0; gx <= x1; ++gx)
                for (uint32_t e = heads_[gy * kSide + gx]; e; e = entries_[e - 1].next)
                    f(entries_[e - 1].node);
    }
    // Appends the centres of the dots other than p within reach of p (whole cells).
    void centres(const Dot* p, int32_t reach, std::vector<DotCentre>& out) const {
        const size_t x0 = cell(std::max(p->x - reach, -32768)), x1 = cell(std::min(p->x + reach, 32767));
        const size_t y0 = cell(std::max(p->y - reach, -32768)), y1 = cell(std::min(p->y + reach, 32767));
        for (size_t gy = y0; gy <= y1; ++gy)
            for (size_t gx = x0; gx <= x1; ++gx)
                for (uint32_t e = heads_[gy * kSide + gx]; e;) {
                    const Entry& entry = entries_[e - 1];
                    if (entry.dot != p) out.push_back({entry.dot->x, entry.dot->y});
                    e = entry.next;
                }
    }
   private:
    static size_t cell(int32_t c) { return size_t(c + 32768) >> kShift; }
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    struct Entry {
        const Dot* dot;
        int32_t node;
        uint32_t next;
    };
    std::unique_ptr<uint32_t[], FreeDeleter> heads_;
    std::vector<Entry> entries_;
};

// Where a reading starts: the start dot, the marker and which way the picture turns.
struct Setup {
    uint32_t start, marker;
    int handedness;
    double cost;
};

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

class Reading {
   public:
    Reading(const std::vector<Mark>& marks, const MarkGrid& grid) : marks_(marks), grid_(grid) {}
    ~Reading() {
        for (Dot* dot : owned_) {
            dot->link = nullptr;  // each dot alone: the tree shares its older dots
            dot_free_chain(dot);
        }
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    // Reads the first byte (the marker byte, whose bits are known) from a setup; its cost, or
    // a large one when the layout cannot be followed.
    double trial(const Setup& s) {
        std::vector<Hypothesis> beam;
        if (!begin(s, beam)) return 1e9;
        for (int i = 0; i < 8 && !beam.empty(); ++i) step(beam, nullptr);
        return beam.empty() ? 1e9 : beam.front().cost;
    }

    Outcome run(const Setup& s) {
        Outcome out;
        std::vector<Hypothesis> beam;
        if (!begin(s, beam)) return out;
        int32_t last_best = beam.front().node;
        // Each payload checked is a further 1 in 256 chance that a wrong one passes its
        // checksum: only the best few that reach their end are asked, close to the best.
        uint32_t asked = 0;
        double best_end = 1e300;
        while (!beam.empty() && !out.sound && asked < kChecks) {
            std::vector<Hypothesis> finished;
            last_best = beam.front().node;
            step(beam, &finished);
            for (const Hypothesis& h : finished) {  // best first
                best_end = std::min(best_end, h.cost);
                if (asked == kChecks || h.cost > best_end + kDecisive) break;
                ++asked;
                out.checked = true;
                std::vector<uint8_t> bytes = bytes_of(h.node, h.total);
                out.best_node = h.node;
                if (payload_sound(bytes.data(), bytes.size())) {
                    out.sound = true;
                    out.bytes = std::move(bytes);
                    break;
                }
            }
            // A hypothesis still going that already costs more than the best end cannot win.
            while (!beam.empty() && beam.back().cost > best_end + kDecisive) beam.pop_back();
        }
        if (!out.sound && !out.checked) {
            out.lost = true;
            out.best_node = last_best;
            const Node& n = nodes_[size_t(last_best)];
            out.lost_x = n.px, out.lost_y = n.py;
        }
        for (int32_t i = out.best_node; i >= 0; i = nodes_[size_t(i)].parent) {
            const Node& n = nodes_[size_t(i)];
            int32_t largest = -1;
            for (uint32_t k = 0; k < n.member_count; ++k) {
                const uint32_t m = members_[n.members + k];
                out.used.push_back(m);
                if (largest < 0 || marks_[m].count > marks_[size_t(largest)].count)
                    largest = int32_t(m);
            }
            out.path.push_back({n.px, n.py, largest, n.bit});
        }
        std::reverse(out.path.begin(), out.path.end());
        return out;
    }


   private:
    static constexpr size_t kBeam = 4;
    static constexpr uint32_t kChecks = 3;  // payloads asked for their checksum, at most
    static constexpr double kPrune = 40;     // hypotheses this much worse than the best go
    static constexpr double kDecisive = 8;  // a bit this much better than the other is taken alone
    static constexpr double kMissCost = 9;
    static constexpr uint32_t kDiverge = 48; // dots hypotheses may differ by before the best wins

    bool begin(const Setup& s, std::vector<Hypothesis>& beam) {
        nodes_.clear();  // a new tree; the dots of earlier trials stay owned until the end
        members_.clear();
        if (index_) index_->clear();
        else index_ = std::make_unique<SharedIndex>();
        near_of_ = nullptr;
        const Mark& start = marks_[s.start];
        const Mark& marker = marks_[s.marker];
        const double vx = marker.x - start.x, vy = marker.y - start.y;
        const double scale = std::hypot(vx, vy) / kMarkerDistance;
        if (scale <= 0) return false;
        // The marker lies at (-23, 0): the unit x axis points from the marker to the start dot.
        const double ux = -vx / std::hypot(vx, vy), uy = -vy / std::hypot(vx, vy);
        Hypothesis h;
        h.fit.a = scale * ux, h.fit.c = scale * uy;
        h.fit.b = -scale * uy * s.handedness, h.fit.d = scale * ux * s.handedness;
        h.fit.tx = start.x, h.fit.ty = start.y;
        // Dots shrink under the threshold by a rim of nearly constant width: the start dot and
        // the marker give both the rim and the pixels per unit, hence every dot's expected count.
        const double rs = start.radius, rm = marker.radius;
        double k = (rs - rm) / (kStartSize - kMarkerSize), rim = k * kStartSize - rs;
        if (!(k > 0.3 * scale && k < 2 * scale)) k = scale, rim = kStartSize * scale - rs;
        auto expected = [&](double size) {
            const double r = std::max(0.7, size * k - rim);
            return std::log(std::max(1.0, M_PI * r * r));
        };
        h.zero = expected(kZeroSize), h.one = expected(kOneSize);
        uint8_t direction = 0;
        Dot* first = dot_place_aside(kStartSize, kGap, nullptr, &direction, nullptr, nullptr);
        if (!first) return false;
        add_node(first, -1, 2, float(start.x), float(start.y));
        Node& n0 = nodes_.back();
        n0.matched = n0.trusted = true, n0.ox = float(start.x), n0.oy = float(start.y);
        add_member(n0, s.start);
        index_->add(first, 0);
        tip_ = 0;
        Dot* second = dot_place_aside(kMarkerSize, kGap, first, &direction, &Reading::near, this);
        if (!second) return false;
        add_node(second, 0, 2, float(marker.x), float(marker.y));
        Node& n1 = nodes_.back();
        n1.matched = n1.trusted = true, n1.ox = float(marker.x), n1.oy = float(marker.y);
        add_member(n1, s.marker);
        index_->add(second, 1);
        tip_ = 1;
        h.node = 1;
        h.direction = direction;
        beam.assign(1, h);
        return true;
    }

    // The older dots of a hypothesis's chain near its newest dot, for its next placement. They
    // are gathered for the larger of the two candidates, so both candidates share them; the
    // dots stay owned until the reading ends, so the newest dot's address names its chain.
    static bool near(void* context, const Dot* newest, int32_t reach, const DotCentre** centres,
                     size_t* count) {
        auto* self = static_cast<Reading*>(context);
        std::vector<DotCentre>& out = self->centres_;
        if (newest != self->near_of_ || reach > self->near_reach_) {
            reach = std::max(reach, 2 * (newest->size + kOneSize + kGap) + kGap + 1);
            try {
                self->near_of_ = nullptr;
                out.clear();
                const Dot* tip = self->nodes_[size_t(self->tip_)].dot;
                // The dots since the hypotheses parted are few: asked one by one.
                if (newest != tip)
                    for (const Dot* d = newest->link; d && d != tip; d = d->link)
                        if (std::abs(d->x - newest->x) <= reach &&
                            std::abs(d->y - newest->y) <= reach)
                            out.push_back({d->x, d->y});
                self->index_->centres(newest, reach, out);
                self->near_count_ = out.size();
                out.resize(out.size() + 3);  // the placement reads up to three past the last
            } catch (const std::bad_alloc&) {
                return false;
            }
            self->near_of_ = newest;
            self->near_reach_ = reach;
        }
        *count = self->near_count_;
        *centres = out.data();
        return true;
    }

    void add_node(Dot* dot, int32_t parent, uint8_t bit, float px, float py) {
        try {
            owned_.push_back(dot);
        } catch (...) {
            dot->link = nullptr;
            dot_free_chain(dot);
            throw;
        }
        nodes_.push_back(
            Node{dot, parent, uint32_t(members_.size()), 0, bit, false, false, px, py, 0, 0, 0});
    }
    void add_member(Node& n, uint32_t mark) {
        members_.push_back(mark);
        ++n.member_count;
    }

    // What the marks around a predicted place say about a dot of the given size there.
    struct Evidence {
        bool found = false;
        double x = 0, y = 0;  // centre of the marks taken
        double log_count = 0;
        double error = 0;     // distance from the prediction, pixels
        uint32_t first = 0;   // the marks taken, in candidates_
        uint32_t count = 0;
    };

    Evidence look(double px, double py, uint16_t size, double scale) {
        Evidence e;
        // The dot's own disc, a little widened: the marks whose centres lie in it are its
        // fragments. The nearest other dots of the chain are at least 13 units away.
        const double radius = size * scale * 1.15 + 1.5;
        e.first = uint32_t(taken_.size());
        double sx = 0, sy = 0, n = 0;
        grid_.near(px, py, radius, [&](uint32_t i) {
            taken_.push_back(i);
            const Mark& m = marks_[i];
            sx += m.x * m.count, sy += m.y * m.count, n += m.count;
        });
        e.count = uint32_t(taken_.size()) - e.first;
        if (!e.count) return e;
        e.found = true;
        e.x = sx / n, e.y = sy / n;
        e.log_count = std::log(n);
        e.error = std::hypot(e.x - px, e.y - py);
        return e;
    }

    // Expands every hypothesis by one dot; those that reach their payload's end move to
    // finished (when given). Keeps the best few.
    void step(std::vector<Hypothesis>& beam, std::vector<Hypothesis>* finished) {
        std::vector<Hypothesis> next;
        for (const Hypothesis& h : beam) expand(h, next);
        std::sort(next.begin(), next.end(),
                  [](const Hypothesis& a, const Hypothesis& b) { return a.cost < b.cost; });
        std::vector<Hypothesis> kept;
        for (Hypothesis& h : next) {
            if (kept.size() == kBeam || h.cost > next.front().cost + kPrune) break;
            if (h.misses > 4.5) continue;  // seven or so dots in a row not found: lost
            if (h.total && h.bits == h.total) {
                if (finished) finished->push_back(h);
                continue;
            }
            kept.push_back(h);
        }
        beam.swap(kept);
        if (!beam.empty()) commit(beam);
    }

    void expand(const Hypothesis& h, std::vector<Hypothesis>& out) {
        const Node parent = nodes_[size_t(h.node)];
        const double scale = h.fit.scale();
        const double sigma = 0.9 * scale + 0.8;  // about a unit, and the pixels' own grain
        // The first byte is the marker byte: its bits are known.
        const int forced = h.bits < 8 ? (kMarkerByte >> h.bits) & 1 : -1;
        struct Option {
            Hypothesis h;
            double cost;
        };
        // Dot sizes drift over a page (light, toner, blur): the dots already read around this
        // place, one turn of the chain further in, say best what a 0 and a 1 look like here.
        double local[2] = {0, 0};
        int near[2] = {0, 0};
        index_->near(parent.dot->x, parent.dot->y, 28, [&](int32_t i) {
            const Node& m = nodes_[size_t(i)];
            if (m.bit > 1 || !m.trusted) return;
            local[m.bit] += m.log_count;
            ++near[m.bit];
        });
        double expect[2] = {h.zero, h.one};
        for (int b = 0; b < 2; ++b) {
            const double gap = b ? h.one - h.zero : h.zero - h.one;
            if (near[b] >= 2) expect[b] = local[b] / near[b];
            else if (near[1 - b] >= 2) expect[b] = local[1 - b] / near[1 - b] + gap;
        }
        Option options[2];
        int count = 0;
        for (int bit = 0; bit < 2; ++bit) {
            if (forced >= 0 && bit != forced) continue;
            uint8_t direction = h.direction;
            const uint16_t size = bit ? kOneSize : kZeroSize;
            Dot* dot = dot_place_aside(size, kGap, parent.dot, &direction, &Reading::near, this);
            if (!dot) continue;  // the layout corners itself here: not this bit
            double px, py;
            h.fit.map(dot->x, dot->y, px, py);
            taken_.clear();
            const Evidence all = look(px, py, size, scale);
            // Fragments of a dot lie in its disc, but so may a speck beside a dot: the mark
            // nearest the prediction alone is weighed too, and the better reading taken.
            auto cost_of = [&](const Evidence& e) {
                const double ds = (e.log_count - expect[bit]) / 0.3;
                const double dp = e.error / sigma;
                return std::min(dp * dp + ds * ds, 3 * kMissCost);
            };
            Evidence e = all;
            double cost = e.found ? cost_of(e) : kMissCost;
            if (all.count > 1) {
                uint32_t nearest = taken_[all.first];
                for (uint32_t k = 1; k < all.count; ++k) {
                    const Mark& m = marks_[taken_[all.first + k]];
                    const Mark& best = marks_[nearest];
                    if (std::hypot(m.x - px, m.y - py) < std::hypot(best.x - px, best.y - py))
                        nearest = taken_[all.first + k];
                }
                Evidence one;
                const Mark& m = marks_[nearest];
                one.found = true;
                one.x = m.x, one.y = m.y;
                one.log_count = std::log(double(m.count));
                one.error = std::hypot(m.x - px, m.y - py);
                one.first = uint32_t(taken_.size());
                one.count = 1;
                taken_.push_back(nearest);
                if (cost_of(one) < cost) e = one, cost = cost_of(one);
            }
            add_node(dot, h.node, uint8_t(bit), float(px), float(py));
            Node& n = nodes_.back();
            Hypothesis child = h;
            child.node = int32_t(nodes_.size() - 1);
            child.direction = direction;
            if (e.found) {
                n.matched = true;
                n.trusted = e.error / sigma < 2.5;
                n.ox = float(e.x), n.oy = float(e.y);
                n.log_count = float(e.log_count);
                n.members = uint32_t(members_.size());
                for (uint32_t k = 0; k < e.count; ++k) add_member(n, taken_[e.first + k]);
            }
            child.misses = child.misses * 0.8 + (e.found ? 0 : 1);
            options[count++] = {child, cost};
            // A clean small mark where a 0 belongs, far too small for a 1, settles the bit
            // without laying out the 1 (half the placements of a reading are saved so). Below
            // a pixel a unit sizes say too little: both are laid out.
            if (bit == 0 && forced < 0 && scale >= 1 && e.found && cost < 2) {
                const double ds1 = (e.log_count - expect[1]) / 0.3;
                if (ds1 * ds1 > 2 * kDecisive) break;
            }
        }
        if (!count) return;
        if (count == 2 && std::abs(options[0].cost - options[1].cost) > (scale < 1 ? 2 * kDecisive : kDecisive)) {
            if (options[0].cost > options[1].cost) options[0] = options[1];
            count = 1;
        }
        for (int i = 0; i < count; ++i) {
            Hypothesis& c = options[i].h;
            c.cost += options[i].cost;
            learn(c, count == 1);
            read_bit(c, uint8_t(nodes_[size_t(c.node)].bit));
            out.push_back(c);
        }
    }

    // Follows the dot just taken: the local correction, the sizes, now and then a new fit.
    void learn(Hypothesis& h, bool decisive) {
        const Node& n = nodes_[size_t(h.node)];
        if (!n.matched) return;
        if (n.trusted) {
            h.fit.rx += 0.3 * (n.ox - n.px);
            h.fit.ry += 0.3 * (n.oy - n.py);
        }
        if (decisive && n.trusted) {
            double& size = n.bit ? h.one : h.zero;
            double log_count = 0, total = 0;
            for (uint32_t k = 0; k < n.member_count; ++k)
                total += marks_[members_[n.members + k]].count;
            log_count = std::log(total);
            size += 0.1 * (log_count - size);
        }
        if (++h.since_fit >= 16) {
            h.since_fit = 0;
            refit(h);
        }
    }

    // A least-squares affine map over the last trusted dots of this hypothesis (an arc of the
    // chain around the place being read), then the correction of its last few dots.
    void refit(Hypothesis& h) {
        constexpr int kWindow = 160;
        double s[3][3] = {}, bx[3] = {}, by[3] = {};
        int used = 0;
        std::vector<int32_t> recent;
        for (int32_t i = h.node; i >= 0 && used < kWindow; i = nodes_[size_t(i)].parent) {
            const Node& n = nodes_[size_t(i)];
            if (!n.trusted) continue;
            const double v[3] = {double(n.dot->x), double(n.dot->y), 1};
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) s[r][c] += v[r] * v[c];
                bx[r] += v[r] * n.ox;
                by[r] += v[r] * n.oy;
            }
            if (recent.size() < 6) recent.push_back(i);
            ++used;
        }
        if (used < 12) return;
        double fx[3], fy[3];
        if (!solve3(s, bx, fx) || !solve3(s, by, fy)) return;
        Fit f;
        f.a = fx[0], f.b = fx[1], f.tx = fx[2];
        f.c = fy[0], f.d = fy[1], f.ty = fy[2];
        // A fit that turns the picture over or changes its scale much is a wrong one.
        const double old_scale = h.fit.scale();
        if ((f.a * f.d - f.b * f.c) * (h.fit.a * h.fit.d - h.fit.b * h.fit.c) <= 0 ||
            std::abs(f.scale() / old_scale - 1) > 0.1)
            return;
        for (int32_t i : recent) {
            const Node& n = nodes_[size_t(i)];
            double x, y;
            f.map(n.dot->x, n.dot->y, x, y);
            f.rx += (n.ox - x) / double(recent.size());
            f.ry += (n.oy - y) / double(recent.size());
        }
        h.fit = f;
    }

    static bool solve3(const double m[3][3], const double b[3], double x[3]) {
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        if (std::abs(det) < 1e-9) return false;
        for (int k = 0; k < 3; ++k) {
            double a[3][3];
            std::memcpy(a, m, sizeof a);
            for (int r = 0; r < 3; ++r) a[r][k] = b[r];
            x[k] = (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                    a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                    a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0])) /
                   det;
        }
        return true;
    }

    void read_bit(Hypothesis& h, uint8_t bit) {
        const uint32_t i = h.bits++;
        if (bit) h.byte = uint8_t(h.byte | 1u << (i % 8));
        else h.byte = uint8_t(h.byte & ~(1u << (i % 8)));
        if (i % 8 != 7) return;
        if (i / 8 < 4) h.header[i / 8] = h.byte;
        if (i / 8 == 3) {
            const uint32_t length = h.header[2] | uint32_t(h.header[3]) << 8;
            h.total = 8 * (4 + length);
            // A length the picture cannot hold is no payload: every bit needs a mark, and a
            // body holds at least a name, its end and one data byte.
            if (length < 3 || h.total > 2 * marks_.size() + 64) h.misses = 1e9;
        }
    }

    // The hypotheses share every dot up to their common ancestor: those join the cell index.
    // When they differ over more than kDiverge dots, only the best one's line goes on.
    void commit(std::vector<Hypothesis>& beam) {
        std::vector<int32_t> heads;
        for (const Hypothesis& h : beam) heads.push_back(h.node);
        uint32_t depth = 0;
        for (;;) {
            std::sort(heads.begin(), heads.end());
            heads.erase(std::unique(heads.begin(), heads.end()), heads.end());
            if (heads.size() == 1 || heads[0] <= tip_) break;
            if (++depth > kDiverge) {
                // Keep the best's line: those that share its ancestor at this depth.
                int32_t keep = beam.front().node;
                for (uint32_t k = 0; k < kDiverge; ++k) keep = nodes_[size_t(keep)].parent;
                std::vector<Hypothesis> kept;
                for (const Hypothesis& h : beam) {
                    int32_t a = h.node;
                    for (uint32_t k = 0; k < kDiverge; ++k) a = nodes_[size_t(a)].parent;
                    if (a == keep) kept.push_back(h);
                }
                beam.swap(kept);
                commit(beam);
                return;
            }
            for (int32_t& n : heads) n = nodes_[size_t(n)].parent;
        }
        const int32_t common = heads.size() == 1 ? heads[0] : tip_;
        std::vector<int32_t> add;
        for (int32_t i = common; i != tip_ && i > tip_; i = nodes_[size_t(i)].parent)
            add.push_back(i);
        for (auto it = add.rbegin(); it != add.rend(); ++it) index_->add(nodes_[size_t(*it)].dot, *it);
        if (common > tip_) tip_ = common;
    }

    std::vector<uint8_t> bytes_of(int32_t node, uint32_t bits) const {
        std::vector<uint8_t> bytes(bits / 8, 0);
        uint32_t i = bits;
        for (int32_t k = node; k >= 0 && i > 0; k = nodes_[size_t(k)].parent) {
            const Node& n = nodes_[size_t(k)];
            if (n.bit > 1) break;
            --i;
            if (n.bit) bytes[i / 8] = uint8_t(bytes[i / 8] | 1u << (i % 8));
        }
        return bytes;
    }

    const std::vector<Mark>& marks_;
    const MarkGrid& grid_;
    std::vector<Dot*> owned_;  // every dot placed, across trials
    std::vector<Node> nodes_;  // the current trial's tree
    std::vector<uint32_t> members_;
    std::vector<uint32_t> taken_;
    std::vector<DotCentre> centres_;  // the older dots near near_of_, within near_reach_
    const Dot* near_of_ = nullptr;
    int32_t near_reach_ = 0;
    size_t near_count_ = 0;
    std::unique_ptr<SharedIndex> index_;
    int32_t tip_ = 0;  // the newest dot every hypothesis shares
};

// Start dot candidates: the largest round marks; marker candidates: marks at about the
// marker's distance and of about its size.
std::vector<Setup> find_setups(const std::vector<Mark>& marks, const MarkGrid& grid,
                               Reading& reading) {
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < marks.size(); ++i)
        if (marks[i].round && marks[i].count >= 8) order.push_back(i);
    std::partial_sort(order.begin(), order.begin() + std::min<size_t>(order.size(), 6), order.end(),
                      [&](uint32_t a, uint32_t b) { return marks[a].count > marks[b].count; });
    order.resize(std::min<size_t>(order.size(), 6));
    std::vector<Setup> setups;
    for (uint32_t s : order) {
        const Mark& start = marks[s];
        std::vector<std::pair<double, uint32_t>> near;
        grid.near(start.x, start.y, start.radius * 4.2, [&](uint32_t m) {
            const Mark& c = marks[m];
            const double d = std::hypot(c.x - start.x, c.y - start.y);
            if (m == s || d < start.radius * 1.6) return;
            if (c.count * 20 < start.count || c.count * 10 > start.count * 8) return;
            near.push_back({d, m});
        });
        std::sort(near.begin(), near.end());
        near.resize(std::min<size_t>(near.size(), 4));
        for (const auto& [d, m] : near)
            for (int hand : {1, -1}) {
                Setup setup{s, m, hand, 0};
                setup.cost = reading.trial(setup);
                if (setup.cost < 1e8) setups.push_back(setup);
            }
    }
    std::sort(setups.begin(), setups.end(),
              [](const Setup& a, const Setup& b) { return a.cost < b.cost; });
    return setups;
}

// The literal threshold: halfway between the mean and the darkest grey.
uint32_t literal_threshold(const GrayImage* g) {
    const size_t n = size_t(g->width) * g->height;
    uint64_t sum = 0;
    uint32_t low = 255;
    for (size_t i = 0; i < n; ++i) {
        sum += g->pixels[i];
        low = std::min<uint32_t>(low, g->pixels[i]);
    }
    return (uint32_t(sum / n) + low) / 2;
}

bool read_marks(const std::vector<Mark>& marks, std::vector<uint8_t>& bytes,
                DotReport& report, CarefulTrace* trace) {
    report.marks = uint32_t(marks.size());
    if (trace) {
        trace->marks.clear();
        for (const Mark& m : marks) trace->marks.push_back({float(m.x), float(m.y), m.count, false});
    }
    if (marks.empty()) {
        report.outcome = DOT_FAIL_MARKS;
        return false;
    }
    const MarkGrid grid(marks, 16);
    Reading reading(marks, grid);
    const std::vector<Setup> setups = find_setups(marks, grid, reading);
    if (setups.empty()) {
        report.outcome = DOT_FAIL_START;
        return false;
    }
    // The best few beginnings, best first; the first sound payload wins, else the one that
    // went furthest is reported.
    Outcome o;
    for (size_t k = 0; k < std::min<size_t>(setups.size(), 3); ++k) {
        Outcome next = reading.run(setups[k]);
        if (k == 0 || next.sound || next.path.size() > o.path.size()) o = std::move(next);
        if (o.sound) break;
    }
    report.dots = uint32_t(o.path.size());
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
    if (trace) {
        trace->marks.clear();
        for (size_t m = 0; m < marks.size(); ++m)
            trace->marks.push_back({float(marks[m].x), float(marks[m].y), marks[m].count, used[m] != 0});
        trace->path = o.path;
        trace->scale = float(scale);
        trace->lost = o.lost;
        trace->lost_x = o.lost_x, trace->lost_y = o.lost_y;
    }
    if (o.sound) bytes = std::move(o.bytes);
    return o.sound;
}
}  // namespace

bool payload_sound(const uint8_t* bytes, size_t count) noexcept {
    if (!bytes || count < 4 || bytes[0] != kMarkerByte) return false;
    const size_t length = bytes[2] | size_t(bytes[3]) << 8;
    if (count < 4 + length) return false;
    const uint8_t* body = bytes + 4;
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(body, 0, length));
    if (!end || end == body || size_t(end - body) + 1 >= length) return false;
    return payload_sum(body, uint16_t(length), payload_sum(bytes + 2, 2, 0)) == bytes[1];
}

bool careful_read(const GrayImage* grey, std::vector<uint8_t>& bytes, DotReport& report,
                  CarefulTrace* trace) noexcept {
    report.fail_x = report.fail_y = -1;
    if (!grey) return false;
    try {
        const std::vector<Mark> marks = label_marks(grey, literal_threshold(grey));
        return read_marks(marks, bytes, report, trace);
    } catch (...) {
        return false;  // no memory: no careful reading
    }
}

uint32_t careful_after_literal(const GrayImage* grey, FILE* stream, long start, uint32_t count,
                               DotReport& report) noexcept {
    try {
        std::vector<uint8_t> literal(count);
        // Read back what the literal reading wrote; a stream that cannot be read back or
        // placed gets no careful reading.
        if (start < 0 || std::fseek(stream, start, SEEK_SET) != 0 ||
            std::fread(literal.data(), 1, count, stream) != count) {
            std::fseek(stream, 0, SEEK_END);
            return count;
        }
        std::fseek(stream, start + long(count), SEEK_SET);
        if (payload_sound(literal.data(), literal.size())) {
            report.outcome = DOT_READ_LITERAL;
            return count;
        }
        std::vector<uint8_t> bytes;
        if (!careful_read(grey, bytes, report, nullptr) || bytes.empty()) return count;
        if (std::fseek(stream, start, SEEK_SET) != 0) return count;
        for (uint8_t b : bytes) std::fputc(b, stream);  // a failed write still counts, as above
        return uint32_t(bytes.size());
    } catch (...) {
        return count;
    }
}
