// The programs' scratch stream: binary both ways, each its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform.h"

namespace {
std::vector<uint8_t> all_of(FILE* stream) {
    std::vector<uint8_t> bytes;
    for (int c; (c = std::fgetc(stream)) != EOF;) bytes.push_back(uint8_t(c));
    return bytes;
}

TEST(PlatformTempFile, KeepsEveryByteAndRewinds) {
    FILE* stream = platform_temp_file();
    ASSERT_NE(stream, nullptr);
    // Line ends, the old end-of-file mark and a zero: what a text-mode stream would change.
    const std::vector<uint8_t> bytes = {'a', '\r', '\n', '\n', 0x1A, 0, 0xFF, '\r'};
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), bytes.size());
    std::rewind(stream);
    EXPECT_EQ(all_of(stream), bytes);
    // Written again after a rewind, it is read and written at its current position.
    std::rewind(stream);
    ASSERT_EQ(std::fputc('b', stream), 'b');
    std::rewind(stream);
    EXPECT_EQ(std::fgetc(stream), 'b');
    EXPECT_EQ(std::fclose(stream), 0);
}

TEST(PlatformTempFile, StreamsAreApart) {
    FILE* one = platform_temp_file();
    FILE* two = platform_temp_file();
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    std::fputc('1', one);
    std::fputc('2', two);
    std::rewind(one);
    std::rewind(two);
    EXPECT_EQ(std::fgetc(one), '1');
    EXPECT_EQ(std::fgetc(two), '2');
    std::fclose(one);
    std::fclose(two);
}
}  // namespace
