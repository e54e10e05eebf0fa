// What a chain carries, for the page's label: the stored name, the data's size and its SHA-256,
// which lets a reader check the file that came back from paper against the one that went onto it.
#include <algorithm>
#include <vector>

#include "pdf_internal.h"
#include "sha256_digest.h"

bool pdf_chain_contents(const Dot* chain, PdfContents& contents) {
    contents = PdfContents{};
    // The dots oldest first: the start dot, the marker, then one dot a bit, low bit first.
    std::vector<const Dot*> dots;
    for (const Dot* dot = chain; dot; dot = dot->link) dots.push_back(dot);
    if (dots.size() < 2 || (dots.size() - 2) % 8) return false;
    std::vector<uint8_t> bytes((dots.size() - 2) / 8);
    for (size_t bit = 0; bit < bytes.size() * 8; ++bit) {
        const uint16_t size = dots[dots.size() - 3 - bit]->size;
        if (size != QV_ONE_SIZE && size != QV_ZERO_SIZE) return false;
        if (size == QV_ONE_SIZE) bytes[bit / 8] |= uint8_t(1u << (bit % 8));
    }
    // The payload: marker, checksum, body length (low byte first), then name, 0, data.
    if (bytes.size() < 4 || bytes[0] != 0x0A) return false;
    const size_t length = bytes[2] | size_t(bytes[3]) << 8;
    if (bytes.size() != 4 + length) return false;
    uint32_t sum = bytes[2] + bytes[3];
    for (size_t i = 4; i < bytes.size(); ++i) sum += bytes[i];
    if (uint8_t(sum) != bytes[1]) return false;
    const auto body = bytes.begin() + 4;
    const auto end = std::find(body, bytes.end(), uint8_t(0));
    if (end == bytes.end()) return false;
    contents.name.assign(body, end);
    contents.size = uint64_t(bytes.end() - end - 1);
    contents.digest = sha256_digest(&*end + 1, contents.size);
    contents.known = true;
    return true;
}

std::string pdf_hex(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}
