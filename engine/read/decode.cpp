// Dot-stream decoder: finds the start dot and the marker in a picture, walks from dot to nearest
// dot and turns dot sizes back into bits with two running averages.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "careful_internal.h"
#include "decode_internal.h"
#include "gray_internal.h"
#include "import_internal.h"
#include "label_internal.h"
#include "marking.h"
#include "own.h"
#include "quorvel.h"
#include "reduce_internal.h"
#include "sha256_digest.h"

namespace {
using qv::Gray;

void literal_walk(Blob* current, DotWalkVisit visit, void* context) {
    while (Blob* next = blob_nearest(current)) {
        blob_remove(current);
        current = next;
        visit(context, current);
    }
    blob_free_ring(current);
}

// The walk of blob_nearest and blob_remove without following the ring at every step, which
// costs n^2/2 steps: 290 million for the 24,106 dots of a 3000-byte payload, 1.7 s against
// 5 ms this way on the read path's blobs (0.1 s where every blob has its pixels to release),
// 12 s when the blobs lie scattered among their pixels in memory. The centres sit in a grid
// of square cells searched outward ring of cells by ring of cells; a tie in distance goes
// to the candidate that comes first after the current blob in the ring, which is the smallest
// (position - current position) modulo the ring's size, since removals keep the cyclic order.
class GridWalk {
   public:
    // Builds the grid over the whole ring from first, which gets position 0. Throws only while
    // building, before any blob is touched.
    explicit GridWalk(Blob* first) {
        Blob* blob = first;
        do {
            entries_.push_back(Entry{blob->x, blob->y, blob});
            blob = blob->next;
        } while (blob != first);
        size_ = uint32_t(entries_.size());
        int32_t minx = entries_[0].x, maxx = minx, miny = entries_[0].y, maxy = miny;
        for (const Entry& e : entries_) {
            minx = std::min<int32_t>(minx, e.x), maxx = std::max<int32_t>(maxx, e.x);
            miny = std::min<int32_t>(miny, e.y), maxy = std::max<int32_t>(maxy, e.y);
        }
        // Differences beyond 16 bits wrap in blob_nearest; the grid would not know that.
        usable_ = maxx - minx <= 32767 && maxy - miny <= 32767;
        if (!usable_) return;
        minx_ = minx, miny_ = miny;
        // About two centres per cell: a dot's successor then lies in the first ring of cells.
        const double area = double(maxx - minx + 1) * double(maxy - miny + 1);
        cell_ = std::max<int32_t>(1, int32_t(std::ceil(std::sqrt(area * 2 / size_))));
        gw_ = (maxx - minx) / cell_ + 1;
        gh_ = (maxy - miny) / cell_ + 1;
        start_.assign(size_t(gw_) * gh_ + 1, 0);
        for (const Entry& e : entries_) ++start_[cell_of(e) + 1];
        for (size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
        items_.resize(size_);
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (uint32_t i = 0; i < size_; ++i) items_[fill[cell_of(entries_[i])]++] = i;
        alive_.resize(size_);
        slot_.resize(size_);
        for (uint32_t i = 0; i < size_; ++i) alive_[i] = slot_[i] = i;
    }

    bool usable() const { return usable_; }

    void run(DotWalkVisit visit, void* context) {
        uint32_t current = 0;
        for (;;) {
            const uint32_t next = nearest(current);
            if (next == kNone) break;
            retire(current);
            current = next;
            visit(context, entries_[current].blob);
        }
        blob_free_ring(entries_[current].blob);
    }

   private:
    static constexpr uint32_t kNone = UINT32_MAX;
    struct Entry {
        int16_t x, y;
        Blob* blob;  // null once removed
    };
    struct Best {
        uint32_t index = kNone;
        uint32_t d2 = 0;
        uint32_t key = 0;
    };

    size_t cell_of(const Entry& e) const {
        return size_t((e.y - miny_) / cell_) * gw_ + size_t((e.x - minx_) / cell_);
    }

    void consider(uint32_t from, uint32_t i, Best& best) const {
        const Entry& c = entries_[i];
        if (i == from || !c.blob) return;
        const int32_t ex = c.x - entries_[from].x, ey = c.y - entries_[from].y;
        const uint32_t d2 = uint32_t(ex * ex) + uint32_t(ey * ey);
        const uint32_t key = (i + size_ - from) % size_;  // ring order after the current blob
        if (best.index == kNone || d2 < best.d2 || (d2 == best.d2 && key < best.key))
            best = Best{i, d2, key};
    }

    void scan_cell(uint32_t from, int32_t gx, int32_t gy, Best& best) const {
        if (gx < 0 || gy < 0 || gx >= gw_ || gy >= gh_) return;
        const size_t cell = size_t(gy) * gw_ + size_t(gx);
        for (uint32_t k = start_[cell]; k < start_[cell + 1]; ++k) consider(from, items_[k], best);
    }

    uint32_t nearest(uint32_t from) const {
        const uint32_t others = uint32_t(alive_.size()) - 1;
        if (others == 0) return kNone;
        const Entry& e = entries_[from];
        const int32_t gx = (e.x - minx_) / cell_, gy = (e.y - miny_) / cell_;
        const int32_t reach = std::max({gx, gw_ - 1 - gx, gy, gh_ - 1 - gy});
        Best best;
        uint64_t cells = 0;
        for (int32_t r = 0; r <= reach; ++r) {
            // Every centre in ring r is at least (r - 1) x cell + 1 away on one axis; an equal
            // distance must still be seen for its ring order, hence the strict test.
            const int64_t bound = int64_t(r - 1) * cell_ + 1;
            if (r > 0 && best.index != kNone && int64_t(best.d2) < bound * bound) break;
            // Far from the rest (the last specks of a picture) the remaining blobs are fewer
            // than the cells still to search: compare them all instead.
            cells += r == 0 ? 1 : 8 * uint64_t(r);
            if (cells > 2 * uint64_t(others) + 16) return scan_all(from);
            if (r == 0) {
                scan_cell(from, gx, gy, best);
                continue;
            }
            for (int32_t x = gx - r; x <= gx + r; ++x) {
                scan_cell(from, x, gy - r, best);
                scan_cell(from, x, gy + r, best);
            }
            for (int32_t y = gy - r + 1; y <= gy + r - 1; ++y) {
                scan_cell(from, gx - r, y, best);
                scan_cell(from, gx + r, y, best);
            }
        }
        return best.index;
    }

    uint32_t scan_all(uint32_t from) const {
        Best best;
        for (uint32_t i : alive_) consider(from, i, best);
        return best.index;
    }

    void retire(uint32_t i) {
        blob_remove(entries_[i].blob);
        entries_[i].blob = nullptr;
        const uint32_t last = alive_.back();
        alive_[slot_[i]] = last;
        slot_[last] = slot_[i];
        alive_.pop_back();
    }

    std::vector<Entry> entries_;
    std::vector<uint32_t> start_, items_, alive_, slot_;
    uint32_t size_ = 0;
    bool usable_ = false;
    int32_t minx_ = 0, miny_ = 0, cell_ = 1, gw_ = 1, gh_ = 1;
};

// A picture usually offers its start blob at the first try. Noise and print make many large
// ragged blobs, and each refusal costs a walk round the whole ring: a 4096 x 4096 picture of
// 30% noise did not finish in ten minutes that way.
constexpr int kLiteralTries = 8;

// The start-blob search without walking the ring per candidate. blob_largest from a blob takes
// the first blob of the greatest count in ring order from there, and a refused candidate's
// successor is where the next search begins; so candidates come by falling count and, within
// one count, in ring order from the position after the previous refusal. Throws only while
// building the order, before the ring is touched.
Blob* sorted_start(Blob* ring, DotRoundness roundness, void* context) {
    struct Candidate {
        uint32_t count;
        uint32_t position;
        Blob* blob;
    };
    std::vector<Candidate> order;
    Blob* blob = ring;
    do {
        order.push_back({blob->count, uint32_t(order.size()), blob});
        blob = blob->next;
    } while (blob != ring);
    std::sort(order.begin(), order.end(), [](const Candidate& a, const Candidate& b) {
        return a.count != b.count ? a.count > b.count : a.position < b.position;
    });
    size_t left = order.size();
    uint32_t from = 0;  // the position where the next search begins, or the first one after it
    for (auto group = order.begin(); group != order.end();) {
        auto end = std::find_if(group, order.end(),
                                [&](const Candidate& c) { return c.count != group->count; });
        const size_t size = size_t(end - group);
        const size_t first =
            size_t(std::lower_bound(group, end, from,
                                    [](const Candidate& c, uint32_t p) { return c.position < p; }) -
                   group);
        for (size_t k = 0; k < size; ++k) {
            const Candidate& c = group[(first + k) % size];
            if (roundness(context, c.blob) >= QV_START_ROUNDNESS) return c.blob;
            from = c.position + 1;
            blob_remove(c.blob);
            if (--left == 0) return nullptr;
        }
        group = end;
    }
    return nullptr;
}

uint32_t pixel_roundness(void*, const Blob* blob) {
    return blob_roundness(blob);
}

// The roundness of the blobs of a ring made by dot_ring_of_labels, from their runs. The ring's
// records carry no pixels, so each is found by its address in a sorted table.
struct RunRoundness {
    const Labels& labels;
    std::vector<std::pair<const Blob*, uint32_t>> index;

