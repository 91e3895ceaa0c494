#pragma once
// The three kernels, the coverage test and the span fill shared by the global
// methods and the facets. Internal to the rectifier.
#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora::resampling {

inline constexpr uint8_t kBackground = 255;
// Reserved for the facet fill's edge marks: no sampled pixel may carry it.
inline constexpr uint8_t kMarker = 254;

struct SourceView {
    std::vector<const uint8_t*> rows;  // row starts, top row first
    int width = 0, height = 0;
};

// Whether the scan may be sampled at (x, y): the rounded position must lie
// strictly inside columns 1 .. W-3 and rows 1 .. H-3. Compared in doubles so
// that wild positions (a near-degenerate facet) never reach an integer cast.
inline bool Covered(double x, double y, int w, int h) {
    const double rx = x + 0.5, ry = y + 0.5;
    return rx >= 1.0 && rx < w - 2 && ry >= 1.0 && ry < h - 2;
}

inline uint8_t RoundByte(double v) { return static_cast<uint8_t>(static_cast<int>(v + 0.5)); }

template <int Bytes>
inline void Nearest(const SourceView& s, double x, double y, uint8_t* dst) {
    const uint8_t* p = s.rows[static_cast<int>(y + 0.5)] + static_cast<int>(x + 0.5) * Bytes;
    for (int b = 0; b < Bytes; ++b) dst[b] = p[b];
}

// The kernels run only on covered positions (x, y >= 0.5), where floor is a
// plain truncation: no library call per pixel.
template <int Bytes>
inline void Bilinear(const SourceView& s, double x, double y, uint8_t* dst) {
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    if (iy == s.height - 1 || ix == s.width - 1) {
        const uint8_t* p = s.rows[iy] + ix * Bytes;
        for (int b = 0; b < Bytes; ++b) dst[b] = p[b];
        return;
    }
    const double fx = x - ix, fy = y - iy;
    const uint8_t* r0 = s.rows[iy] + ix * Bytes;
    const uint8_t* r1 = s.rows[iy + 1] + ix * Bytes;
    for (int b = 0; b < Bytes; ++b) {
        const double top = r0[b] + fx * (r0[b + Bytes] - r0[b]);
        const double below = r1[b] + fx * (r1[b + Bytes] - r1[b]);
        dst[b] = RoundByte(top + fy * (below - top));
    }
}

// Cubic convolution weights for a = -1 at offsets -1, 0, +1, +2.
inline void CubicWeights(double t, double w[4]) {
    const double t2 = t * t, t3 = t2 * t;
    w[0] = -t3 + 2 * t2 - t;
    w[1] = t3 - 2 * t2 + 1;
    w[2] = -t3 + t2 + t;
    w[3] = t3 - t2;
}

// Bytes as doubles by table: a load instead of an integer conversion per tap.
struct ByteToDouble {
    double v[256];
    constexpr ByteToDouble() : v() {
        for (int i = 0; i < 256; ++i) v[i] = i;
    }
};
inline constexpr ByteToDouble kByteToDouble{};

template <int Bytes>
inline void Bicubic(const SourceView& s, double x, double y, uint8_t* dst) {
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    if (iy == s.height - 2 || ix == s.width - 2 || iy == 0 || ix == 0) {
        const uint8_t* p = s.rows[iy] + ix * Bytes;
        for (int b = 0; b < Bytes; ++b) dst[b] = p[b];
        return;
    }
    double wx[4], wy[4];
    CubicWeights(x - ix, wx);
    CubicWeights(y - iy, wy);
    double v[Bytes] = {};
    for (int r = 0; r < 4; ++r) {
        const uint8_t* p = s.rows[iy - 1 + r] + (ix - 1) * Bytes;
        double h[Bytes] = {};
        for (int c = 0; c < 4; ++c)
            for (int b = 0; b < Bytes; ++b) h[b] += wx[c] * kByteToDouble.v[p[c * Bytes + b]];
        for (int b = 0; b < Bytes; ++b) v[b] += wy[r] * h[b];
    }
    for (int b = 0; b < Bytes; ++b) dst[b] = RoundByte(v[b] < 0 ? 0.0 : v[b] > 255 ? 255.0 : v[b]);
}

template <int Bytes, int Kernel>
inline void Sample(const SourceView& s, double x, double y, uint8_t* dst) {
    if constexpr (Kernel == 0)
        Nearest<Bytes>(s, x, y, dst);
    else if constexpr (Kernel == 1)
        Bilinear<Bytes>(s, x, y, dst);
    else
        Bicubic<Bytes>(s, x, y, dst);
    if (dst[0] == kMarker) dst[0] = kBackground;
}

// Fills columns j0..j1 (inclusive) of one output row: map(j, x, y) gives the
// scan position of column j. `mask`, where given, gets 255 for a sampled
// pixel and 0 for one outside the scan.
template <int Bytes, int Kernel, class Map>
inline void FillSpanT(const SourceView& s, uint8_t* row, int j0, int j1, const Map& map, uint8_t* mask) {
    for (int j = j0; j <= j1; ++j) {
        double x, y;
        map(j, x, y);
        uint8_t* dst = row + static_cast<size_t>(j) * Bytes;
        const bool covered = Covered(x, y, s.width, s.height);
        if (covered) {
            Sample<Bytes, Kernel>(s, x, y, dst);
        } else {
            for (int b = 0; b < Bytes; ++b) dst[b] = kBackground;
        }
        if (mask) mask[j] = covered ? 255 : 0;
    }
}

template <class Map>
inline void FillSpan(const SourceView& s, int bytes, int kernel, uint8_t* row, int j0, int j1, const Map& map,
                     uint8_t* mask = nullptr) {
    if (bytes == 1) {
        if (kernel == 0) FillSpanT<1, 0>(s, row, j0, j1, map, mask);
        else if (kernel == 1) FillSpanT<1, 1>(s, row, j0, j1, map, mask);
        else FillSpanT<1, 2>(s, row, j0, j1, map, mask);
    } else {
        if (kernel == 0) FillSpanT<3, 0>(s, row, j0, j1, map, mask);
        else if (kernel == 1) FillSpanT<3, 1>(s, row, j0, j1, map, mask);
        else FillSpanT<3, 2>(s, row, j0, j1, map, mask);
    }
}

} // namespace velmora::resampling
