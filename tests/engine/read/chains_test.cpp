// Every chain in a picture: each read in turn once the marks of those before it are set aside,
// the first exactly as the single reading gives it, and round blots that begin no chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "decode_internal.h"
#include "own.h"
#include "quorvel.h"
#include "test_support.h"

namespace {
using Image = qv::Gray;
using Bytes = std::vector<uint8_t>;

const Bytes kA = qvtest::make_payload("a.txt", {'a', 'b', 'c'});
const Bytes kB = qvtest::make_payload("b.txt", {'s', 'e', 'c', 'o', 'n', 'd'});

using qvtest::Piece;

Image composed(int width, int height, const std::vector<Piece>& pieces) {
    Image picture(qvtest::compose(width, height, pieces));
    EXPECT_TRUE(picture) << "a piece does not fit";
    return picture;
}

// The payload a sound chain's bytes begin with.
Bytes payload_of(const ChainReading& chain) {
    if (chain.bytes.size() < 4) return chain.bytes;
    const size_t length = chain.bytes[2] | size_t(chain.bytes[3]) << 8;
    return Bytes(chain.bytes.begin(),
                 chain.bytes.begin() + std::min(chain.bytes.size(), 4 + length));
}

struct Expected {
    const Bytes* payload;  // null: a chain that proved and did not read
    int32_t outcome;
};

struct Case {
    const char* name;
    int width, height;
    std::vector<Piece> pieces;
    std::vector<Expected> chains;
};

// a.txt's chain drawn at 3 pixels a unit is 820 by 739 pixels with its margins (the box of its
// 106 dots is 260 by 233 units); b.txt's at 2 pixels a unit 614 by 564, its start dot 60 pixels
// or more from its box's middle.
const Case kCases[] = {
    {"two chains side by side, the larger start dot first",
     1500,
     850,
     {{Piece::Chain, 0, 0, &kA, 3}, {Piece::Chain, 860, 0, &kB, 2}},
     {{&kA, DOT_READ_LITERAL}, {&kB, DOT_READ_LITERAL}}},
    {"copies of one chain",
     1300,
     620,
     {{Piece::Chain, 0, 0, &kB, 2}, {Piece::Chain, 640, 40, &kB, 2}},
     {{&kB, DOT_READ_LITERAL}, {&kB, DOT_READ_LITERAL}}},
    {"one chain and round blots, one of them with a marker-sized speck beside it",
     1400,
     800,
     {{Piece::Chain, 0, 0, &kA, 3},
      {Piece::Disc, 1000, 150, nullptr, 60},
      {Piece::Disc, 1000, 450, nullptr, 27},
      {Piece::Disc, 1069, 450, nullptr, 15},
      {Piece::Disc, 1250, 650, nullptr, 35}},
     // The largest blot is the literal rules' start dot: only the careful reading reads it.
     {{&kA, DOT_READ_CAREFUL}}},
    {"a second chain torn beyond reading",
     1500,
     850,
     {{Piece::Chain, 0, 0, &kA, 3},
      {Piece::Chain, 860, 0, &kB, 2},
      {Piece::Wipe, 860 + 387, 0, nullptr, 227, 564}},
     {{&kA, DOT_READ_LITERAL}, {nullptr, DOT_FAIL_LOST}}},
};

TEST(ReadChains, EveryChainInTurnTheFirstAsTheSingleReading) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Image picture = composed(c.width, c.height, c.pieces);
        ASSERT_TRUE(picture);
        Image copy(gray_create(picture->width, picture->height));
        std::copy_n(picture->pixels, size_t(c.width) * c.height, copy->pixels);
        std::vector<ChainReading> chains;
        ImageReport imported{};
        imported.outcome = IMAGE_READ;
        ASSERT_TRUE(read_chains(picture.get(), imported, chains));
        ASSERT_EQ(chains.size(), c.chains.size());
        for (size_t k = 0; k < chains.size(); ++k) {
            SCOPED_TRACE("chain " + std::to_string(k + 1));
            EXPECT_EQ(chains[k].report.outcome, c.chains[k].outcome);
            EXPECT_EQ(chains[k].report.picture.outcome, IMAGE_READ);
            EXPECT_EQ(chains[k].sound, c.chains[k].payload != nullptr);
            if (c.chains[k].payload) {
                EXPECT_EQ(payload_of(chains[k]), *c.chains[k].payload);
            }
        }
        // The first chain is the single reading's, byte for byte and count for count.
        Bytes single;
        DotReport report{};
        report.fail_x = report.fail_y = -1;
        read_picture(copy.get(), single, report, nullptr);
        EXPECT_EQ(chains[0].bytes, single);
        EXPECT_EQ(chains[0].report.outcome, report.outcome);
        EXPECT_EQ(std::memcmp(&chains[0].report.literal, &report.literal, sizeof report.literal),
                  0);
        EXPECT_EQ(chains[0].report.strays, report.strays);
        EXPECT_EQ(chains[0].report.dots, report.dots);
    }
}