    RunRoundness(const Labels& l, const Blob* ring) : labels(l) {
        index.reserve(l.blobs.size());
        const Blob* blob = ring;
        do {
            index.emplace_back(blob, uint32_t(index.size()));
            blob = blob->next;
        } while (blob != ring && index.size() < l.blobs.size());
        std::sort(index.begin(), index.end());
    }
    // The blob's index in the labels; UINT32_MAX for a blob of no ring of theirs.
    uint32_t label_of(const Blob* blob) const {
        auto at = std::lower_bound(index.begin(), index.end(),
                                   std::pair<const Blob*, uint32_t>(blob, 0));
        return at == index.end() || at->first != blob ? UINT32_MAX : at->second;
    }
    static uint32_t score(void* context, const Blob* blob) {
        auto& self = *static_cast<RunRoundness*>(context);
        const uint32_t at = self.label_of(blob);
        if (at == UINT32_MAX) return 0;
        return label_roundness(self.labels, self.labels.blobs[at], blob->x, blob->y);
    }
};

// The bits under assembly and the two running averages of the dots read as 1 and as 0.
struct Reader {
    uint32_t one;
    uint32_t zero;
    uint8_t byte = 0;
    uint8_t mask = 1;
    uint32_t count = 0;
    uint32_t visited = 0;  // blobs walked to
    FILE* stream;
    std::vector<uint8_t>* bytes;  // instead of the stream, with room for every byte reserved

