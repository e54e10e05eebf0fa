// Never a wrong file as success: seeded damaged pictures of a dot chain (dot sizes flipped, dots
// erased, a pen stroke, specks, a torn-off part; at 1 and 0.5 pixels per unit; a small and a
// large payload), each read by the literal rules and by the careful reading separately, with
// the payload's 8-bit sum as the only judge and with the first 16 digits of the file's SHA-256
// (the PDF page's label) as well. Counts the files that come back different from the one
// written while the reading reports success. The literal rules' sound payload stands, so their
// only judge is the sum; the careful reading, and every reading with the digest, must give none.
//   honest_bench [pictures per kind, scale and size; 50 by default: 1000 pictures]
#include <ctime>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "careful_internal.h"
#include "decode_internal.h"
#include "marking.h"
#include "payload_internal.h"
#include "quorvel.h"
#include "sha256_digest.h"
#include "test_support.h"

namespace {
double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

enum Damage { kFlipped, kBetween, kErased, kStroke, kSpecks, kCut, kDamages };
const char* const kDamageNames[kDamages] = {"dot sizes flipped", "dots between the sizes",
                                            "dots erased",       "a pen stroke",
                                            "20 to 50 specks",   "a part torn off"};

struct Placed {
    int x, y, size;
};

// The chain of payload as the writer lays it out, oldest dot first.
std::vector<Placed> layout(const std::vector<uint8_t>& payload) {
    Dot* chain = dot_place(QV_START_SIZE, QV_GAP, nullptr);
    chain = dot_place(QV_MARKER_SIZE, QV_GAP, chain);
    for (uint8_t byte : payload)
        for (int mask = 1; mask <= 128; mask <<= 1)
            chain = dot_place((byte & mask) ? QV_ONE_SIZE : QV_ZERO_SIZE, QV_GAP, chain);
    std::vector<Placed> dots;
    for (const Dot* d = chain; d; d = d->link) dots.push_back({d->x, d->y, d->size});
    dot_free_chain(chain);
    std::reverse(dots.begin(), dots.end());
    return dots;
}

// The damaged picture, grey (ink 0, paper 255), at one pixel a unit, or half of that (2 by 2
// blocks averaged, as a scanner's lower resolution gives them). Dots drawn at the other size
// carry other bits: *flipped gets those bits' places.
GrayImage* damaged_picture(const std::vector<Placed>& chain, Damage damage, bool half,
                           std::mt19937& random, std::vector<size_t>* flipped) {
    constexpr int kMargin = 40;
    int minx = 1 << 30, miny = 1 << 30, maxx = -(1 << 30), maxy = -(1 << 30);
    for (const Placed& d : chain) {
        minx = std::min(minx, d.x - d.size), maxx = std::max(maxx, d.x + d.size);
        miny = std::min(miny, d.y - d.size), maxy = std::max(maxy, d.y + d.size);
    }
    const int w = maxx - minx + 2 * kMargin, h = maxy - miny + 2 * kMargin;
    GrayImage* ink = gray_create(uint16_t(w), uint16_t(h));
    std::vector<Placed> dots = chain;
    std::vector<bool> drawn(dots.size(), true);
    auto any_bit = [&] { return 2 + size_t(random() % uint32_t(dots.size() - 2)); };
    switch (damage) {
        case kFlipped:
            for (int k = 1 + int(random() % 3); k > 0; --k) {
                const size_t i = any_bit();
                Placed& d = dots[i];
                d.size = d.size == QV_ONE_SIZE ? QV_ZERO_SIZE : QV_ONE_SIZE;
                flipped->push_back(i - 2);
            }
            break;
        case kBetween:
            // Dots that toner, blur or a coarse scan left halfway between a 0 and a 1.
            for (int k = 1 + int(random() % 3); k > 0; --k)
                dots[any_bit()].size = (QV_ONE_SIZE + QV_ZERO_SIZE) / 2;
            break;
        case kErased:
            for (int k = 1 + int(random() % 3); k > 0; --k) drawn[any_bit()] = false;
            break;
        case kCut: {
            // Everything beyond a line across one side: a torn-off corner or edge. The start dot
            // in the middle stays.
            const double angle = (random() % 3600) / 1800.0 * M_PI;
            std::vector<double> along;
            for (const Placed& d : dots)
                along.push_back(d.x * std::cos(angle) + d.y * std::sin(angle));
            std::vector<double> sorted = along;
            std::sort(sorted.begin(), sorted.end());
            const double keep = 0.75 + (random() % 23) / 100.0;
            const double limit = sorted[size_t(keep * double(sorted.size() - 1))];
            for (size_t i = 2; i < dots.size(); ++i) drawn[i] = along[i] <= limit;
            break;
        }
        default:
            break;
    }
    for (size_t i = 0; i < dots.size(); ++i)
        if (drawn[i])
            gray_disc(uint16_t(dots[i].x - minx + kMargin), uint16_t(dots[i].y - miny + kMargin),
                      uint16_t(dots[i].size), 1, GRAY_SET, ink);
    if (damage == kStroke) {
        // A pen stroke three units wide across the chain, from edge to edge of its box.
        const double x0 = kMargin + random() % uint32_t(w - 2 * kMargin), y0 = kMargin;
        const double x1 = kMargin + random() % uint32_t(w - 2 * kMargin), y1 = h - kMargin;
        const bool across = random() % 2;
        const int steps = int(std::hypot(x1 - x0, y1 - y0));
        for (int s = 0; s <= steps; ++s) {
            const double t = double(s) / steps;
            const double px = x0 + t * (x1 - x0), py = y0 + t * (y1 - y0);
            // Half the strokes run left to right instead.
            const double x = across ? py * w / h : px, y = across ? px * h / w : py;
            if (x >= 2 && y >= 2 && x < w - 2 && y < h - 2)
                gray_disc(uint16_t(x), uint16_t(y), 1, 1, GRAY_SET, ink);
        }
    }
    if (damage == kSpecks)
        for (int n = 20 + int(random() % 31); n > 0; --n) {
            const int r = 1 + int(random() % 3);
            const int x = kMargin + int(random() % uint32_t(w - 2 * kMargin));
            const int y = kMargin + int(random() % uint32_t(h - 2 * kMargin));
            gray_disc(uint16_t(x), uint16_t(y), uint16_t(r), 1, GRAY_SET, ink);
        }
    const int f = half ? 2 : 1;
    GrayImage* grey = gray_create(uint16_t(w / f), uint16_t(h / f));
    for (int y = 0; y < grey->height; ++y)
        for (int x = 0; x < grey->width; ++x) {
            int sum = 0;
            for (int dy = 0; dy < f; ++dy)
                for (int dx = 0; dx < f; ++dx)
                    sum += ink->pixels[size_t(y * f + dy) * w + size_t(x * f + dx)] ? 0 : 255;
            grey->pixels[size_t(y) * grey->width + size_t(x)] = uint8_t(sum / (f * f));
        }
    gray_free(ink);
    return grey;
}

// The file a payload carries: the body, stored name and data.
bool same_file(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& payload) {
    return bytes.size() >= payload.size() &&
           std::equal(payload.begin() + 4, payload.end(), bytes.begin() + 4);
}

struct Tally {
    uint32_t pictures = 0, right = 0, wrong = 0;
    uint32_t paper = 0;  // of the wrong files: bits as the paper carries them (flipped dots)
    uint32_t asked = 0;  // payloads judged
    uint32_t wrong_by[kDamages] = {};
    double ms = 0;
    void count(bool success, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& payload,
               const std::vector<size_t>& flipped, Damage damage, double spent) {
        ++pictures;
        ms += spent;
        if (!success) return;
        if (same_file(bytes, payload)) {
            ++right;
        } else {
            ++wrong;
            ++wrong_by[damage];
            // Read as printed: it differs from the file only where dots were drawn at the other
            // size, which no reader can tell from the paper.
            bool printed = !flipped.empty() && bytes.size() >= payload.size();
            for (size_t b = 0; b < payload.size() * 8 && printed; ++b)
                if (((bytes[b / 8] ^ payload[b / 8]) >> (b % 8)) & 1)
                    printed = std::find(flipped.begin(), flipped.end(), b) != flipped.end();
            paper += printed;
        }
    }
};
}  // namespace

