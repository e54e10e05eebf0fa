// The beam search of the careful reader: from a setup, the chain is laid out again dot by dot
// with the writer's placement rule; each next dot is looked for where the fit of layout units
// to pixels puts it, for a 0 and for a 1, and a few hypotheses go on where both bits are
// weakly supported. A hypothesis that reaches its payload's end is checked by its checksum.
//
//   Reading::run    the beam from a setup to a sound payload or to where the chain is lost
//   step            every hypothesis one dot further; the best few kept (commit)
//   expand          one hypothesis: expected_sizes, try_bit for each bit (weigh, look),
//                   learn (the local correction, the sizes, refit), read_bit
#include "beam.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "layout_internal.h"
#include "payload_internal.h"
#include "tuning.h"

namespace careful {
namespace {
constexpr uint8_t kMarkerByte = kPayloadMarker;

// Dots laid out by the reading; they form a tree (the hypotheses share their older dots), each
// dot linked to its parent's.
struct Node {
    Dot dot;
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

// The reading's nodes in blocks that never move: a node's dot is what its children link to.
// Cleared for each trial, the blocks kept.
class NodeStore {
   public:
    Node& operator[](size_t i) { return blocks_[i >> kShift][i & (kBlock - 1)]; }
    const Node& operator[](size_t i) const { return blocks_[i >> kShift][i & (kBlock - 1)]; }
    size_t size() const { return size_; }
    Node& back() { return (*this)[size_ - 1]; }
    void clear() { size_ = 0; }
    void push_back(const Node& n) {
        if (size_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique<Node[]>(kBlock));
        (*this)[size_] = n;
        ++size_;
    }

   private:
    static constexpr size_t kShift = 13, kBlock = size_t(1) << kShift;
    std::vector<std::unique_ptr<Node[]>> blocks_;
    size_t size_ = 0;
};

// Older dots of every hypothesis: those all of them share sit in cells of 32 units (as in the
// layout), the few placed since they parted are asked one by one. An entry keeps what the
// searches ask of its node, so they read one small record instead of the node.
class SharedIndex {
   public:
    // Cells of 32 units, as the layout's, that wrap round every 256 each way as the layout's do
    // (a chain spans at most about 20,000 units): a cell may hold dots from far away, which
    // the searches pass over by their own cell. 256 KiB of heads instead of the whole plane's
    // 16 MiB, whose pages a reading would fault in.
    static constexpr int kShift = 5;
    static constexpr size_t kSide = 256;
    SharedIndex() : heads_(kSide * kSide, 0) {}
    // Empty again: only the cells in use are cleared, a reading tries several starts.
    struct Entry {
        int16_t x, y;
        uint32_t next;
        float log_count;
        uint8_t bit;
        bool trusted;
    };
    void clear() {
        for (const Entry& e : entries_) heads_[slot(cell(e.x), cell(e.y))] = 0;
        entries_.clear();
    }
    void add(const Node& n) {
        uint32_t& head = heads_[slot(cell(n.dot.x), cell(n.dot.y))];
        entries_.push_back({n.dot.x, n.dot.y, head, n.log_count, n.bit, n.trusted});
        head = uint32_t(entries_.size());
    }
    // Calls f(entry) for every dot within about radius units of (x, y) (whole cells).
    template <class F>
    void near(int32_t x, int32_t y, int32_t radius, F f) const {
        each(x, y, radius, f);
    }
    // Appends the centres of the dots other than p within reach of p (whole cells). No other
    // dot of p's chain shares p's centre: each keeps clear of every older one.
    void centres(const Dot* p, int32_t reach, std::vector<DotCentre>& out) const {
        each(p->x, p->y, reach, [&](const Entry& entry) {
            if (entry.x != p->x || entry.y != p->y) out.push_back({entry.x, entry.y});
        });
    }

