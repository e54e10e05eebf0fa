// The label's SHA-256 as the reader's judge: a payload whose 8-bit sum holds but whose file has
// another digest is not the file, and the careful reading is asked next.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "decode_internal.h"
#include "quorvel.h"
#include "sha256.h"
#include "test_support.h"

namespace {
using Bytes = std::vector<uint8_t>;

struct GrayDeleter {
    void operator()(GrayImage* image) const { gray_free(image); }
};
using Image = std::unique_ptr<GrayImage, GrayDeleter>;

std::string hex16(const Bytes& data) {
    static const char digits[] = "0123456789abcdef";
    const auto digest = qvtest::sha256(data.data(), data.size());
    std::string text;
    for (int i = 0; i < 8; ++i) text += {digits[digest[i] >> 4], digits[digest[i] & 15]};
    return text;
}

TEST(ShaJudge, ASumThatHoldsWithAnotherDigestGoesOnToTheCarefulReading) {
    Bytes data(40);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 5);
    // Two dots of the chain at the wrong size: bit 7 set in one byte and cleared in another,
    // +128 and -128, so the 8-bit sum still holds.
    Bytes flipped = data;
    ASSERT_EQ(flipped[3] & 0x80, 0);
    ASSERT_NE(flipped[4] & 0x80, 0);
    flipped[3] = uint8_t(flipped[3] + 128), flipped[4] = uint8_t(flipped[4] - 128);
    const Bytes truth = qvtest::make_payload("f.bin", data);
    const Bytes misread = qvtest::make_payload("f.bin", flipped);
    ASSERT_EQ(truth[1], misread[1]);  // the same checksum
    const std::string right = hex16(data), wrong = hex16(flipped);
    const struct {
        const char* what;
        const char* sha;
        bool read;
        int32_t outcome;
        bool careful_asked;  // the careful reading judged payloads too
    } cases[] = {
        {"no digits: the sum judges", nullptr, true, DOT_READ_LITERAL, false},
        {"the digits of what the dots carry", wrong.c_str(), true, DOT_READ_LITERAL, false},
        {"the digits of the file that was written", right.c_str(), false, DOT_FAIL_DIGEST, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Image picture(qvtest::draw_chain(misread, 1, 20));
        ASSERT_TRUE(picture);
        Bytes bytes;
        DotReport report{};
        EXPECT_EQ(read_picture(picture.get(), bytes, report, nullptr, c.sha), c.read);
        EXPECT_EQ(report.outcome, c.outcome);
        // The literal reading's bytes, as they are: for a damaged file when refused.
        EXPECT_EQ(bytes, misread);
        EXPECT_EQ(report.judged > 1, c.careful_asked) << report.judged;
        // Refused: the literal payload and at least one the careful reading gave.
        if (c.careful_asked) {
            EXPECT_GE(report.refused, 2u);
        } else {
            EXPECT_EQ(report.refused, 0u);
        }
    }
}
}  // namespace