int main(int argc, char** argv) {
    const int per = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const size_t sizes[] = {64, 512};
    enum { kLiteral, kCareful, kLiteralSha, kCarefulSha, kReaders };
    const char* const names[kReaders] = {
        "literal rules, the 8-bit sum judges", "careful reading, the 8-bit sum judges",
        "literal rules with -sha (16 digits)", "careful reading with -sha (16 digits)"};
    Tally tally[kReaders];
    uint32_t pictures = 0;
    const double start = cpu_ms();
    for (size_t size : sizes) {
        std::mt19937 data_random{uint32_t(size)};
        std::vector<uint8_t> data(size);
        for (uint8_t& b : data) b = uint8_t(data_random());
        const std::vector<uint8_t> payload = qvtest::make_payload("data.bin", data);
        const std::vector<Placed> chain = layout(payload);
        const auto digest = sha256_digest(data.data(), data.size());
        char sha[17];
        for (int i = 0; i < 8; ++i) std::snprintf(sha + 2 * i, 3, "%02x", digest[i]);
        for (int half = 0; half < 2; ++half)
            for (int damage = 0; damage < kDamages; ++damage)
                for (int seed = 0; seed < per; ++seed) {
                    std::mt19937 random(uint32_t(seed * 1000 + damage * 10 + half) ^
                                        uint32_t(size));
                    std::vector<size_t> on_paper;
                    GrayImage* grey =
                        damaged_picture(chain, Damage(damage), half, random, &on_paper);
                    GrayStats stats;
                    Labels labels;
                    if (!grey || !gray_smooth_in_place(grey, stats) ||
                        !marking_label(grey, stats, labels)) {
                        std::fprintf(stderr, "honest_bench: no memory for a picture\n");
                        return 2;
                    }
                    ++pictures;
                    const Damage d = Damage(damage);
                    // The literal rules, as the read path runs them on the same marks.
                    double t = cpu_ms();
                    std::vector<uint8_t> literal;
                    dot_decode_labels(labels, literal);
                    const double literal_ms = cpu_ms() - t;
                    PayloadJudge sum, strong{sha};
                    tally[kLiteral].count(sum.accepts(literal.data(), literal.size()), literal,
                                          payload, on_paper, d, literal_ms);
                    tally[kLiteralSha].count(strong.accepts(literal.data(), literal.size()),
                                             literal, payload, on_paper, d, literal_ms);
                    for (int reader : {kCareful, kCarefulSha}) {
                        PayloadJudge judge{reader == kCarefulSha ? sha : nullptr};
                        std::vector<uint8_t> bytes;
                        DotReport report{};
                        t = cpu_ms();
                        const bool read =
                            careful_read_labels(labels, bytes, report, nullptr, nullptr, &judge);
                        tally[reader].count(read, bytes, payload, on_paper, d, cpu_ms() - t);
                        tally[reader].asked += judge.asked;
                    }
                    gray_free(grey);
                }
    }
    std::printf(
        "%u damaged pictures (%d of each damage, scale and size; 1 and 0.5 pixels per "
        "unit; %zu and %zu data bytes), %.0f s of processor time\n",
        pictures, per, sizes[0], sizes[1], (cpu_ms() - start) / 1000);
    std::printf("%-40s %8s %8s %12s %17s %8s\n", "reader", "pictures", "right", "wrong files",
                "of them as printed", "ms each");
    for (int r = 0; r < kReaders; ++r)
        std::printf("%-40s %8u %8u %5u (%4.2f%%) %17u %8.1f\n", names[r], tally[r].pictures,
                    tally[r].right, tally[r].wrong, 100.0 * tally[r].wrong / tally[r].pictures,
                    tally[r].paper, tally[r].ms / tally[r].pictures);
    // Every payload asked that is not the file passes the 8-bit sum about 1 time in 256 (more
    // often when it is a near tie of the file): what the careful reading risks, run by run.
    const Tally& c = tally[kCareful];
    std::printf(
        "the careful reading asked the 8-bit sum about %u payloads that were not the file: "
        "at 1 in 256 each, about %.1f wrong files to expect in a run like this one\n",
        c.asked - c.right, (c.asked - c.right) / 256.0);
    for (int r = 0; r < kReaders; ++r) {
        if (!tally[r].wrong) continue;
        std::printf("wrong files of the %s by damage:", names[r]);
        for (int d = 0; d < kDamages; ++d)
            if (tally[r].wrong_by[d]) std::printf(" %s %u;", kDamageNames[d], tally[r].wrong_by[d]);
        std::printf("\n");
    }
    // The careful reading's own errors: wrong files other than the bits as printed.
    const bool honest = tally[kCareful].wrong == tally[kCareful].paper &&
                        tally[kLiteralSha].wrong == 0 && tally[kCarefulSha].wrong == 0;
    std::printf("%s\n", honest ? "the careful reading (but for bits as printed) and every -sha "
                                 "reading: no wrong file"
                               : "WRONG FILES reported as success by a reader that must give none");
    return honest ? 0 : 1;
}