   private:
    static size_t cell(int32_t c) { return size_t(c + 32768) >> kShift; }
    static size_t slot(size_t gx, size_t gy) { return (gy % kSide) * kSide + gx % kSide; }
    // Every entry in the whole cells within radius of (x, y), newest first in each cell.
    template <class F>
    void each(int32_t x, int32_t y, int32_t radius, F f) const {
        const size_t x0 = cell(std::max(x - radius, -32768)), x1 = cell(std::min(x + radius, 32767));
        const size_t y0 = cell(std::max(y - radius, -32768)), y1 = cell(std::min(y + radius, 32767));
        for (size_t gy = y0; gy <= y1; ++gy)
            for (size_t gx = x0; gx <= x1; ++gx)
                for (uint32_t e = heads_[slot(gx, gy)]; e; e = entries_[e - 1].next) {
                    const Entry& entry = entries_[e - 1];
                    if (cell(entry.x) == gx && cell(entry.y) == gy) f(entry);
                }
    }
    std::vector<uint32_t> heads_;
    std::vector<Entry> entries_;
};

}  // namespace

class Beam::Reading {
   public:
    Reading(const std::vector<Mark>& marks, const MarkGrid& grid) : marks_(marks), grid_(grid) {}
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    // Reads the first byte (the marker byte, whose bits are known) from a setup; its cost, or
    // a large one when the layout cannot be followed.
    double trial(const Setup& s, uint32_t* found) {
        if (found) *found = 0;
        std::vector<Hypothesis> beam;
        if (!begin(s, beam)) return kNoTrial;
        for (int i = 0; i < 8 && !beam.empty(); ++i) step(beam, nullptr);
        if (beam.empty()) return kNoTrial;
        // The bits are known, so the beam is one line: its dots after the marker.
        if (found)
            for (int32_t i = beam.front().node; i > 1; i = nodes_[size_t(i)].parent)
                *found += nodes_[size_t(i)].trusted;
        return beam.front().cost;
    }

