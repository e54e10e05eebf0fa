// The careful reading's own pieces: the layout it predicts with is the writer's, the payloads it
// accepts are sound ones, and where it finds none the literal result stands untouched.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "careful_internal.h"
#include "decode_internal.h"
#include "layout_internal.h"
#include "literal_layout.h"
#include "quorvel.h"
#include "test_support.h"

namespace {
struct GrayDeleter {
    void operator()(GrayImage* image) const { gray_free(image); }
};
using Image = std::unique_ptr<GrayImage, GrayDeleter>;

// Every older dot, near or not: the simplest list a caller can give.
bool all_older(void* context, const Dot* newest, int32_t, const DotCentre** centres,
               size_t* count) {
    auto& out = *static_cast<std::vector<DotCentre>*>(context);
    out.clear();
    for (const Dot* d = newest->link; d; d = d->link) out.push_back({d->x, d->y});
    *count = out.size();
    out.resize(out.size() + 3);
    *centres = out.data();
    return true;
}

// Laid out aside, a payload's chain is the literal layout's, dot for dot and direction for
// direction, and the encoder's own direction index is left where it was.
TEST(DotPlaceAside, IsTheWritersLayout) {
    std::mt19937 random(7);
    for (size_t size : {1u, 13u, 200u}) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes) b = uint8_t(random());
        bytes[0] = 0x0A;
        bool cornered = false;
        const std::vector<qvtest::PlacedDot> literal = qvtest::literal_layout(bytes, &cornered);
        ASSERT_FALSE(cornered);

        // The encoder in the middle of a chain of its own: its next dot must not move.
        Dot* own = dot_place(9, 9, nullptr);
        own = dot_place(5, 9, own);

        uint8_t direction = 0;
        std::vector<DotCentre> older;
        std::deque<Dot> dots(1);  // the caller's storage: links into it must stay put
        ASSERT_TRUE(dot_place_aside(9, 9, nullptr, &direction, all_older, &older, &dots.back()));
        std::vector<qvtest::PlacedDot> aside = {{dots.back().x, dots.back().y, dots.back().size, direction}};
        auto place = [&](uint16_t s) {
            Dot next;
            ASSERT_TRUE(dot_place_aside(s, 9, &dots.back(), &direction, all_older, &older, &next));
            dots.push_back(next);
            aside.push_back({next.x, next.y, next.size, direction});
        };
        place(5);
        for (uint8_t b : bytes)
            for (int bit = 0; bit < 8; ++bit) place((b >> bit) & 1 ? 6 : 4);
        EXPECT_EQ(aside, literal) << size << " bytes";

        // The encoder's third dot is where the first ten dots of every chain put it.
        Dot* third = dot_place(4, 9, own);
        ASSERT_TRUE(third);
        EXPECT_EQ(third->x, -21);
        EXPECT_EQ(third->y, 17);
        dot_free_chain(third);
    }
    uint8_t direction = 0;
    std::vector<DotCentre> older;
    Dot start, next;
    EXPECT_FALSE(dot_place_aside(4, 9, nullptr, nullptr, all_older, &older, &start));
    EXPECT_FALSE(dot_place_aside(4, 9, nullptr, &direction, all_older, &older, nullptr));
    ASSERT_TRUE(dot_place_aside(9, 9, nullptr, &direction, nullptr, nullptr, &start));
    // No list of older dots.
    EXPECT_FALSE(dot_place_aside(5, 9, &start, &direction, nullptr, nullptr, &next));
}

