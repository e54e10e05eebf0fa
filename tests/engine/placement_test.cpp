// Dot layout: known chains, the corner of the SHA-256 stream, and the indexed search against
// the literal scan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "literal_layout.h"
#include "quorvel.h"
#include "sha256.h"
#include "test_support.h"

namespace {
using qvtest::PlacedDot;

using qvtest::kExamplePayload;

// Lays out bytes with the engine: start dot, marker, 8 dots a byte; stops at the first
// placement that fails. Returns the dots oldest first.
std::vector<PlacedDot> engine_layout(const std::vector<uint8_t>& bytes, bool* cornered) {
    Dot* chain = dot_place(9, 9, nullptr);
    Dot* next = dot_place(5, 9, chain);
    for (size_t i = 0; next && i < bytes.size(); ++i)
        for (int mask = 1; next && mask <= 128; mask <<= 1) {
            chain = next;
            next = dot_place((bytes[i] & mask) ? 6 : 4, 9, chain);
        }
    if (next) chain = next;
    *cornered = next == nullptr;
    std::vector<PlacedDot> dots;
    for (const Dot* d = chain; d; d = d->link) dots.insert(dots.begin(), {d->x, d->y, d->size, 0});
    dot_free_chain(chain);
    return dots;
}

// The direction index is the encoder's own; the literal oracle reports it, so compare dots
// by position and size only.
std::vector<PlacedDot> positions(std::vector<PlacedDot> dots) {
    for (PlacedDot& d : dots) d.direction = 0;
    return dots;
}

FILE* stream_of(const std::vector<uint8_t>& bytes) {
    FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

// The recording plug-in beside the "program": its log lists every call.
struct Recorder : qvtest::PluginFolder {
    Recorder() : PluginFolder({"tp_rec.qvp"}) {}
};

TEST(DotPlace, FirstTenDotsOfEveryChain) {
    // Every payload begins with the marker byte 0x0A: bits 0,1,0,1,0,0,0,0.
    const PlacedDot expected[] = {
        {0, 0, 9, 0},     {-23, 0, 5, 128}, {-21, 17, 4, 58},  {-6, 28, 6, 26},  {12, 26, 4, 250},
        {25, 13, 6, 223}, {28, -5, 4, 199}, {19, -18, 4, 167}, {5, -26, 4, 148}, {-11, -24, 4, 121},
    };
    bool cornered;
    std::vector<PlacedDot> literal = qvtest::literal_layout({0x0A}, &cornered);
    ASSERT_FALSE(cornered);
    EXPECT_EQ(literal, std::vector<PlacedDot>(std::begin(expected), std::end(expected)));
    std::vector<PlacedDot> engine = engine_layout({0x0A}, &cornered);
    EXPECT_EQ(engine, positions(literal));
    // Each offset is the truncated step along its direction index.
    for (size_t i = 1; i < std::size(expected); ++i) {
        const PlacedDot &p = expected[i - 1], &q = expected[i];
        const double d = p.size + q.size + 9, theta = q.direction * 0.02454369260617026;
        EXPECT_EQ(q.x - p.x, int(std::trunc(d * std::cos(theta)))) << "dot " << i;
        EXPECT_EQ(q.y - p.y, int(std::trunc(d * std::sin(theta)))) << "dot " << i;
    }
}

TEST(DotPlace, ExamplePayloadChain) {
    bool cornered;
    std::vector<PlacedDot> dots = engine_layout(kExamplePayload, &cornered);
    ASSERT_FALSE(cornered);
    ASSERT_EQ(dots.size(), 106u);
    EXPECT_EQ(dots.back(), (PlacedDot{-132, 35, 4, 0}));
    // The 18th dot lies exactly at the clearance 26 from the 4th: equal is not a collision.
    EXPECT_EQ(dots[17], (PlacedDot{4, 52, 4, 0}));
    EXPECT_EQ(dots[16], (PlacedDot{-12, 54, 4, 0}));
    EXPECT_EQ(dots[3], (PlacedDot{-6, 28, 6, 0}));

    Dot* chain = nullptr;
    for (const PlacedDot& d : dots) chain = dot_new(d.x, d.y, d.size, chain);
    int16_t minx, miny, maxx, maxy;
    EXPECT_EQ(dot_bounds(&minx, &miny, &maxx, &maxy, chain), 106u);
    EXPECT_EQ(std::vector<int>({minx, miny, maxx, maxy}), std::vector<int>({-144, -113, 116, 120}));
    EXPECT_EQ(dot_bounds(nullptr, &miny, &maxx, &maxy, chain), 0u);
    EXPECT_EQ(dot_bounds(&minx, &miny, &maxx, nullptr, chain), 0u);
    dot_free_chain(chain);
}

TEST(DotPlace, IndexedSearchMatchesLiteralScan) {
    std::vector<std::vector<uint8_t>> streams = {
        kExamplePayload, {0xFF, 0x00, 0xFF, 0x00}, qvtest::counter_digest_stream(4220)};
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> bytes(800 * seed);
        for (uint8_t& b : bytes) b = uint8_t(rng());
        streams.push_back(bytes);
    }
    for (const auto& bytes : streams) {
        bool literalCornered, engineCornered;
        auto literal = qvtest::literal_layout(bytes, &literalCornered);
        auto engine = engine_layout(bytes, &engineCornered);
        EXPECT_EQ(engineCornered, literalCornered) << bytes.size() << " bytes";
        EXPECT_TRUE(engine == positions(literal)) << bytes.size() << " bytes";
    }
}

// dot_place's rules followed to the letter for any size and gap, from a start dot or a chain
// made by hand; the direction index is the caller's.
struct Plain {
    std::vector<PlacedDot> dots;  // oldest first
    uint8_t direction = 0;
    bool place(uint16_t size, uint16_t gap) {
        if (dots.empty()) {
            direction = 0;
            dots.push_back({0, 0, size, 0});
            return true;
        }
        if (!qvtest::literal_place(dots, direction, size, gap)) return false;
        dots.back().direction = 0;  // positions and sizes are compared, not the index
        return true;
    }
};

TEST(DotPlace, AnySizeAndGapAsThePlainRules) {
    // Random sizes and gaps (fixed seeds), now and then huge ones that leave the index for the
    // scan, and failed placements (cornered or out of range) that the chain goes on from.
    for (uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
        std::mt19937 random(seed);
        Plain plain;
        const uint16_t first = uint16_t(random() % 12);
        ASSERT_TRUE(plain.place(first, 9));
        Dot* chain = dot_place(first, 9, nullptr);
        for (int step = 0; step < 1500; ++step) {
            uint16_t size = uint16_t(random() % 10), gap = uint16_t(random() % 14);
            if (random() % 200 == 0) size = uint16_t(300 + random() % 5000);
            if (random() % 300 == 0) gap = uint16_t(1000 + random() % 20000);
            Dot* dot = dot_place(size, gap, chain);
            const bool placed = plain.place(size, gap);
            ASSERT_EQ(dot != nullptr, placed) << "seed " << seed << " step " << step;
            if (!dot) continue;
            ASSERT_EQ((PlacedDot{dot->x, dot->y, dot->size, 0}), plain.dots.back())
                << "seed " << seed << " step " << step;
            chain = dot;
        }
        dot_free_chain(chain);
    }
}

// A chain made by hand, dot by dot, beside the plain rules' copy of it.
struct HandMade {
    Plain plain;
    Dot* chain = nullptr;
    HandMade() = default;
    HandMade(const HandMade&) = delete;
    HandMade& operator=(const HandMade&) = delete;
    ~HandMade() { dot_free_chain(chain); }
    void add(int x, int y) {
        chain = dot_new(int16_t(x), int16_t(y), 4, chain);
        plain.dots.push_back({int16_t(x), int16_t(y), 4, 0});
    }
    // Places up to steps dots (sizes 4, 5 and 6 in turn) onto the chain from a reset direction,
    // each compared with the plain rules' one; how many were placed alike before one that
    // neither could place (a difference fails the test and ends the placing).
    int place(int steps, const std::string& label) {
        plain.direction = 0;
        dot_free_chain(dot_place(1, 1, nullptr));  // a start dot resets the direction to 0
        for (int step = 0; step < steps; ++step) {
            const uint16_t size = uint16_t(4 + step % 3);
            Dot* dot = dot_place(size, 9, chain);
            const bool placed = plain.place(size, 9);
            if (dot) chain = dot;
            if ((dot != nullptr) != placed) {
                ADD_FAILURE() << label << " step " << step << ": placed " << (dot != nullptr)
                              << ", the plain rules " << placed;
                return step;
            }
            if (!dot) return step;
            if (!(PlacedDot{dot->x, dot->y, dot->size, 0} == plain.dots.back())) {
                ADD_FAILURE() << label << " step " << step << ": (" << dot->x << ", " << dot->y
                              << "), the plain rules (" << plain.dots.back().x << ", "
                              << plain.dots.back().y << ")";
                return step;
            }
        }
        return steps;
    }
};

TEST(DotPlace, FarDotsSharingIndexCellsDoNotBlock) {
    // Dots 8,192 units away (or a multiple) on either axis land in the index's cells of the
    // dots near the newest one; only the near ones may block. A chain made by hand, then
    // placed onto.
    for (int far : {8192, 16384, -16384, 16384 - 32, 8192 + 32}) {
        HandMade hand;
        std::mt19937 random{uint32_t(far)};
        for (int i = 0; i < 120; ++i)
            hand.add(int(random() % 600) - 300 + (i % 3 == 0 ? far : 0),
                     int(random() % 600) - 300 + (i % 3 == 1 ? far : 0));
        hand.add(0, 0);
        // The chain winds among the hand-made dots a while.
        EXPECT_GT(hand.place(200, std::to_string(far)), 10) << far;
    }
}

TEST(DotPlace, DotsAtTheFarEdgeOfThePlaneDoNotBlock) {
    // A chain winding near one edge of the coordinate plane, with older dots near the
    // opposite edge: their 16-bit differences from the newest dot wrap round to small figures.
    struct Case {
        int16_t home_x, home_y, far_x, far_y;
    };
    for (const Case& c : {Case{-32700, 0, 32740, 0}, Case{32700, 0, -32740, 0},
                          Case{0, -32700, 0, 32740}, Case{-32700, -32700, 32740, 32740},
                          Case{32700, 32700, -32740, -32740}}) {
        HandMade hand;
        std::mt19937 random{uint32_t(c.home_x * 3 + c.home_y)};
        for (int i = 0; i < 120; ++i) {
            const int jx = int(random() % 50), jy = int(random() % 50);
            hand.add(c.far_x ? c.far_x + (c.far_x > 0 ? jx : -jx) : jx * 4 - 100,
                     c.far_y ? c.far_y + (c.far_y > 0 ? jy : -jy) : jy * 4 - 100);
        }
        hand.add(c.home_x, c.home_y);
        const std::string label = std::to_string(c.home_x) + "," + std::to_string(c.home_y);
        EXPECT_GT(hand.place(200, label), 3) << label;
    }
}

TEST(DotPlace, APredecessorAcrossThePlaneDoesNotBlock) {
    // A chain made by hand whose newest dot's predecessor lies at the opposite edge, 65,518
    // units away: in 16 bits the difference is 18, as if it lay just west. Twenty dots far off
    // make the chain long enough for the index.
    HandMade hand;
    for (int i = 0; i < 20; ++i) hand.add(100 * i, 20000);
    hand.add(32767, 0);
    hand.add(-32751, 0);
    EXPECT_EQ(hand.place(1, "across"), 1);
    EXPECT_EQ(hand.chain->x, -32768);  // west, the first direction tried
}

TEST(DotPlace, Sha256StreamCornersAtDot33760) {
    bool cornered;
    auto dots = engine_layout(qvtest::counter_digest_stream(4220), &cornered);
    EXPECT_TRUE(cornered);
    EXPECT_EQ(dots.size(), 33760u);  // bit 6 of the 4220th byte finds no free direction
}

TEST(DotPlace, RangeAndStartDot) {
    Dot* start = dot_new(32760, 0, 9, nullptr);
    EXPECT_EQ(dot_place(9, 9, start), nullptr);  // 32760 + 27 leaves the 16-bit range
    dot_free_chain(start);
    Dot* fresh = dot_place(7, 1, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ((PlacedDot{fresh->x, fresh->y, fresh->size, 0}), (PlacedDot{0, 0, 7, 0}));
    EXPECT_EQ(fresh->link, nullptr);
    dot_free_chain(fresh);
    dot_free_chain(nullptr);
}

TEST(DotEncode, SizesFollowTheBits) {
    Recorder recorder;
    FILE* in = stream_of({0xFF, 0x00});
    char path[QV_PATH_MAX] = "bits";
    EXPECT_EQ(dot_encode(in, path, nullptr), 2u);
    std::fclose(in);
    bool cornered;
    auto dots = engine_layout({0xFF, 0x00}, &cornered);
    ASSERT_EQ(dots.size(), 18u);
    for (size_t i = 2; i < 10; ++i) EXPECT_EQ(dots[i].size, 6u);
    for (size_t i = 10; i < 18; ++i) EXPECT_EQ(dots[i].size, 4u);
    EXPECT_STREQ(path, "bits.rec");
}

TEST(DotEncode, CornerFailsWithoutPlugInAndNextStartsAfresh) {
    Recorder recorder;
    char path[QV_PATH_MAX] = "out";
    FILE* tooLong = stream_of(qvtest::counter_digest_stream(4220));
    EXPECT_EQ(dot_encode(tooLong, path, nullptr), 0u);
    std::fclose(tooLong);
    EXPECT_EQ(recorder.calls(), "");
    EXPECT_STREQ(path, "out");

    // The next chain starts from the start dot with direction 0 again.
    FILE* example = stream_of(kExamplePayload);
    EXPECT_EQ(dot_encode(example, path, ""), 13u);
    std::fclose(example);
    EXPECT_EQ(recorder.calls(), "tp_rec plot -144 -113 116 120 106 out\n");

    FILE* fits = stream_of(qvtest::counter_digest_stream(4219));
    std::strcpy(path, "big");
    EXPECT_EQ(dot_encode(fits, path, nullptr), 4219u);
    std::fclose(fits);
    EXPECT_NE(recorder.calls().find(" 33754 big\n"), std::string::npos) << recorder.calls();
}

TEST(DotEncode, NothingToEncode) {
    Recorder recorder;
    char path[QV_PATH_MAX] = "x";
    FILE* empty = std::tmpfile();
    EXPECT_EQ(dot_encode(empty, path, nullptr), 0u);
    EXPECT_EQ(dot_encode(nullptr, path, nullptr), 0u);
    EXPECT_EQ(dot_encode(empty, nullptr, nullptr), 0u);
    std::fclose(empty);
    EXPECT_EQ(recorder.calls(), "");
    // No plug-in renders it: 0, and the chain is still released (asan).
    FILE* in = stream_of(kExamplePayload);
    EXPECT_EQ(dot_encode(in, path, "No such plug-in"), 0u);
    std::fclose(in);
    EXPECT_STREQ(path, "x");
}
}  // namespace