// Through the engine's own call on a file: the first chain as dot_decode_picture gives it.
TEST(DotDecodeChains, ReadsAFileChainByChain) {
    qvtest::run_from(qvtest::bin_dir());
    qvtest::TempDir dir;
    Image picture = composed(kCases[0].width, kCases[0].height, kCases[0].pieces);
    const std::string path = dir / "two.bmp";
    ASSERT_TRUE(qvtest::write_ink_bmp(picture.get(), path));

    PictureFile* file = picture_open(path.c_str(), nullptr);
    ASSERT_TRUE(file);
    uint32_t count = 0;
    DotChain* chains = dot_decode_chains(file, 0, &count);
    ASSERT_TRUE(chains);
    ASSERT_EQ(count, 2u);
    qvtest::File stream(std::tmpfile());
    DotReport single{};
    const uint32_t written = dot_decode_picture(file, 0, stream.get(), &single);
    EXPECT_EQ(Bytes(chains[0].bytes, chains[0].bytes + chains[0].count),
              qvtest::read_stream(stream.get()));
    EXPECT_EQ(chains[0].count, written);
    EXPECT_EQ(chains[0].report.outcome, single.outcome);
    EXPECT_EQ(Bytes(chains[1].bytes,
                    chains[1].bytes + std::min<uint32_t>(chains[1].count, uint32_t(kB.size()))),
              kB);
    EXPECT_EQ(chains[1].report.picture.outcome, IMAGE_READ);
    dot_free_chains(chains, count);

    // A picture that does not import still gives its one report.
    chains = dot_decode_chains(file, 1, &count);
    ASSERT_TRUE(chains);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(chains[0].report.outcome, DOT_FAIL_PICTURE);
    EXPECT_EQ(chains[0].count, 0u);
    EXPECT_EQ(chains[0].bytes, nullptr);
    dot_free_chains(chains, count);
    picture_close(file);

    EXPECT_EQ(dot_decode_chains(nullptr, 0, &count), nullptr);
    EXPECT_EQ(count, 0u);
    dot_free_chains(nullptr, 3);
}

TEST(DotChainWords, NamesTheFurtherChains) {
    const struct {
        uint32_t index;
        size_t capacity;
        const char* words;
    } cases[] = {
        {0, 64, ""}, {1, 64, "chain 2"}, {41, 64, "chain 42"}, {1, 8, "chain 2"}, {1, 7, ""},
    };
    for (const auto& c : cases) {
        char out[64] = "x";
        EXPECT_EQ(dot_chain_words(c.index, out, c.capacity), std::strlen(c.words)) << c.index;
        EXPECT_STREQ(out, c.words);
    }
    EXPECT_EQ(dot_chain_words(1, nullptr, 8), 0u);
}
// Copies and rivals are told by the payloads the chains carry, never by chains that read no
// sound payload.
TEST(DotChainCompare, CopiesRivalsAndOthers) {
    const Bytes rival = qvtest::make_payload("a.txt", {'x', 'y', 'z', '!'});
    Bytes trailing = kA;  // a literal reading's stray bytes after the payload
    trailing.insert(trailing.end(), {0x55, 0xAA});
    Bytes damaged = kA;
    damaged[1] ^= 1;  // its checksum
    auto chain = [](const Bytes& bytes, int32_t outcome) {
        DotChain c{};
        c.report.outcome = outcome;
        c.bytes = const_cast<uint8_t*>(bytes.data());
        c.count = uint32_t(bytes.size());
        return c;
    };
    const struct {
        const Bytes* mine;
        int32_t outcome;
        int32_t relation;
        const char* words;
    } cases[] = {
        {&kA, DOT_READ_LITERAL, DOT_CHAIN_COPY, "a copy of chain 3: its file is not written again"},
        {&trailing, DOT_READ_LITERAL, DOT_CHAIN_COPY,
         "a copy of chain 3: its file is not written again"},
        {&rival, DOT_READ_CAREFUL, DOT_CHAIN_RIVAL,
         "the stored name a.txt is also chain 3's, with other contents; nothing written"},
        {&kB, DOT_READ_LITERAL, DOT_CHAIN_OTHER, ""},
        {&kA, DOT_FAIL_LOST, DOT_CHAIN_OTHER, ""},  // bytes as read, no payload
        {&damaged, DOT_READ_LITERAL, DOT_CHAIN_OTHER, ""},
    };
    const DotChain earlier = chain(kA, DOT_READ_CAREFUL);
    for (const auto& c : cases) {
        const DotChain mine = chain(*c.mine, c.outcome);
        const int32_t relation = dot_chain_compare(&mine, &earlier);
        EXPECT_EQ(relation, c.relation) << c.words;
        char out[256] = "x";
        EXPECT_EQ(dot_chain_compare_words(relation, 2, "a.txt", out, sizeof out),
                  std::strlen(c.words));
        EXPECT_STREQ(out, c.words);
    }
    EXPECT_EQ(dot_chain_compare(nullptr, &earlier), DOT_CHAIN_OTHER);
    char small[20];
    EXPECT_EQ(dot_chain_compare_words(DOT_CHAIN_COPY, 0, "a.txt", small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}

}  // namespace
