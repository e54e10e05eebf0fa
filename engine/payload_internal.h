// The payload's rules that the reader and the unpacker's tests share: the marker, what makes
// a payload sound, the unpacker's name rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Changes the parts of a relative stored name (as the unpacker splits it) so that none acts by
// being there: leading dots become '_', a Windows device name gets '_' before it, a name ending
// in a code suffix gets ".txt" after it; with windows also the code suffixes only Windows loads,
// trailing dots and spaces and the characters Windows refuses. Returns the PAYLOAD_RENAMED_*
// bits of the rules that changed something; 0 leaves every part as it was.
uint32_t payload_safe_parts(std::vector<std::string>& parts, bool windows);

// The payload's first byte.
constexpr uint8_t kPayloadMarker = 0x0A;

// True when bytes hold a payload that unpacks: the marker, a body of L bytes that the bytes
// hold whole, a name ended by a 0 byte with at least one data byte after it, and a checksum
// that holds.
bool payload_sound(const uint8_t* bytes, size_t count) noexcept;

// What a reading takes as the file: a sound payload and, when the user gave the first digits of
// the file's SHA-256 (the PDF page's label prints 16), one whose data has that digest. It counts
// what it was asked, for the reading's report.
struct PayloadJudge {
    const char* sha = nullptr;  // hex digits (sha256_prefix_valid), or null: the sum alone
    uint32_t asked = 0;         // payloads judged
    uint32_t refused = 0;       // of them, sound ones whose data has another digest
    // The digest judges: a wrong payload no longer passes 1 time in 256.
    bool strong() const { return sha != nullptr; }
    bool accepts(const uint8_t* bytes, size_t count) noexcept;
};
