// Replays every input kept under tests/crashers/<surface>/ (the fuzzers' finds and the
// hand-made hostile inputs that once crashed or misbehaved) through the surface it was found
// on, with the fuzzers' own checks: nothing outside the output folder changes, no temporary
// or empty file stays, an existing file changes only when a file was reported written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "quorvel.h"
#include "spi_support.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Unpacks a payload into the harnesses' output folder and checks the result.
void unpack_and_check(FILE* in, uint32_t flags) {
    qvfuzz::reset_output();
    char dir[QV_PATH_MAX];
    std::snprintf(dir, sizeof dir, "%s/out/", qvfuzz::root().c_str());
    PayloadResult result{-1, 0, 0, 0, 0, 0, 0, 0};
    payload_unpack_to(in, dir, sizeof dir, flags, &result);
    EXPECT_TRUE(qvfuzz::outside_untouched());
    EXPECT_TRUE(qvfuzz::output_consistent(result.status == PAYLOAD_DONE ? dir : nullptr));
}

void replay(const std::string& surface, const fs::path& input) {
    const Bytes bytes = qvtest::read_file(input.string());
    if (surface.starts_with("import-")) {
        spitest::Plugin plugin(surface.substr(7) + ".spi");
        ASSERT_TRUE(plugin.loaded());
        (void)plugin.accepts(bytes);
        spitest::Picture got;
        (void)plugin.decode(input.string(), got);
    } else if (surface == "read-path") {
        qvtest::run_from(qvtest::bin_dir());
        qvtest::File stream(std::tmpfile());
        if (dot_decode(input.c_str(), stream.get())) {
            std::rewind(stream.get());
            unpack_and_check(stream.get(), PAYLOAD_REPLACE);
        }
    } else if (surface == "unpack") {
        if (bytes.empty()) return;
        qvtest::File in(std::tmpfile());
        std::fwrite(bytes.data() + 1, 1, bytes.size() - 1, in.get());
        std::rewind(in.get());
        unpack_and_check(in.get(), (bytes[0] & 1) ? PAYLOAD_REPLACE : 0);
    } else {
        ADD_FAILURE() << "no surface named " << surface;
    }
}

TEST(Crashers, EveryKeptInputIsHandledSafely) {
    const fs::path kept = fs::path(QV_TEST_SOURCE_DIR) / "crashers";
    size_t replayed = 0;
    for (const auto& folder : fs::directory_iterator(kept)) {
        if (!folder.is_directory()) continue;
        size_t here = 0;
        for (const auto& input : fs::directory_iterator(folder.path())) {
            SCOPED_TRACE(input.path().string());
            replay(folder.path().filename().string(), input.path());
            ++here;
        }
        // A surface's folder is there for what it keeps: an empty one means inputs were lost.
        EXPECT_GT(here, 0u) << folder.path();
        replayed += here;
    }
    // The kept inputs travel with the sources; none found means the test looked elsewhere.
    EXPECT_GT(replayed, 0u) << kept;
}
}  // namespace
