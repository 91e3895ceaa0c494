#pragma once
// The smooth transform the lattice's points are judged against.
#include "points/ControlPointSet.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace velmora {

// Image position as a polynomial of the ground position: third order where
// the points are many (paper warps in waves a second order does not follow:
// 2-4 px at 300 dpi on a sheet with 0.2 mm of warp), else second order, else
// affine; scaled to keep the normal equations well conditioned.
inline constexpr int kMaxTerms = 10;

struct SmoothTransform {
    int terms = 0;
    double X0 = 0, Y0 = 0, S = 1;
    double cx[kMaxTerms] = {}, cy[kMaxTerms] = {};

    void Basis(double X, double Y, double b[kMaxTerms]) const {
        const double u = (X - X0) / S, v = (Y - Y0) / S;
        b[0] = 1;
        b[1] = u;
        b[2] = v;
        b[3] = u * u;
        b[4] = u * v;
        b[5] = v * v;
        b[6] = u * u * u;
        b[7] = u * u * v;
        b[8] = u * v * v;
        b[9] = v * v * v;
    }
    ImagePoint Map(double X, double Y) const {
        double b[kMaxTerms];
        Basis(X, Y, b);
        double x = 0, y = 0;
        for (int i = 0; i < terms; ++i) {
            x += cx[i] * b[i];
            y += cy[i] * b[i];
        }
        return {static_cast<float>(x), static_cast<float>(y)};
    }
    // Least squares over the points whose `use` is set; false when singular.
    bool Fit(const std::vector<GroundPoint>& ground, const std::vector<ImagePoint>& image,
             const std::vector<size_t>& index, const std::vector<char>& use) {
        size_t n = 0;
        double sx = 0, sy = 0;
        for (size_t i = 0; i < index.size(); ++i)
            if (use[i]) {
                ++n;
                sx += ground[index[i]].X;
                sy += ground[index[i]].Y;
            }
        terms = n >= 24 ? 10 : n >= 10 ? 6 : n >= 4 ? 3 : 0;
        if (terms == 0) return false;
        X0 = sx / n;
        Y0 = sy / n;
        S = 1.0;
        for (size_t i = 0; i < index.size(); ++i)
            if (use[i]) S = std::max({S, std::fabs(ground[index[i]].X - X0), std::fabs(ground[index[i]].Y - Y0)});
        double A[kMaxTerms][kMaxTerms + 2] = {};
        for (size_t i = 0; i < index.size(); ++i) {
            if (!use[i]) continue;
            double b[kMaxTerms];
            Basis(ground[index[i]].X, ground[index[i]].Y, b);
            for (int r = 0; r < terms; ++r) {
                for (int c = 0; c < terms; ++c) A[r][c] += b[r] * b[c];
                A[r][kMaxTerms] += b[r] * image[index[i]].x;
                A[r][kMaxTerms + 1] += b[r] * image[index[i]].y;
            }
        }
        for (int c = 0; c < terms; ++c) {
            int pivot = c;
            for (int r = c + 1; r < terms; ++r)
                if (std::fabs(A[r][c]) > std::fabs(A[pivot][c])) pivot = r;
            if (std::fabs(A[pivot][c]) < 1e-12) return false;
            for (int k = 0; k < kMaxTerms + 2; ++k) std::swap(A[c][k], A[pivot][k]);
            for (int r = 0; r < terms; ++r) {
                if (r == c) continue;
                const double f = A[r][c] / A[c][c];
                for (int k = c; k < kMaxTerms + 2; ++k) A[r][k] -= f * A[c][k];
            }
        }
        for (int r = 0; r < terms; ++r) {
            cx[r] = A[r][kMaxTerms] / A[r][r];
            cy[r] = A[r][kMaxTerms + 1] / A[r][r];
        }
        return true;
    }
};

} // namespace velmora
