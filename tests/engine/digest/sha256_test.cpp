// The one SHA-256 of the programs, the PDF plug-ins and the tests: the standard's examples, every
// length around the block and padding borders, and the prefixes a reader takes as a judge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sha256.h"
#include "sha256_digest.h"

namespace {
std::string hex(const std::array<uint8_t, 32>& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) text += {digits[b >> 4], digits[b & 15]};
    return text;
}

const uint8_t* bytes_of(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

TEST(Sha256Digest, TheStandardsExamples) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(sha256_digest(bytes_of(c.text), c.text.size())), c.digest)
            << '"' << c.text << '"';
}

TEST(Sha256Digest, EveryLengthAroundTheBlockBorders) {
    // The digests of the first 0, 1, ..., 200 bytes of the counter stream, laid end to end and
    // hashed once more; the figure is Python's hashlib over the same bytes.
    const std::vector<uint8_t> stream = qvtest::counter_digest_stream(200);
    std::vector<uint8_t> all;
    for (size_t length = 0; length <= stream.size(); ++length) {
        const auto digest = sha256_digest(stream.data(), length);
        all.insert(all.end(), digest.begin(), digest.end());
    }
    EXPECT_EQ(hex(sha256_digest(all.data(), all.size())),
              "abceac9f7999dae20cfa58d19eda9ff4c95e0b8f9d6046bd41993a85ae89b28a");
    EXPECT_EQ(hex(sha256_digest(stream.data(), 55)),
              "4c79778d049b8799adaf92a9d6b0607939d086052c532b7e3341745aded12454");
}

TEST(Sha256Digest, PrefixesAReaderJudgesBy) {
    // "abc": ba7816bf 8f01cfea ...
    const std::string abc = "abc";
    const struct {
        const char* prefix;
        bool valid;
        bool matches;
    } cases[] = {
        {"ba7816bf", true, true},
        {"BA7816BF8F01CFEA", true, true},
        {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", true, true},
        {"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad0", false, false},
        {"ba7816be", true, false},
        {"ba7816bf8f01cfeb", true, false},
        {"ba7816b", false, false},
        {"", false, false},
        {"ba7816bg", false, false},
        {"ba7816bf ", false, false},
        {"0xba7816bf", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha256_prefix_valid(c.prefix), c.valid) << c.prefix;
        EXPECT_EQ(sha256_begins_with(bytes_of(abc), abc.size(), c.prefix), c.matches) << c.prefix;
    }
    EXPECT_FALSE(sha256_prefix_valid(nullptr));
}
}  // namespace
