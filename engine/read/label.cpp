// Labelling by runs: the blobs, counts, reference points and ring order of the pixel-by-pixel
// rules (a one-pixel blob per marked pixel, merged into its left and then its upper
// neighbour's blob), found run by run without a record per pixel.
//
// Along a run the rules reduce to this: the run's first pixel makes a new blob, linked in just
// before the current one, unless its upper neighbour is marked (then the new blob goes
// straight into that neighbour's and the ring is as before); every later pixel goes into its
// left neighbour's blob at once (no net change either); and wherever the run touches a run of
// the row above, the blob that holds the run so far goes into that run's blob, unless they are
// one already. The current blob after a run is the one that holds it. So only runs need
// records: a union-find forest over them, each set's root naming the surviving blob record.
#include "label_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "platform.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
constexpr uint32_t kNone = UINT32_MAX;

// Which pixels are marked, 16 at a time as a bit mask (bit i for pixel i) and one at a time.
// Comparing in vector lanes and finding run ends by counting bits spares a branch per pixel:
// labelling the 3950 x 3950 picture of a 3000-byte payload took 17 ms pixel by pixel, 12 ms so.
struct Masked {
    uint8_t mask;
    bool operator()(uint8_t v) const { return (v & mask) != 0; }
#ifdef __SSE2__
    uint32_t lanes(const uint8_t* p) const {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i clear = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(mask))),
                                             _mm_setzero_si128());
        return uint32_t(~_mm_movemask_epi8(clear)) & 0xFFFFu;
    }
#endif
};
struct Darker {
    uint32_t threshold;
    bool operator()(uint8_t v) const { return v < threshold; }
#ifdef __SSE2__
    uint32_t lanes(const uint8_t* p) const {
        if (threshold == 0) return 0;
        if (threshold > 255) return 0xFFFFu;
        // v < t exactly when min(v, t - 1) is v.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i below = _mm_set1_epi8(char(threshold - 1));
        return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, below), v)));
    }
#endif
};

// The marked pixels among the n <= 64 from p, as bits.
template <class Marked>
uint64_t block_bits(const uint8_t* p, size_t n, const Marked& marked) {
#ifdef __SSE2__
    if (n == 64)
        return uint64_t(marked.lanes(p)) | uint64_t(marked.lanes(p + 16)) << 16 |
               uint64_t(marked.lanes(p + 32)) << 32 | uint64_t(marked.lanes(p + 48)) << 48;
#endif
    uint64_t bits = 0;
    for (size_t i = 0; i < n; ++i) bits |= uint64_t(marked(p[i])) << i;
    return bits;
}

template <class Marked>
void row_runs(const uint8_t* px, size_t width, uint16_t y, const Marked& marked,
              std::vector<LabelRun>& runs) {
    bool open = false;
    size_t start = 0;
    for (size_t base = 0; base < width; base += 64) {
        const size_t n = std::min<size_t>(64, width - base);
        const uint64_t bits = block_bits(px + base, n, marked);
        // Columns past the row's end read as unmarked, so a run ends there.
        const uint64_t ends = n == 64 ? ~bits : ~bits & ~(~uint64_t(0) << n);
        unsigned i = 0;
        while (i < 64) {
            const uint64_t rest = (open ? ends : bits) >> i;
            if (!rest) break;
            i += unsigned(std::countr_zero(rest));
            if (open)
                runs.push_back({y, uint16_t(start), uint16_t(base + i - 1)});
            else
                start = base + i;
            open = !open;
        }
    }
    if (open) runs.push_back({y, uint16_t(start), uint16_t(width - 1)});
}

// The ring of blob records, as indices; a record is the blob of the pixel that made it.
struct Record {
    int16_t x, y;
    uint32_t prev, next;
};

// First stage: the runs of every row joined into sets as the merge rules join their pixels;
// the ring of surviving records and the record of each run's set.
struct Forest {
    std::vector<LabelRun> runs;      // in scan order
    std::vector<uint32_t> parent;    // per run
    std::vector<uint32_t> record_of; // per run, meaningful at the roots
    std::vector<Record> records;
    uint32_t current = kNone;        // the record of the newest run's set

    uint32_t find(uint32_t e) {
        while (parent[e] != e) e = parent[e] = parent[parent[e]];
        return e;
    }
    uint32_t new_record(int16_t x, int16_t y) {
        const uint32_t r = uint32_t(records.size());
        if (current == kNone) {
            records.push_back({x, y, r, r});
        } else {
            // Just before the current blob, as blob_new links it.
            const uint32_t before = records[current].prev;
            records.push_back({x, y, before, current});
            records[before].next = r;
            records[current].prev = r;
        }
        return r;
    }
    void unlink(uint32_t r) {
        records[records[r].prev].next = records[r].next;
        records[records[r].next].prev = records[r].prev;
    }

    // Joins the runs [begin, end) of row y with those of the row above, [above, begin).
    void join_row(size_t above, size_t begin, size_t end) {
        parent.resize(end);
        record_of.resize(end);
        size_t j = above;
        for (size_t r = begin; r < end; ++r) {
            const LabelRun run = runs[r];
            while (j < begin && runs[j].x1 < run.x0) ++j;
            uint32_t held;  // root of the set that holds the run so far
            if (j < begin && runs[j].x0 <= run.x0) {
                held = find(uint32_t(j));
                parent[r] = held;
            } else {
                parent[r] = uint32_t(r);
                record_of[r] = new_record(int16_t(run.x0), int16_t(run.y));
                held = uint32_t(r);
            }
            // The blob so far goes into the blob of each upper run it touches, left to right.
            for (size_t k = j; k < begin && runs[k].x0 <= run.x1; ++k) {
                const uint32_t upper = find(uint32_t(k));
                if (upper == held) continue;
                unlink(record_of[held]);
                parent[held] = upper;
                held = upper;
            }
            current = record_of[held];
        }
    }