    static void visit(void* context, const Blob* blob) {
        auto& r = *static_cast<Reader*>(context);
        ++r.visited;
        const uint32_t n = blob->count;
        if (n > (r.one + r.zero) / 2) {  // a count equal to the middle reads as 0
            r.byte |= r.mask;
            r.one = (r.one + n) / 2;
        } else {
            r.byte &= uint8_t(~r.mask);
            r.zero = (r.zero + n) / 2;
        }
        r.mask = uint8_t(r.mask << 1);
        if (r.mask == 0) {
            // The byte is not cleared: each bit is set or cleared again before the next write.
            if (r.bytes) r.bytes->push_back(r.byte);
            else std::fputc(r.byte, r.stream);  // a failed write still counts; the checksum tells
            ++r.count;
            r.mask = 1;
        }
    }
};

// The index in the labels of a blob of a ring that dot_ring_of_labels made.
uint32_t ring_label(const Blob* blob) {
    uint32_t index;
    std::memcpy(&index, reinterpret_cast<const unsigned char*>(blob) + sizeof(Blob), sizeof index);
    return index;
}

// The start blob, the marker and the eight dots of every byte of a payload of length bytes.
constexpr size_t kChainSteps(size_t length) {
    return 2 + 8 * (4 + length);
}

// A walk that also keeps which labelled blob each step reached, so that a chain's marks can be
// set aside once it is read. Only the chain's own steps are kept: once the header's length is
// read, the steps past the payload's last dot are not (a page of noise walks two million blobs).
struct Recorder {
    Reader reader;
    std::vector<uint32_t>& walked;  // with room for a whole chain's steps reserved
    size_t limit;

