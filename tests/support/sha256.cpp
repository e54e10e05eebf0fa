#include "sha256.h"

#include "sha256_digest.h"

namespace qvtest {
// The engine's own: one SHA-256 for the programs, the plug-ins and the tests, checked against
// known answers in tests/engine/digest/sha256_test.cpp.
std::array<uint8_t, 32> sha256(const uint8_t* data, size_t size) {
    return sha256_digest(data, size);
}

std::vector<uint8_t> counter_digest_stream(size_t size) {
    std::vector<uint8_t> out;
    for (uint32_t counter = 0; out.size() < size; ++counter) {
        const uint8_t le[4] = {uint8_t(counter), uint8_t(counter >> 8), uint8_t(counter >> 16),
                               uint8_t(counter >> 24)};
        auto digest = sha256(le, 4);
        out.insert(out.end(), digest.begin(), digest.end());
    }
    out.resize(size);
    return out;
}
}  // namespace qvtest