    Outcome run(const Setup& s, PayloadJudge& judge) {
        Outcome out;
        std::vector<Hypothesis> beam;
        if (!begin(s, beam)) return out;
        int32_t last_best = beam.front().node;
        // Each payload checked is a further 1 in 256 chance that a wrong one passes its
        // checksum: only the best few that reach their end are asked, close to the best. The
        // file's digest lets no wrong one pass: then every one is asked.
        const bool strong = judge.strong();
        const uint32_t checks = strong ? UINT32_MAX : kChecks;
        uint32_t asked = 0;
        double best_end = 1e300;
        while (!beam.empty() && !out.sound && asked < checks) {
            std::vector<Hypothesis> finished;
            last_best = beam.front().node;
            step(beam, &finished);
            for (const Hypothesis& h : finished) {  // best first
                best_end = std::min(best_end, h.cost);
                if (asked == checks || (!strong && h.cost > best_end + kDecisive)) break;
                ++asked;
                out.checked = true;
                std::vector<uint8_t> bytes = bytes_of(h.node, h.total);
                out.best_node = h.node;
                if (judge.accepts(bytes.data(), bytes.size())) {
                    out.sound = true;
                    out.bytes = std::move(bytes);
                    break;
                }
            }
            // A hypothesis still going that already costs more than the best end cannot win.
            while (!strong && !beam.empty() && beam.back().cost > best_end + kDecisive)
                beam.pop_back();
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

    bool begin(const Setup& s, std::vector<Hypothesis>& beam) {
        nodes_.clear();  // a new tree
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
        Dot placed;
        if (!dot_place_aside(kStartSize, kGap, nullptr, &direction, nullptr, nullptr, &placed))
            return false;
        add_node(placed, -1, 2, float(start.x), float(start.y));
        Node& n0 = nodes_.back();
        n0.matched = n0.trusted = true, n0.ox = float(start.x), n0.oy = float(start.y);
        add_member(n0, s.start);
        index_->add(n0);
        tip_ = 0;
        if (!dot_place_aside(kMarkerSize, kGap, &n0.dot, &direction, &Reading::near, this,
                             &placed))
            return false;
        add_node(placed, 0, 2, float(marker.x), float(marker.y));
        Node& n1 = nodes_.back();
        n1.matched = n1.trusted = true, n1.ox = float(marker.x), n1.oy = float(marker.y);
        add_member(n1, s.marker);
        index_->add(n1);
        tip_ = 1;
        h.node = 1;
        h.direction = direction;
        beam.assign(1, h);
        return true;
    }

    // The older dots of a hypothesis's chain near its newest dot, for its next placement. They
    // are gathered for the larger of the two candidates, so both candidates share them; nodes
    // never move within a trial, so the newest dot's address names its chain.
    static bool near(void* context, const Dot* newest, int32_t reach, const DotCentre** centres,
                     size_t* count) {
        auto* self = static_cast<Reading*>(context);
        std::vector<DotCentre>& out = self->centres_;
        if (newest != self->near_of_ || reach > self->near_reach_) {
            reach = std::max(reach, 2 * (newest->size + kOneSize + kGap) + kGap + 1);
            try {
                self->near_of_ = nullptr;
                out.clear();
                const Dot* tip = &self->nodes_[size_t(self->tip_)].dot;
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

    void add_node(const Dot& dot, int32_t parent, uint8_t bit, float px, float py) {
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
        const double radius = size * scale * kLookWiden + kLookGrain;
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
        // The step's lists are the reading's own, reused dot after dot.
        std::vector<Hypothesis>& next = next_;
        next.clear();
        for (const Hypothesis& h : beam) expand(h, next);
        std::sort(next.begin(), next.end(),
                  [](const Hypothesis& a, const Hypothesis& b) { return a.cost < b.cost; });
        std::vector<Hypothesis>& kept = kept_;
        kept.clear();
        const double prune =
            next.empty() || next.front().fit.scale() >= kFineScale ? kPrune : kPruneCoarse;
        for (Hypothesis& h : next) {
            if (kept.size() == kBeam || h.cost > next.front().cost + prune) break;
            if (h.misses > kLost) continue;  // seven or so dots in a row not found: lost
            if (finishes(h)) {
                if (finished) finished->push_back(h);
                continue;
            }
            kept.push_back(h);
        }
        beam.swap(kept);
        if (!beam.empty()) commit(beam);
    }

    // Whether a hypothesis has read every bit its payload's length asks for.
    static bool finishes(const Hypothesis& h) { return h.total && h.bits == h.total; }

    // One more dot for hypothesis h: what a 0 and a 1 look like here, each bit's dot laid out
    // and looked for, the clearly better bit taken alone, and the children learnt from.
    void expand(const Hypothesis& h, std::vector<Hypothesis>& out) {
        Node& parent = nodes_[size_t(h.node)];
        double expect[2];
        expected_sizes(h, parent, expect);
        // The first byte is the marker byte: its bits are known.
        const int forced = h.bits < 8 ? (kMarkerByte >> h.bits) & 1 : -1;
        const double scale = h.fit.scale();
        Option options[2];
        int count = 0;
        for (int bit = 0; bit < 2; ++bit) {
            if (forced >= 0 && bit != forced) continue;
            if (!try_bit(h, parent, uint8_t(bit), expect[bit], options[count])) continue;
            ++count;
            // A clean small mark where a 0 belongs, far too small for a 1, settles the bit
            // without laying out the 1 (half the placements of a reading are saved so). Below
            // a pixel a unit sizes say too little: both are laid out.
            if (bit == 0 && forced < 0 && scale >= 1 && options[0].found &&
                options[0].cost < kCleanZero) {
                const double ds1 = (options[0].log_count - expect[1]) / kSizeSpread;
                if (ds1 * ds1 > 2 * kDecisive) break;
            }
        }
        if (!count) return;
        if (count == 2 &&
            std::abs(options[0].cost - options[1].cost) > (scale < 1 ? 2 * kDecisive : kDecisive)) {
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

    // A bit's child of a hypothesis, with what its dot cost.
    struct Option {
        Hypothesis h;
        double cost;
        bool found;        // marks were found where the dot belongs
        double log_count;  // of their pixels
    };

    // The expected log pixel counts of a 0 and a 1 next to parent. Dot sizes drift over a page
    // (light, toner, blur): the dots already read around this place, one turn of the chain
    // further in, say best what a 0 and a 1 look like here.
    void expected_sizes(const Hypothesis& h, const Node& parent, double (&expect)[2]) const {
        double local[2] = {0, 0};
        int near[2] = {0, 0};
        index_->near(parent.dot.x, parent.dot.y, kLocalReach, [&](const SharedIndex::Entry& m) {
            if (m.bit > 1 || !m.trusted) return;
            local[m.bit] += m.log_count;
            ++near[m.bit];
        });
        expect[0] = h.zero, expect[1] = h.one;
        for (int b = 0; b < 2; ++b) {
            const double gap = b ? h.one - h.zero : h.zero - h.one;
            if (near[b] >= 2) expect[b] = local[b] / near[b];
            else if (near[1 - b] >= 2) expect[b] = local[1 - b] / near[1 - b] + gap;
        }
    }

    // Lays out bit's dot after parent, looks for it where the fit puts it and adds its node;
    // false when the layout corners itself here (then it is not this bit).
    bool try_bit(const Hypothesis& h, Node& parent, uint8_t bit, double expect,
                 Option& option) {
        const double scale = h.fit.scale();
        const double sigma = kSigmaPerUnit * scale + kSigmaGrain;
        uint8_t direction = h.direction;
        const uint16_t size = bit ? kOneSize : kZeroSize;
        // Laid out by the writer's own placement rule, into the reading's node store; the
        // rule's tables of directions and arcs are shared with the writer.
        Dot dot;
        if (!dot_place_aside(size, kGap, &parent.dot, &direction, &Reading::near, this, &dot))
            return false;
        double px, py;
        h.fit.map(dot.x, dot.y, px, py);
        taken_.clear();
        double cost = 0;
        const Evidence e = weigh(px, py, size, scale, sigma, expect, cost);
        add_node(dot, h.node, bit, float(px), float(py));
        Node& n = nodes_.back();
        Hypothesis child = h;
        child.node = int32_t(nodes_.size() - 1);
        child.direction = direction;
        if (e.found) {
            n.matched = true;
            n.trusted = e.error / sigma < kTrusted;
            n.ox = float(e.x), n.oy = float(e.y);
            n.log_count = float(e.log_count);
            n.members = uint32_t(members_.size());
            for (uint32_t k = 0; k < e.count; ++k) add_member(n, taken_[e.first + k]);
        }
        child.misses = child.misses * kMissDecay + (e.found ? 0 : 1);
        option = {child, cost, e.found, e.log_count};
        return true;
    }

    // What the marks around (px, py) say of a dot of size there, and its cost in cost.
    // Fragments of a dot lie in its disc, but so may a speck beside a dot: the mark nearest the
    // prediction alone is weighed too, and the better reading taken.
    Evidence weigh(double px, double py, uint16_t size, double scale, double sigma,
                   double expect, double& cost) {
        auto cost_of = [&](const Evidence& e) {
            const double ds = (e.log_count - expect) / kSizeSpread;
            const double dp = e.error / sigma;
            return std::min(dp * dp + ds * ds, 3 * kMissCost);
        };
        const Evidence all = look(px, py, size, scale);
        Evidence e = all;
        cost = e.found ? cost_of(e) : kMissCost;
        if (all.count <= 1) return e;
        uint32_t nearest = taken_[all.first];
        auto squared = [&](const Mark& m) { return (m.x - px) * (m.x - px) + (m.y - py) * (m.y - py); };
        double nearest_squared = squared(marks_[nearest]);
        for (uint32_t k = 1; k < all.count; ++k) {
            const double d2 = squared(marks_[taken_[all.first + k]]);
            if (d2 < nearest_squared) nearest = taken_[all.first + k], nearest_squared = d2;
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
        return e;
    }

    // Follows the dot just taken: the local correction, the sizes, now and then a new fit.
    void learn(Hypothesis& h, bool decisive) {
        const Node& n = nodes_[size_t(h.node)];
        if (!n.matched) return;
        if (n.trusted) {
            h.fit.rx += kFollowPlace * (n.ox - n.px);
            h.fit.ry += kFollowPlace * (n.oy - n.py);
        }
        if (decisive && n.trusted) {
            double& size = n.bit ? h.one : h.zero;
            double log_count = 0, total = 0;
            for (uint32_t k = 0; k < n.member_count; ++k)
                total += marks_[members_[n.members + k]].count;
            log_count = std::log(total);
            size += kFollowSize * (log_count - size);
        }
        if (++h.since_fit >= kRefitEvery) {
            h.since_fit = 0;
            refit(h);
        }
    }

    // A least-squares affine map over the last trusted dots of this hypothesis (an arc of the
    // chain around the place being read), then the correction of its last few dots.
    void refit(Hypothesis& h) {
        double s[3][3] = {}, bx[3] = {}, by[3] = {};
        int used = 0;
        int32_t recent[kFitRecent];
        size_t recents = 0;
        for (int32_t i = h.node; i >= 0 && used < kFitWindow; i = nodes_[size_t(i)].parent) {
            const Node& n = nodes_[size_t(i)];
            if (!n.trusted) continue;
            const double v[3] = {double(n.dot.x), double(n.dot.y), 1};
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c) s[r][c] += v[r] * v[c];
                bx[r] += v[r] * n.ox;
                by[r] += v[r] * n.oy;
            }
            if (recents < kFitRecent) recent[recents++] = i;
            ++used;
        }
        if (used < kFitLeast) return;
        double fx[3], fy[3];
        if (!solve3(s, bx, fx) || !solve3(s, by, fy)) return;
        Fit f;
        f.a = fx[0], f.b = fx[1], f.tx = fx[2];
        f.c = fy[0], f.d = fy[1], f.ty = fy[2];
        // A fit that turns the picture over or changes its scale much is a wrong one.
        const double old_scale = h.fit.scale();
        if ((f.a * f.d - f.b * f.c) * (h.fit.a * h.fit.d - h.fit.b * h.fit.c) <= 0 ||
            std::abs(f.scale() / old_scale - 1) > kFitScaleChange)
            return;
        for (size_t k = 0; k < recents; ++k) {
            const int32_t i = recent[k];
            const Node& n = nodes_[size_t(i)];
            double x, y;
            f.map(n.dot.x, n.dot.y, x, y);
            f.rx += (n.ox - x) / double(recents);
            f.ry += (n.oy - y) / double(recents);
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
        std::vector<int32_t>& heads = heads_;
        heads.clear();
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
        std::vector<int32_t>& add = heads_;
        add.clear();
        for (int32_t i = common; i != tip_ && i > tip_; i = nodes_[size_t(i)].parent)
            add.push_back(i);
        for (auto it = add.rbegin(); it != add.rend(); ++it) index_->add(nodes_[size_t(*it)]);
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
    NodeStore nodes_;  // the current trial's tree
    std::vector<uint32_t> members_;
    std::vector<uint32_t> taken_;
    std::vector<DotCentre> centres_;  // the older dots near near_of_, within near_reach_
    std::vector<Hypothesis> next_, kept_;  // step's lists
    std::vector<int32_t> heads_;           // commit's
    const Dot* near_of_ = nullptr;
    int32_t near_reach_ = 0;
    size_t near_count_ = 0;
    std::unique_ptr<SharedIndex> index_;
    int32_t tip_ = 0;  // the newest dot every hypothesis shares
};


Beam::Beam(const std::vector<Mark>& marks, const MarkGrid& grid)
    : reading_(std::make_unique<Reading>(marks, grid)) {}
Beam::~Beam() = default;
double Beam::trial(const Setup& setup, uint32_t* found) {
    return reading_->trial(setup, found);
}
Outcome Beam::run(const Setup& setup, PayloadJudge& judge) {
    return reading_->run(setup, judge);
}

}  // namespace careful
