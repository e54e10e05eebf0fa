// SHA-256 from the standard's definition (FIPS 180-4): the 64 rounds over 64-byte blocks, the
// padding with 0x80, zeros and the length in bits, big-endian words.
#include "sha256_digest.h"

#include <cstring>

namespace {
// The 64 round constants; round i of compress adds kRound[i].
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// compress calls this only with counts from 2 to 25, so neither shift reaches 32.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// add fills block and runs compress on each full 64 bytes, and finish pads, appends the length and
// reads the digest out of state.
struct Sha256 {
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block[64] = {};
    // used is how many bytes of block are filled, 0 to 63 between calls; total counts every byte
    // given to add, padding included.
    size_t used = 0;
    uint64_t total = 0;

    void compress() {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
                   uint32_t(block[4 * i + 2]) << 8 | block[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) +
                                ((e & f) ^ (~e & g)) + kRound[i] + w[i];
            const uint32_t t2 =
                (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        // The round results are added into state rather than replacing it, which chains each block
        // onto the ones before.
        state[0] += a, state[1] += b, state[2] += c, state[3] += d;
        state[4] += e, state[5] += f, state[6] += g, state[7] += h;
    }
    void add(const uint8_t* data, size_t size) {
        total += size;
        while (size) {
            // Only what fits the block is taken: with used 60 and 10 bytes given, 4 fill it,
            // compress runs, and the other 6 start the next block.
            const size_t take = size < 64 - used ? size : 64 - used;
            std::memcpy(block + used, data, take);
            used += take, data += take, size -= take;
            if (used == 64) compress(), used = 0;
        }
    }
    std::array<uint8_t, 32> finish() {
        // The bit length is taken before padding, because the add calls below raise total too.
        const uint64_t bits = total * 8;
        const uint8_t one = 0x80, zero = 0;
        // The zeros run until 8 bytes of the block remain for the length. After 55 data bytes the
        // 0x80 makes 56 and no zero follows; after 60 it makes 61, so 3 zeros finish that block
        // and 56 begin the next.
        add(&one, 1);
        while (used != 56) add(&zero, 1);
        uint8_t length[8];
        for (int i = 0; i < 8; ++i) length[i] = uint8_t(bits >> (56 - 8 * i));
        add(length, 8);
        std::array<uint8_t, 32> digest;
        for (int i = 0; i < 32; ++i) digest[i] = uint8_t(state[i / 4] >> (24 - 8 * (i % 4)));
        return digest;
    }
};

// hex_value returns -1 for any character that is not a hex digit, and sha256_prefix_valid refuses
// the prefix on that.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::array<uint8_t, 32> sha256_digest(const uint8_t* data, size_t size) noexcept {
    Sha256 hash;
    // A null data skips add, so it hashes as the empty message whatever size says.
    if (data) hash.add(data, size);
    return hash.finish();
}

bool sha256_prefix_valid(const char* hex) noexcept {
    if (!hex) return false;
    size_t n = 0;
    // The loop stops at a 65th character or at a non-hex one; exactly 64 digits end the loop with
    // n at 64 and pass.
    for (; hex[n]; ++n)
        if (n == 64 || hex_value(hex[n]) < 0) return false;
    return n >= 8;
}

bool sha256_begins_with(const uint8_t* data, size_t size, const char* hex) noexcept {
    if (!sha256_prefix_valid(hex)) return false;
    const std::array<uint8_t, 32> digest = sha256_digest(data, size);
    for (size_t i = 0; hex[i]; ++i) {
        // Even positions compare the high nibble and odd ones the low: the prefix "a3" checks
        // digest[0] >> 4 against 10 and digest[0] & 15 against 3.
        const int nibble = i % 2 ? digest[i / 2] & 15 : digest[i / 2] >> 4;
        if (nibble != hex_value(hex[i])) return false;
    }
    return true;
}
