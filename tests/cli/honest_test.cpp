// What the console says and keeps when a picture does not give the file whole: a chain that
// breaks off, a stored name that cannot take the damaged file, and -sha, the label's digest as
// the judge.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "own.h"
#include "quorvel.h"
#include "run_program.h"
#include "sha256.h"
#include "test_support.h"

namespace {
using qvtest::after_banner;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kProgram = qvtest::program_path(qvtest::bin_dir(), "quorvel");

using Image = qv::Gray;

std::string hex(const Bytes& data, size_t digits) {
    static const char kDigits[] = "0123456789abcdef";
    const auto digest = qvtest::sha256(data.data(), data.size());
    std::string text;
    for (size_t i = 0; i < digits; ++i) text += kDigits[(digest[i / 2] >> (i % 2 ? 0 : 4)) & 15];
    return text;
}

class Honest : public ::testing::Test {
   protected:
    void SetUp() override { qvtest::run_from(qvtest::bin_dir()); }
    qvtest::Run quorvel(const std::vector<std::string>& args) {
        return qvtest::run_program(kProgram, args, dir_.path().string());
    }
    std::string at(const std::string& name) const { return dir_ / name; }

    // The chain of payload, one unit a pixel with a margin of 20, as a 1-bit bitmap named name,
    // without the dots of its last `lost` bytes: a torn-off end.
    void draw(const Bytes& payload, size_t lost, const std::string& name) {
        Dot* chain = dot_place(QV_START_SIZE, QV_GAP, nullptr);
        chain = dot_place(QV_MARKER_SIZE, QV_GAP, chain);
        for (uint8_t byte : payload)
            for (int mask = 1; mask <= 128; mask <<= 1)
                chain = dot_place((byte & mask) ? QV_ONE_SIZE : QV_ZERO_SIZE, QV_GAP, chain);
        ASSERT_TRUE(chain);
        int16_t minx, miny, maxx, maxy;
        dot_bounds(&minx, &miny, &maxx, &maxy, chain);
        Image ink(gray_create(uint16_t(maxx - minx + 41), uint16_t(maxy - miny + 41)));
        size_t newer = 0;  // dots newer than this one
        for (const Dot* d = chain; d; d = d->link, ++newer)
            if (newer >= 8 * lost)
                gray_disc(uint16_t(d->x - minx + 20), uint16_t(d->y - miny + 20), d->size, 1,
                          GRAY_SET, ink.get());
        dot_free_chain(chain);
        ASSERT_NE(gray_write_bmp(at(name).c_str(), 1, ink.get()), 0u);
    }