    template <class Marked>
    void build(const GrayImage* image, const Marked& marked) {
        const size_t width = image->width;
        // Room for the runs of a page of dots at once (a 3000-byte chain's 3950 rows hold about
        // 40 runs each), so that the arrays are not copied as they grow; pages not written cost
        // nothing, and the large-page hint spares the faults of those that are.
        const size_t guess = size_t(image->height) * 64;
        runs.reserve(guess);
        parent.reserve(guess);
        record_of.reserve(guess);
        records.reserve(guess / 8);
        platform_large_block(runs.data(), runs.capacity() * sizeof(LabelRun));
        platform_large_block(parent.data(), parent.capacity() * sizeof(uint32_t));
        platform_large_block(record_of.data(), record_of.capacity() * sizeof(uint32_t));
        size_t above = 0;
        for (size_t y = 0; y < image->height; ++y) {
            const size_t begin = runs.size();
            row_runs(image->pixels + y * width, width, uint16_t(y), marked, runs);
            join_row(above, begin, runs.size());
            above = begin;
        }
    }
};

// Second stage: the sets as blobs in ring order from the current one, each with its runs (in
// scan order), count and offset sums.
void collect(Forest& forest, Labels& labels) {
    labels.blobs.clear();
    labels.runs.clear();
    if (forest.current == kNone) return;
    std::vector<uint32_t> index_of(forest.records.size(), kNone);
    uint32_t n = 0;
    uint32_t r = forest.current;
    do {
        index_of[r] = n++;
        labels.blobs.push_back(
            LabelBlob{0, forest.records[r].x, forest.records[r].y, 0, 0, 0, 0});
        r = forest.records[r].next;
    } while (r != forest.current);
    std::vector<Record>().swap(forest.records);
    const size_t runs = forest.runs.size();
    // Each run's blob, kept in parent once every root is known.
    for (size_t e = 0; e < runs; ++e) forest.parent[e] = forest.find(uint32_t(e));
    for (size_t e = 0; e < runs; ++e)
        forest.parent[e] = index_of[forest.record_of[forest.parent[e]]];
    std::vector<uint32_t>().swap(forest.record_of);
    for (size_t e = 0; e < runs; ++e) ++labels.blobs[forest.parent[e]].runs;
    uint32_t first = 0;
    for (LabelBlob& blob : labels.blobs) {
        blob.first_run = first;
        first += blob.runs;
        blob.runs = 0;
    }
    labels.runs.resize(runs);
    for (size_t e = 0; e < runs; ++e) {
        LabelBlob& blob = labels.blobs[forest.parent[e]];
        const LabelRun run = forest.runs[e];
        labels.runs[blob.first_run + blob.runs++] = run;
        const int64_t length = int64_t(run.x1) - run.x0 + 1;
        blob.count += uint32_t(length);
        blob.sum_dx += (int64_t(run.x0) + run.x1) * length / 2 - length * blob.x;
        blob.sum_dy += length * (int64_t(run.y) - blob.y);
    }
}

template <class Marked>
bool label(const GrayImage* image, const Marked& marked, Labels& labels) noexcept {
    labels.blobs.clear();
    labels.runs.clear();
    if (!image) return false;
    try {
        Forest forest;
        forest.build(image, marked);
        collect(forest, labels);
        return true;
    } catch (...) {
        labels.blobs.clear();
        labels.runs.clear();
        return false;
    }
}
}  // namespace

bool label_masked(uint8_t mask, const GrayImage* image, Labels& labels) noexcept {
    return label(image, Masked{mask}, labels);
}

bool label_darker(uint32_t threshold, const GrayImage* image, Labels& labels) noexcept {
    return label(image, Darker{threshold}, labels);
}

void label_centre(const LabelBlob& blob, int16_t& x, int16_t& y) noexcept {
    // The sums as 32-bit sums of 16-bit offsets give them, wrapping; then the signed division
    // truncating toward zero.
    const int32_t n = int32_t(blob.count);
    const int32_t sx = int32_t(uint32_t(uint64_t(blob.sum_dx)));
    const int32_t sy = int32_t(uint32_t(uint64_t(blob.sum_dy)));
    x = int16_t(blob.x + int16_t(sx / n));
    y = int16_t(blob.y + int16_t(sy / n));
}

uint32_t label_roundness(const Labels& labels, const LabelBlob& blob, int16_t cx,
                         int16_t cy) noexcept {
    const uint32_t n = blob.count;
    const int64_t r2 = int64_t(double(n) * 0.3183098861837907);
    uint32_t inside = 0;
    for (uint32_t i = 0; i < blob.runs; ++i) {
        const LabelRun& run = labels.runs[blob.first_run + i];
        const int64_t dy = int64_t(run.y) - cy;
        const int64_t room = r2 - dy * dy;
        if (room < 0) continue;
        // The widest half-chord h with h * h <= room; the run's pixels within it are inside.
        int64_t h = int64_t(std::sqrt(double(room)));
        while (h * h > room) --h;
        while ((h + 1) * (h + 1) <= room) ++h;
        const int64_t lo = std::max<int64_t>(run.x0, cx - h);
        const int64_t hi = std::min<int64_t>(run.x1, cx + h);
        if (lo <= hi) inside += uint32_t(hi - lo + 1);
    }
    return inside * 255u / n;
}
