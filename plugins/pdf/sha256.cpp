// SHA-256 for the page's label, written out from the standard's definition: the digest lets a
// reader check the file that came back from paper against the one that went onto it.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pdf_internal.h"

namespace {
// One constant per round of compress, indexed by the round number.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Every call here passes n between 2 and 25, so neither shift is by 32 or more.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Bytes gather in block until 64 are present, then compress folds them into state. used counts the
// bytes waiting in block, and total counts every byte ever added, for the length that finish
// appends.
struct Sha256 {
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block[64] = {};
    size_t used = 0;
    uint64_t total = 0;

    void compress() {
        uint32_t w[64];
        // Each message word is read big-endian: the bytes 01 02 03 04 give 0x01020304.
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
                   uint32_t(block[4 * i + 2]) << 8 | block[4 * i + 3];
        // Extends the 16 message words to the 64 schedule words, one for each round.
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        // All sums wrap modulo 2^32 because they are uint32_t.
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) +
                                ((e & f) ^ (~e & g)) + kRound[i] + w[i];
            const uint32_t t2 =
                (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        // Adding the working values back into state is what chains each block onto the ones before
        // it.
        state[0] += a, state[1] += b, state[2] += c, state[3] += d;
        state[4] += e, state[5] += f, state[6] += g, state[7] += h;
    }
    void add(const uint8_t* data, size_t size) {
        total += size;
        while (size) {
            // take is what fits in the block. With used 60 and size 10, it takes 4 and compresses,
            // then the next pass takes 6.
            const size_t take = size < 64 - used ? size : 64 - used;
            std::memcpy(block + used, data, take);
            used += take, data += take, size -= take;
            if (used == 64) compress(), used = 0;
        }
    }
    // bits is read before padding because add grows total. After 3 bytes, the 0x80 makes used 4,
    // and 52 zeros reach 56. The 8 length bytes then fill the block and compress it. When used is
    // already past 56, the zeros run through one compress into a fresh block. finish changes
    // state, so it is called only once.
    std::array<uint8_t, 32> finish() {
        const uint64_t bits = total * 8;
        const uint8_t one = 0x80, zero = 0;
        add(&one, 1);
        while (used != 56) add(&zero, 1);
        uint8_t length[8];
        // The bit count is written big-endian, high byte first.
        for (int i = 0; i < 8; ++i) length[i] = uint8_t(bits >> (56 - 8 * i));
        add(length, 8);
        std::array<uint8_t, 32> digest;
        // Each state word gives 4 digest bytes, high byte first.
        for (int i = 0; i < 32; ++i) digest[i] = uint8_t(state[i / 4] >> (24 - 8 * (i % 4)));
        return digest;
    }
};

}  // namespace

std::array<uint8_t, 32> pdf_sha256(const uint8_t* data, size_t size) noexcept {
    Sha256 hash;
    hash.add(data, size);
    return hash.finish();
}

bool pdf_chain_contents(const Dot* chain, PdfContents& contents) {
    // Resetting first means every false return leaves known false.
    contents = PdfContents{};
    // The dots oldest first: the start dot, the marker, then one dot a bit, low bit first.
    std::vector<const Dot*> dots;
    // The walk starts at chain, so the last entries are the oldest dots. The final entry is the
    // start dot, and the one before it is the marker.
    for (const Dot* dot = chain; dot; dot = dot->link) dots.push_back(dot);
    // Besides the start dot and marker, only whole bytes are allowed: 34 dots give 4 bytes.
    if (dots.size() < 2 || (dots.size() - 2) % 8) return false;
    std::vector<uint8_t> bytes((dots.size() - 2) / 8);
    for (size_t bit = 0; bit < bytes.size() * 8; ++bit) {
        // Bit 0 comes from dots[size-3], just before the marker. Bit 8 begins bytes[1].
        const uint16_t size = dots[dots.size() - 3 - bit]->size;
        if (size != QV_ONE_SIZE && size != QV_ZERO_SIZE) return false;
        if (size == QV_ONE_SIZE) bytes[bit / 8] |= uint8_t(1u << (bit % 8));
    }
    // The payload: marker, checksum, body length (low byte first), then name, 0, data.
    if (bytes.size() < 4 || bytes[0] != 0x0A) return false;
    // Low byte first: 0x10, 0x01 gives 272.
    const size_t length = bytes[2] | size_t(bytes[3]) << 8;
    if (bytes.size() != 4 + length) return false;
    // The checksum is the low byte of the sum over the length bytes and the body; the marker and
    // the checksum byte are left out.
    uint32_t sum = bytes[2] + bytes[3];
    for (size_t i = 4; i < bytes.size(); ++i) sum += bytes[i];
    if (uint8_t(sum) != bytes[1]) return false;
    const auto body = bytes.begin() + 4;
    // The name ends at the first zero, and everything after it is the data, which may be empty.
    const auto end = std::find(body, bytes.end(), uint8_t(0));
    if (end == bytes.end()) return false;
    contents.name.assign(body, end);
    contents.size = uint64_t(bytes.end() - end - 1);
    contents.digest = pdf_sha256(&*end + 1, contents.size);
    contents.known = true;
    return true;
}

// Each byte gives two lowercase digits, high half first: 0x3c gives "3c".
std::string pdf_hex(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}