    qvtest::TempDir dir_;
};

// A chain whose last 11 bytes are gone: what came back is kept as a damaged file, under the
// stored name while it is free, then under the picture's name, which is never replaced.
TEST_F(Honest, ATornChainKeepsWhatCameBackAndSaysWhatIsMissing) {
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t('a' + i % 26);
    const Bytes payload = qvtest::make_payload("notes.txt", data);  // a body of 110 bytes
    draw(payload, 11, "torn.bmp");
    const Bytes came(data.begin(), data.begin() + 89);  // 99 body bytes: the name, its end, 89
    const std::string lost =
        "decode error: torn.bmp (the chain breaks off after 99 of 110 bytes, "
        "11 missing; ";
    const struct {
        std::string err;
        std::string file;  // holds what came back
    } runs[] = {
        {lost + "damaged file written: notes.txt)\n", "notes.txt"},
        {lost + "damaged file written: torn.bmp.damaged)\n", "torn.bmp.damaged"},
        {lost + "exists: torn.bmp.damaged; a damaged file never replaces one)\n",
         "torn.bmp.damaged"},
    };
    for (const auto& r : runs) {
        const qvtest::Run run = quorvel({"torn.bmp"});
        EXPECT_EQ(after_banner(run.out), "");
        EXPECT_EQ(run.err, r.err);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(qvtest::read_file(at(r.file)), came);
    }
    // The file of the first run stays as it was.
    EXPECT_EQ(qvtest::read_file(at("notes.txt")), came);
}

// A damaged payload whose stored name is unsafe: the damage is what the line says.
TEST_F(Honest, ADamagedPayloadWithAnUnsafeNameGoesUnderThePicturesName) {
    draw(qvtest::make_payload("a/../b.txt", {'x', 'y'}, 1), 0, "bad.bmp");
    const qvtest::Run run = quorvel({"bad.bmp"});
    EXPECT_EQ(run.err,
              "decode error: bad.bmp (checksum does not match; damaged file written: "
              "bad.bmp.damaged)\n");
    EXPECT_EQ(qvtest::read_file(at("bad.bmp.damaged")), (Bytes{'x', 'y'}));
    EXPECT_EQ(run.status, 1);
}

TEST_F(Honest, ShaTakesOnlyTheFileWithThatDigest) {
    const Bytes data = {'h', 'e', 'l', 'l', 'o', '\n'};
    draw(qvtest::make_payload("hi.txt", data), 0, "hi.bmp");
    const std::string right = hex(data, 16);
    std::string wrong = right;
    wrong[15] = wrong[15] == '0' ? '1' : '0';
    std::string upper = hex(data, 64);
    for (char& c : upper) c = char(std::toupper(c));
    // Matching digits, in either case and of any length from 8: the file.
    for (const std::string& sha : {right.substr(0, 8), right, upper}) {
        const qvtest::Run run = quorvel({"-sha", sha, "hi.bmp"});
        EXPECT_EQ(after_banner(run.out), "-> hi.txt\n") << sha;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        fs::remove(at("hi.txt"));
    }
    // Other digits: no file under its stored name, the bytes as read under the picture's.
    const qvtest::Run run = quorvel({"-sha", wrong, "hi.bmp"});
    EXPECT_EQ(after_banner(run.out), "");
    EXPECT_TRUE(std::regex_match(
        run.err, std::regex("decode error: hi\\.bmp \\(no reading gives a file whose SHA-256 "
                            "begins with " +
                            wrong +
                            ": [1-9][0-9]* sound of [1-9][0-9]* "
                            "payloads judged; damaged file written: hi\\.bmp\\.damaged\\)\n")))
        << run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(fs::exists(at("hi.txt")));
    EXPECT_EQ(qvtest::read_file(at("hi.bmp.damaged")), data);
    // To standard output: nothing at all.
    const qvtest::Run piped = quorvel({"-q", "-sha", wrong, "-o", "-", "hi.bmp"});
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.status, 1);
}

// Digits a reader cannot judge by are a mistake on the command line: nothing is read.
TEST_F(Honest, ShaRefusesWhatIsNoPrefixOfADigest) {
    draw(qvtest::make_payload("hi.txt", {'h', 'i'}), 0, "hi.bmp");
    const std::string why =
        " (8 to 64 hex digits of the file's SHA-256, as the PDF page's label "
        "prints them)\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
        int status;
    } cases[] = {
        {{"-sha", "1234567", "hi.bmp"}, "bad -sha: 1234567" + why, 2},
        {{"-sha", "1234567g", "hi.bmp"}, "bad -sha: 1234567g" + why, 2},
        {{"-sha", std::string(65, 'a'), "hi.bmp"}, "bad -sha: " + std::string(65, 'a') + why, 2},
        {{"hi.bmp", "-sha"},
         "nothing after -sha: the digits of the file's SHA-256 are missing\n",
         1},
    };
    for (const auto& c : cases) {
        fs::remove(at("hi.txt"));
        const qvtest::Run run = quorvel(c.args);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
        // A refused -sha reads nothing; after the last picture it comes too late to matter.
        EXPECT_EQ(fs::exists(at("hi.txt")), c.status == 1);
    }
}
}  // namespace
