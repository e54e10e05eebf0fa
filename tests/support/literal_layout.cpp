/*
 * Places each dot around the previous one. The direction index first gains 128, then goes up one
 * step at a time until a candidate at distance d keeps clear of every older dot. If all 256
 * indices fail, the dot is not placed. literal_layout calls it for the start dot's successor, the
 * marker, and then each bit, and stops at the first refusal, so the failing dot is never added.
 */
#include "literal_layout.h"

#include <cmath>

namespace qvtest {
bool literal_place(std::vector<PlacedDot>& dots, uint8_t& direction, uint16_t size, uint16_t gap) {
    const PlacedDot& p = dots.back();
    const uint16_t d = uint16_t(p.size + size + gap);
    // The plane check widens the previous dot by d rather than testing the candidate, and it runs
    // before any direction is tried.
    if (p.x - d < -32768 || p.x + d > 32767 || p.y - d < -32768 || p.y + d > 32767)
        return false;
    const int64_t r = int64_t(d) + gap;
    direction = uint8_t(direction + 128);
    const uint8_t first = direction;
    do {
        const double theta = direction * 0.02454369260617026;
        const int32_t cx = p.x + int32_t(std::trunc(d * std::cos(theta)));
        const int32_t cy = p.y + int32_t(std::trunc(d * std::sin(theta)));
        bool collides = false;
        // The loop starts at dots.size() - 2, so the previous dot itself is never tested. The
        // 64-bit squares keep distances across the whole plane from overflowing.
        for (size_t i = dots.size() - 1; i-- > 0;) {  // older dots, newest first
            int64_t dx = dots[i].x - cx, dy = dots[i].y - cy;
            if (dx * dx + dy * dy < r * r) {
                collides = true;
                break;
            }
        }
        if (!collides) {
            dots.push_back({int16_t(cx), int16_t(cy), size, direction});
            return true;
        }
        direction = uint8_t(direction + 1);
    } while (direction != first);
    return false;
}

std::vector<PlacedDot> literal_layout(const std::vector<uint8_t>& bytes, bool* cornered) {
    std::vector<PlacedDot> dots{{0, 0, 9, 0}};
    uint8_t direction = 0;
    bool ok = literal_place(dots, direction, 5, 9);
    for (size_t i = 0; ok && i < bytes.size(); ++i)
        for (int mask = 1; ok && mask <= 128; mask <<= 1)
            ok = literal_place(dots, direction, (bytes[i] & mask) ? 6 : 4, 9);
    if (cornered) *cornered = !ok;
    return dots;
}
}  // namespace qvtest