    static void visit(void* context, const Blob* blob) {
        auto& r = *static_cast<Recorder*>(context);
        Reader::visit(&r.reader, blob);
        if (r.walked.size() < r.limit) r.walked.push_back(ring_label(blob));
        const std::vector<uint8_t>& bytes = *r.reader.bytes;
        if (r.reader.mask == 1 && bytes.size() == 4)
            r.limit = std::min(r.limit, kChainSteps(bytes[2] | size_t(bytes[3]) << 8));
    }
};

// The literal reading from the start blob on, in a ring made by dot_ring_of_labels: the
// nearest blob is the marker, then the walk (the decoder's steps once it has its start blob).
// Releases the ring; the bytes read.
uint32_t read_from_start(Blob* start, std::vector<uint8_t>& bytes, DotSurvey& s,
                         std::vector<uint32_t>* walked) {
    s.start = start->count;
    if (walked) walked->push_back(ring_label(start));
    Blob* marker = blob_nearest(start);
    if (!marker) {
        blob_free_ring(start);
        return 0;
    }
    blob_remove(start);
    s.dots = 1;
    Reader reader{marker->count, marker->count, 0, 1, 0, 0, nullptr, &bytes};
    if (walked) {
        walked->push_back(ring_label(marker));
        Recorder recorder{reader, *walked, walked->capacity()};
        dot_walk(marker, false, &Recorder::visit, &recorder);
        reader = recorder.reader;
    } else {
        dot_walk(marker, false, &Reader::visit, &reader);
    }
    s.dots += reader.visited;
    return reader.count;
}

// The survey's counts of the labels and room for every byte and step: a walk cannot fail.
bool prepare_walk(const Labels& labels, std::vector<uint8_t>& bytes, DotSurvey& s,
                  std::vector<uint32_t>* walked) {
    s = DotSurvey{};
    s.blobs = uint32_t(labels.blobs.size());
    for (const LabelBlob& b : labels.blobs) s.marked += b.count;  // every mark is in one blob
    try {
        // A byte takes eight blobs after the marker.
        bytes.reserve(bytes.size() + labels.blobs.size() / 8 + 1);
        if (walked)
            walked->reserve(std::min(labels.blobs.size() + 1, kChainSteps(PAYLOAD_MAX_BODY)));
    } catch (...) {
        return false;
    }
    return true;
}

// The marks of a chain read literally, from the steps of its walk: the start blob, the marker
// and the eight dots of every byte of the payload its bytes begin with.
void literal_chain(std::vector<uint32_t>& walked, const std::vector<uint8_t>& bytes) {
    const size_t length = bytes.size() >= 4 ? bytes[2] | size_t(bytes[3]) << 8 : 0;
    walked.resize(std::min(walked.size(), kChainSteps(length)));
}

// Takes the blobs whose indices are in taken out of labels, the rest keeping their order.
void set_aside(Labels& labels, const std::vector<uint32_t>& taken) {
    std::vector<char> gone(labels.blobs.size(), 0);
    for (uint32_t i : taken)
        if (i < gone.size()) gone[i] = 1;
    size_t kept = 0;
    for (size_t i = 0; i < labels.blobs.size(); ++i)
        if (!gone[i]) labels.blobs[kept++] = labels.blobs[i];
    labels.blobs.resize(kept);
}
}  // namespace

void dot_walk(Blob* first, bool literal, DotWalkVisit visit, void* context) noexcept {
    if (!first) return;
    if (!literal) {
        std::unique_ptr<GridWalk> grid;
        try {
            grid = std::make_unique<GridWalk>(first);
        } catch (...) {
            grid.reset();  // no memory for the grid: the ring itself still gives every step
        }
        if (grid && grid->usable()) {
            grid->run(visit, context);
            return;
        }
    }
    literal_walk(first, visit, context);
}

Blob* dot_find_start_by(Blob* ring, bool literal, DotRoundness roundness,
                        void* context) noexcept {
    for (int tries = 0; ring; ++tries) {
        if (!literal && tries == kLiteralTries) {
            try {
                return sorted_start(ring, roundness, context);
            } catch (...) {
                // No memory for the order: go on the slow way, the ring is untouched.
            }
        }
        Blob* candidate = blob_largest(ring);
        if (roundness(context, candidate) >= QV_START_ROUNDNESS) return candidate;
        // The next search begins at the dropped blob's successor.
        ring = blob_remove(candidate);
    }
    return nullptr;
}

Blob* dot_find_marker_by(Blob* ring, bool literal, DotRoundness roundness, void* context,
                         uint32_t* start_pixels) noexcept {
    Blob* start = dot_find_start_by(ring, literal, roundness, context);
    if (!start) return nullptr;
    if (start_pixels) *start_pixels = start->count;
    Blob* marker = blob_nearest(start);
    if (!marker) {
        blob_free_ring(start);
        return nullptr;
    }
    blob_remove(start);
    return marker;
}

Blob* dot_find_start(Blob* ring, bool literal) noexcept {
    return dot_find_start_by(ring, literal, &pixel_roundness, nullptr);
}

Blob* dot_find_marker(Blob* ring, bool literal) noexcept {
    return dot_find_marker_by(ring, literal, &pixel_roundness, nullptr);
}

uint32_t dot_read_walk(Blob* marker, FILE* stream, bool literal, uint32_t* visited) noexcept {
    if (!marker || !stream) {
        blob_free_ring(marker);
        return 0;
    }
    // Both averages begin at the marker, whose size lies between the two bit sizes.
    Reader reader{marker->count, marker->count, 0, 1, 0, 0, stream, nullptr};
    dot_walk(marker, literal, &Reader::visit, &reader);
    if (visited) *visited += reader.visited;
    return reader.count;
}

uint32_t dot_decode_ring(Blob* ring, FILE* stream, bool literal) noexcept {
    return dot_read_walk(dot_find_marker(blob_center(ring), literal), stream, literal);
}

Blob* dot_ring_of_labels(const Labels& labels) noexcept {
    Blob* first = nullptr;
    for (const LabelBlob& b : labels.blobs) {
        // One block with the blob's index in the labels just past the record (ring_label), so
        // that a walk tells which labelled blobs it took without a search (a binary search
        // of the addresses cost 5 to 8% of a one-chain read, this nothing measurable).
        auto* blob = static_cast<Blob*>(std::malloc(sizeof(Blob) + sizeof(uint32_t)));
        if (!blob) {
            blob_free_ring(first);
            return nullptr;
        }
        const uint32_t index = uint32_t(&b - labels.blobs.data());
        std::memcpy(reinterpret_cast<unsigned char*>(blob) + sizeof(Blob), &index, sizeof index);
        int16_t x, y;
        label_centre(b, x, y);
        *blob = Blob{b.count, x, y, nullptr, blob, blob};
        if (first) {
            // At the end of the ring, just before the first.
            blob->prev = first->prev;
            blob->next = first;
            first->prev->next = blob;
            first->prev = blob;
        } else {
            first = blob;
        }
    }
    return first;
}

Blob* dot_find_marker_labelled(Blob* ring, const Labels& labels, uint32_t* start) noexcept {
    if (!ring) return nullptr;
    try {
        RunRoundness scores(labels, ring);
        return dot_find_marker_by(ring, false, &RunRoundness::score, &scores, start);
    } catch (...) {
        blob_free_ring(ring);
        return nullptr;
    }
}

uint32_t dot_decode_labels(const Labels& labels, std::vector<uint8_t>& bytes, DotSurvey* survey,
                           std::vector<uint32_t>* walked) noexcept {
    DotSurvey ignored;
    DotSurvey& s = survey ? *survey : ignored;
    if (!prepare_walk(labels, bytes, s, walked)) return 0;
    Blob* ring = dot_ring_of_labels(labels);
    if (!ring) return 0;
    std::unique_ptr<RunRoundness> scores;
    try {
        scores = std::make_unique<RunRoundness>(labels, ring);
    } catch (...) {
        blob_free_ring(ring);  // no memory for the scores: nothing was walked
        return 0;
    }
    Blob* start = dot_find_start_by(ring, false, &RunRoundness::score, scores.get());
    if (!start) return 0;
    return read_from_start(start, bytes, s, walked);
}

uint32_t dot_decode_labels_from(const Labels& labels, uint32_t start, std::vector<uint8_t>& bytes,
                                DotSurvey* survey, std::vector<uint32_t>* walked) noexcept {
    DotSurvey ignored;
    DotSurvey& s = survey ? *survey : ignored;
    if (start >= labels.blobs.size() || !prepare_walk(labels, bytes, s, walked)) return 0;
    Blob* first = dot_ring_of_labels(labels);
    if (!first) return 0;
    for (uint32_t i = 0; i < start; ++i) first = first->next;  // the ring keeps label order
    return read_from_start(first, bytes, s, walked);
}

bool read_labels(const Labels& labels, std::vector<uint8_t>& bytes, DotReport& r,
                 CarefulTrace* trace, std::vector<uint32_t>* taken, const char* sha) noexcept {
    std::vector<uint32_t> walked;
    if (!labels.blobs.empty())
        dot_decode_labels(labels, bytes, &r.literal, taken ? &walked : nullptr);
    // Without digits the judge is the payload's own checksum, as it always was.
    PayloadJudge judge{sha};
    const bool literal = judge.accepts(bytes.data(), bytes.size());
    r.judged = judge.asked, r.refused = judge.refused;
    if (literal && taken) {
        literal_chain(walked, bytes);
        taken->swap(walked);
    }
    if (literal && !trace) {
        r.outcome = DOT_READ_LITERAL;
        return true;
    }
    // The same marks, read again by laying the chain out: its bytes replace the literal
    // reading's only when the judge takes them.
    std::vector<uint8_t> careful;
    const bool sound =
        careful_read_labels(labels, careful, r, trace, literal ? nullptr : taken, &judge);
    r.judged = judge.asked, r.refused = judge.refused;
    if (literal) {
        r.outcome = DOT_READ_LITERAL;
        return true;
    }
    if (sound) bytes.swap(careful);
    // Sound payloads that the digest refused: the reading did find the chain's end.
    else if (judge.refused) r.outcome = DOT_FAIL_DIGEST;
    return sound;
}

bool read_picture(GrayImage* image, std::vector<uint8_t>& bytes, DotReport& r,
                  CarefulTrace* trace, const char* sha) noexcept {
    bytes.clear();
    GrayStats stats;
    if (!gray_smooth_in_place(image, stats)) return false;
    Labels labels;
    if (!marking_label(image, stats, labels)) return false;  // no memory for the marks
    return read_labels(labels, bytes, r, trace, nullptr, sha);
}

namespace {
// A further chain, from the start that proved it: literally first, carefully when that gives
// no sound payload, as the first chain is read. Its marks go to taken.
bool read_further(const Labels& labels, uint32_t start, std::vector<uint8_t>& bytes,
                  DotReport& r, std::vector<uint32_t>& taken) noexcept {
    std::vector<uint32_t> walked;
    dot_decode_labels_from(labels, start, bytes, &r.literal, &walked);
    if (payload_sound(bytes.data(), bytes.size())) {
        literal_chain(walked, bytes);
        taken.swap(walked);
        r.outcome = DOT_READ_LITERAL;
        return true;
    }
    std::vector<uint8_t> careful;
    const bool sound = careful_read_from(labels, start, careful, r, &taken);
    if (sound) bytes.swap(careful);
    return sound;
}
}  // namespace

bool read_chains(GrayImage* image, const ImageReport& picture,
                 std::vector<ChainReading>& chains) noexcept {
    chains.clear();
    try {
        chains.emplace_back();
    } catch (...) {
        return false;
    }
    ChainReading& first = chains.front();
    first.report.picture = picture;
    GrayStats stats;
    if (!gray_smooth_in_place(image, stats)) return true;
    Labels labels;
    if (!marking_label(image, stats, labels)) return true;
    std::vector<uint32_t> taken;
    first.sound = read_labels(labels, first.bytes, first.report, nullptr, &taken);
    // Each round sets at least one mark aside, so the search ends; a chain that proved and
    // failed still gives up the marks its reading took.
    while (!taken.empty() && chains.size() < kMostChains) {
        try {
            set_aside(labels, taken);
            uint32_t start = 0;
            if (!careful_prove_start(labels, start)) break;
            ChainReading next;
            next.report.picture = picture;
            taken.clear();
            next.sound = read_further(labels, start, next.bytes, next.report, taken);
            if (taken.empty()) taken.push_back(start);
            chains.push_back(std::move(next));
        } catch (...) {
            break;  // no memory for a further chain: those read stand
        }
    }
    return true;
}

uint32_t dot_decode(const char* path, FILE* stream) noexcept {
    return dot_decode_report(path, stream, nullptr);
}

namespace {
// The largest chain (64 KiB would not fit a picture; 3.2 KB is some 26,000 dots) lies within this
// many dot units of its start dot: the spiral's turns are about 13 units apart.
constexpr double kChainReach = 1300;

// A picture reduced on its way in (a side over 4096) whose reading failed is read again where
// its chain lies: a window around the start dot the careful reading found, at the finest whole
// factor that keeps the chain's reach inside a window of 4096 pixels. A whole A4 page scanned
// at 600 dpi is so read at the scan's own resolution there, not halved. import_window converts
// the plug-in's picture again from the file's bytes in memory; the file is not opened again.
// The reduced picture is released first, as the plug-in's picture is large.
template <class ImportWindow>
bool read_region_again(Gray& reduced, ImportWindow import_window, std::vector<uint8_t>& bytes,
                       DotReport& r, const char* sha = nullptr) {
    const int64_t width = r.picture.width, height = r.picture.height;
    if (r.start_x < 0 || r.start_y < 0 || r.scale_x100 == 0 || width <= reduced->width) return false;
    const uint32_t factor = gray_reduce_factor(uint64_t(width), uint64_t(height));
    const double scale = r.scale_x100 / 100.0 * factor;  // pixels per unit, delivered
    const uint32_t finer =
        std::max(1u, uint32_t(std::ceil(kChainReach * scale / (QV_MAX_SIDE / 2))));
    if (factor < 2 || finer >= factor) return false;
    GrayWindow w;
    w.factor = finer;
    w.width = std::min<int64_t>(width, int64_t(QV_MAX_SIDE) * finer);
    w.height = std::min<int64_t>(height, int64_t(QV_MAX_SIDE) * finer);
    const int64_t cx = int64_t(r.start_x) * factor + factor / 2;
    const int64_t cy = int64_t(r.start_y) * factor + factor / 2;
    w.x = std::clamp<int64_t>(cx - w.width / 2, 0, width - w.width);
    w.y = std::clamp<int64_t>(cy - w.height / 2, 0, height - w.height);
    reduced.reset();
    ImageReport again{};
    Gray region(import_window(w, again));
    if (!region) return false;
    DotReport fine = fresh_report();
    fine.picture = r.picture;
    std::vector<uint8_t> got;
    if (!read_picture(region.get(), got, fine, nullptr, sha)) return false;
    fine.finer = finer;
    r = fine;
    bytes.swap(got);
    return true;
}

// Reads the imported picture, again at a finer resolution where it was reduced and failed, and
// writes the bytes to the stream once.
template <class ImportWindow>
uint32_t decode_to_stream(GrayImage* imported, ImportWindow import_window, FILE* stream,
                          DotReport& r, const char* sha = nullptr) noexcept {
    Gray image(imported);
    if (!image || !stream) return 0;
    std::vector<uint8_t> bytes;
    if (!read_picture(image.get(), bytes, r, nullptr, sha)) {
        try {
            read_region_again(image, import_window, bytes, r, sha);
        } catch (...) {
            // no memory for the finer reading: the first one's result stands
        }
    }
    // A failed write still counts, as the walk's always did: the checksum tells.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
    return uint32_t(bytes.size());
}
}  // namespace

uint32_t dot_decode_report(const char* path, FILE* stream, DotReport* report) noexcept {
    DotReport ignored;
    DotReport& r = report ? *report : ignored;
    r = fresh_report();
    if (!path || !stream) return 0;
    // The picture is opened and read once; its bytes stay in memory while it is read, so that
    // a reading that wants the chain's region at a finer resolution converts it from them.
    std::vector<uint8_t> bytes;
    GrayImage* image =
        picture_bytes(path, bytes, r.picture) ? picture_import(path, bytes, r.picture) : nullptr;
    if (!image) {
        r.outcome = DOT_FAIL_PICTURE;
        return 0;
    }
    return decode_to_stream(
        image,
        [&](const GrayWindow& w, ImageReport& again) {
            return picture_import_window(path, bytes, w, again);
        },
        stream, r);
}

uint32_t dot_decode_picture(PictureFile* file, uint32_t index, FILE* stream,
                            DotReport* report) noexcept {
    return dot_decode_picture_sha(file, index, stream, nullptr, report);
}

uint32_t dot_decode_picture_sha(PictureFile* file, uint32_t index, FILE* stream, const char* sha,
                                DotReport* report) noexcept {
    DotReport ignored;
    DotReport& r = report ? *report : ignored;
    r = fresh_report();
    if (sha && !*sha) sha = nullptr;
    if (!file || !stream || (sha && !sha256_prefix_valid(sha))) return 0;
    GrayImage* image = picture_import_at(file, index, &r.picture);
    if (!image) {
        r.outcome = DOT_FAIL_PICTURE;
        return 0;
    }
    return decode_to_stream(
        image,
        [&](const GrayWindow& w, ImageReport& again) {
            return picture_import_window_at(file, index, w, again);
        },
        stream, r, sha);
}

int32_t dot_sha_prefix_valid(const char* sha) noexcept {
    return sha256_prefix_valid(sha) ? 1 : 0;
}

uint32_t dot_decode_image(GrayImage* imported, FILE* stream) noexcept {
    DotReport ignored = fresh_report();
    return dot_decode_image_report(imported, stream, ignored);
}

// The reading keeps its bytes in memory until it has decided: the stream gets them once. A
// picture given as it is has no bytes to convert again: it is read at its own size only.
uint32_t dot_decode_image_report(GrayImage* imported, FILE* stream, DotReport& r,
                                 const char* sha) noexcept {
    return decode_to_stream(
        imported, [](const GrayWindow&, ImageReport&) -> GrayImage* { return nullptr; }, stream,
        r, sha);
}

void dot_free_chains(DotChain* chains, uint32_t count) noexcept {
    if (!chains) return;
    for (uint32_t k = 0; k < count; ++k) std::free(chains[k].bytes);
    std::free(chains);
}

DotChain* dot_decode_chains(PictureFile* file, uint32_t index, uint32_t* count) noexcept {
    if (count) *count = 0;
    if (!file || !count) return nullptr;
    std::vector<ChainReading> read;
    ImageReport picture{};
    {
        Gray image(picture_import_at(file, index, &picture));
        if (image) {
            if (!read_chains(image.get(), picture, read)) return nullptr;
            if (!read[0].sound) {
                std::vector<uint8_t> bytes;
                auto again = [&](const GrayWindow& w, ImageReport& report) {
                    return picture_import_window_at(file, index, w, report);
                };
                try {
                    if (read_region_again(image, again, bytes, read[0].report)) {
                        read[0].bytes.swap(bytes);
                        read[0].sound = true;
                    }
                } catch (...) {
                    // no memory for the finer reading: the first one's result stands
                }
            }
        } else {
            try {
                read.emplace_back();
            } catch (...) {
                return nullptr;
            }
            read[0].report.outcome = DOT_FAIL_PICTURE;
            read[0].report.picture = picture;
        }
    }
    // Plain blocks, so that a caller in C releases them as it got them.
    auto* chains = static_cast<DotChain*>(std::calloc(read.size(), sizeof(DotChain)));
    if (!chains) return nullptr;
    for (size_t k = 0; k < read.size(); ++k) {
        chains[k].report = read[k].report;
        if (read[k].bytes.empty()) continue;
        chains[k].bytes = static_cast<uint8_t*>(std::malloc(read[k].bytes.size()));
        if (!chains[k].bytes) {
            dot_free_chains(chains, uint32_t(k));
            return nullptr;
        }
        std::memcpy(chains[k].bytes, read[k].bytes.data(), read[k].bytes.size());
        chains[k].count = uint32_t(read[k].bytes.size());
    }
    *count = uint32_t(read.size());
    return chains;
}

size_t dot_chain_words(uint32_t index, char* out, size_t capacity) noexcept {
    if (!out || capacity == 0) return 0;
    out[0] = '\0';
    if (index == 0) return 0;
    const int n = std::snprintf(out, capacity, "chain %u", unsigned(index) + 1);
    if (n <= 0 || size_t(n) >= capacity) {
        out[0] = '\0';
        return 0;
    }
    return size_t(n);
}

namespace {
// The length of the sound payload a chain's bytes begin with; 0 when they are none.
size_t chain_payload(const DotChain* chain) {
    if (!chain || chain->report.outcome <= 0 || !chain->bytes || chain->count < 4) return 0;
    const size_t length = 4 + (chain->bytes[2] | size_t(chain->bytes[3]) << 8);
    return payload_sound(chain->bytes, chain->count) ? length : 0;
}
}  // namespace

int32_t dot_chain_compare(const DotChain* chain, const DotChain* earlier) noexcept {
    const size_t mine = chain_payload(chain), theirs = chain_payload(earlier);
    if (!mine || !theirs) return DOT_CHAIN_OTHER;
    if (mine == theirs && std::memcmp(chain->bytes, earlier->bytes, mine) == 0)
        return DOT_CHAIN_COPY;
    // The stored names: from the body's start to the first zero, which a sound payload has.
    const char* a = reinterpret_cast<const char*>(chain->bytes) + 4;
    const char* b = reinterpret_cast<const char*>(earlier->bytes) + 4;
    return std::strcmp(a, b) == 0 ? DOT_CHAIN_RIVAL : DOT_CHAIN_OTHER;
}

size_t dot_chain_compare_words(int32_t relation, uint32_t earlier, const char* name, char* out,
                               size_t capacity) noexcept {
    if (!out || capacity == 0) return 0;
    out[0] = '\0';
    int n = 0;
    if (relation == DOT_CHAIN_COPY)
        n = std::snprintf(out, capacity, "a copy of chain %u: its file is not written again",
                          unsigned(earlier) + 1);
    else if (relation == DOT_CHAIN_RIVAL && name)
        n = std::snprintf(out, capacity,
                          "the stored name %s is also chain %u's, with other contents; nothing "
                          "written",
                          name, unsigned(earlier) + 1);
    if (n <= 0 || size_t(n) >= capacity) {
        out[0] = '\0';
        return 0;
    }
    return size_t(n);
}
