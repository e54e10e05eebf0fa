// Reasons: the steps of writing and unpacking repeated without their effects, so that a front
// end can say why one of them failed. Nothing here is on the path of a conversion; a reading
// tells its own failures in its report.
#include <cstdio>
#include <cstring>
#include <vector>

#include "quorvel.h"

int32_t dot_reach(FILE* in, DotReach* reach) noexcept {
    if (!in || !reach) return 0;
    *reach = DotReach{};
    // The sizes and gap of dot_encode.
    Dot* chain = dot_place(QV_START_SIZE, QV_GAP, nullptr);
    Dot* marker = chain ? dot_place(QV_MARKER_SIZE, QV_GAP, chain) : nullptr;
    if (!marker) {
        dot_free_chain(chain);
        return 0;
    }
    chain = marker;
    bool closed = false;
    for (int c; (c = std::fgetc(in)) != EOF;) {
        ++reach->bytes;
        for (int mask = 1; mask <= 128 && !closed; mask <<= 1) {
            Dot* dot = dot_place((c & mask) ? QV_ONE_SIZE : QV_ZERO_SIZE, QV_GAP, chain);
            if (!dot) {
                closed = true;
                break;
            }
            chain = dot;
        }
        if (!closed) ++reach->placed;
    }
    dot_bounds(&reach->minx, &reach->miny, &reach->maxx, &reach->maxy, chain);
    dot_free_chain(chain);
    return closed ? 0 : 1;
}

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
