// Reasons: the steps of unpacking repeated without their effects, so that a front end can say
// why it failed. Nothing here is on the path of a conversion; a reading and a writing tell their
// own failures in their reports.
#include <cstdio>
#include <cstring>
#include <vector>

#include "quorvel.h"

int32_t payload_facts(FILE* in, PayloadFacts* facts) noexcept {
    if (!in || !facts) return 0;
    *facts = PayloadFacts{};
    try {
        std::vector<uint8_t> bytes;
        for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(uint8_t(c));
        facts->available = uint32_t(bytes.size());
        if (bytes.size() < 4) return 0;
        facts->marker = bytes[0] == 0x0A;  // the payload's marker byte
        facts->length = uint32_t(bytes[2] | bytes[3] << 8);
        if (bytes.size() - 4 < facts->length || facts->length == 0) return 0;
        const uint8_t* body = bytes.data() + 4;
        const void* end = std::memchr(body, 0, facts->length);
        facts->named = end != nullptr;
        const size_t nameLength =
            end ? size_t(static_cast<const uint8_t*>(end) - body) : facts->length;
        std::snprintf(facts->name, sizeof facts->name, "%.*s", int(nameLength),
                      reinterpret_cast<const char*>(body));
        // The checksum covers the two length bytes and the body.
        const uint8_t sum =
            payload_sum(body, uint16_t(facts->length), payload_sum(bytes.data() + 2, 2, 0));
        facts->sound = facts->marker && sum == bytes[1];
    } catch (...) {
        return 0;
    }
    return facts->sound;
}
