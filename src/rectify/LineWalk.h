#pragma once
// The facet edges: a fixed-point line walk (16 fractional bits) between
// whole-pixel ends, marking every pixel it passes through `mark(x, y)`.
// Positions are 64-bit so that sides up to the kit's largest image cannot overflow.
#include <cstdint>
#include <cstdlib>

namespace velmora {

template <class Mark>
void WalkLine(int x0, int y0, int x1, int y1, const Mark& mark) {
    constexpr int kShift = 16;
    constexpr int64_t kOne = int64_t{1} << kShift, kHalf = kOne / 2;
    const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    const bool steep = std::llabs(dy) > std::llabs(dx);
    const int64_t major = steep ? dy : dx, minor = steep ? dx : dy;
    const int64_t step = major == 0 ? 0 : (minor * kOne) / major;
    if (steep) {
        int64_t p = int64_t{x0} * kOne + kHalf;
        for (int y = y0;; y += dy > 0 ? 1 : -1) {
            mark(static_cast<int>(p >> kShift), y);
            p += dy > 0 ? step : -step;
            if (y == y1) break;
        }
    } else {
        int64_t p = int64_t{y0} * kOne + kHalf;
        for (int x = x0;; x += dx > 0 ? 1 : -1) {
            mark(x, static_cast<int>(p >> kShift));
            p += dx > 0 ? step : -step;
            if (x == x1) break;
        }
    }
}

} // namespace velmora