// The careful reading's marks are the picture's dark regions joined through left and upper
// neighbours, in the order of their first pixel: checked against a flood fill on seeded noise
// (regions of every shape, rows of every length against the sixteen pixels read at a time).
TEST(CarefulMarks, AreTheDarkRegionsInRasterOrder) {
    std::mt19937 random(11);
    for (const auto& [w, h, dark] : {std::tuple{1, 40, 50}, {17, 9, 45}, {61, 47, 55}, {200, 31, 30}}) {
        Image g(gray_create(uint16_t(w), uint16_t(h)));
        ASSERT_TRUE(g);
        for (int i = 0; i < w * h; ++i) g->pixels[i] = int(random() % 100) < dark ? 0 : 255;
        g->pixels[0] = 0;  // some dark pixel, whatever the draw

        struct Region {
            uint32_t count = 0;
            double sx = 0, sy = 0;
        };
        std::vector<Region> regions;
        std::vector<bool> seen(size_t(w) * h);
        for (int start = 0; start < w * h; ++start) {
            if (g->pixels[start] || seen[size_t(start)]) continue;
            Region r;
            std::vector<int> stack{start};
            seen[size_t(start)] = true;
            while (!stack.empty()) {
                const int i = stack.back(), x = i % w, y = i / w;
                stack.pop_back();
                ++r.count, r.sx += x, r.sy += y;
                for (const auto& [nx, ny] : {std::pair{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
                    const int n = ny * w + nx;
                    if (nx < 0 || nx >= w || ny < 0 || ny >= h || g->pixels[n] || seen[size_t(n)])
                        continue;
                    seen[size_t(n)] = true;
                    stack.push_back(n);
                }
            }
            regions.push_back(r);
        }

        std::vector<uint8_t> bytes;
        DotReport report{};
        CarefulTrace trace;
        EXPECT_FALSE(careful_read(g.get(), bytes, report, &trace));
        ASSERT_EQ(trace.marks.size(), regions.size()) << w << " x " << h;
        for (size_t i = 0; i < regions.size(); ++i) {
            EXPECT_EQ(trace.marks[i].count, regions[i].count) << i;
            EXPECT_FLOAT_EQ(trace.marks[i].x, float(regions[i].sx / regions[i].count)) << i;
            EXPECT_FLOAT_EQ(trace.marks[i].y, float(regions[i].sy / regions[i].count)) << i;
        }
    }
}

TEST(PayloadSound, WhatUnpacksAndNothingElse) {
    const std::vector<uint8_t> good = qvtest::make_payload("a.txt", {'a', 'b', 'c'});
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    std::vector<uint8_t> longer = good;
    longer.push_back(0x55);  // bytes read beyond the body are never looked at
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool sound;
    } cases[] = {
        {"the 13-byte example", good, true},
        {"with stray bytes behind", longer, true},
        {"marker", with(0, 0x0B), false},
        {"checksum", with(1, uint8_t(good[1] + 1)), false},
        {"length past the bytes", with(2, 10), false},
        {"cut short", {good.begin(), good.end() - 1}, false},
        {"no name", qvtest::make_payload("", {'x'}), false},
        {"no data", qvtest::make_payload("a.txt", {}), false},
        {"header only", {0x0A, 0, 0, 0}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(payload_sound(c.bytes.data(), c.bytes.size()), c.sound) << c.name;
    // A body without its name's end.
    std::vector<uint8_t> unended = {0x0A, 0, 3, 0, 'a', 'b', 'c'};
    unended[1] = payload_sum(unended.data() + 2, 2, 0);
    unended[1] = payload_sum(unended.data() + 4, 3, unended[1]);
    EXPECT_FALSE(payload_sound(unended.data(), unended.size()));
}

// One reading decides before anything is written: a sound literal reading stands (and is the
// outcome even when the careful reading runs for a trace); where no reading finds a sound
// payload the literal bytes stand as read; a blank picture has no marks.
TEST(ReadPicture, TheLiteralResultStandsUnlessACarefulOneIsSound) {
    const std::vector<uint8_t> sound = qvtest::make_payload("a.txt", {'a', 'b', 'c'});
    const std::vector<uint8_t> wrong = qvtest::make_payload("a.txt", {'a', 'b', 'c'}, 1);
    struct Case {
        const std::vector<uint8_t>* payload;
        bool trace;
        bool read;
        int32_t outcome;
    } cases[] = {{&sound, false, true, DOT_READ_LITERAL},
                 {&sound, true, true, DOT_READ_LITERAL},
                 {&wrong, false, false, DOT_FAIL_PAYLOAD},
                 {nullptr, false, false, DOT_FAIL_MARKS}};
    for (const Case& c : cases) {
        Image image;
        if (c.payload) {
            image.reset(qvtest::draw_chain(*c.payload, 2, 20));
        } else {
            image.reset(gray_create(40, 40));
            std::fill_n(image->pixels, 1600, 255);
        }
        std::vector<uint8_t> bytes;
        DotReport report{};
        CarefulTrace trace;
        EXPECT_EQ(read_picture(image.get(), bytes, report, c.trace ? &trace : nullptr), c.read);
        EXPECT_EQ(report.outcome, c.outcome);
        EXPECT_EQ(bytes, c.payload ? *c.payload : std::vector<uint8_t>{});
        if (c.trace) {
            EXPECT_FALSE(trace.path.empty());
        }
    }
}

}  // namespace

