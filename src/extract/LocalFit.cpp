// Small polynomial fits with their standard errors.
#include "extract/LocalFit.h"

#include <algorithm>
#include <cmath>

namespace velmora {

// Evaluates in the scaled parameter u that FitLocal solved in; coef[2] is read only when the fit
// has three terms.
double LocalFit::At(double t) const {
    const double u = (t - t0) / scale;
    return coef[0] + coef[1] * u + (terms > 2 ? coef[2] * u * u : 0.0);
}

// Returns sigma times the root of b'*inverse*b with b = (1, u, u*u) cut to `terms`; max(0, q)
// keeps rounding from passing a slightly negative q to sqrt.
double LocalFit::StandardError(double t, double sigma) const {
    const double u = (t - t0) / scale;
    const double b[3] = {1.0, u, u * u};
    double q = 0.0;
    for (int i = 0; i < terms; ++i)
        for (int j = 0; j < terms; ++j) q += b[i] * inverse[i][j] * b[j];
    return sigma * std::sqrt(std::max(0.0, q));
}

bool FitLocal(const double* t, const double* v, size_t n, int terms, LocalFit& out) {
    if (terms < 2 || terms > 3 || n < static_cast<size_t>(terms)) return false;
    LocalFit f;
    f.terms = terms;
    f.count = static_cast<int>(n);
    for (size_t i = 0; i < n; ++i) f.t0 += t[i];
    f.t0 /= static_cast<double>(n);
    f.scale = 1.0;
    // The scale is the largest distance from the mean but at least 1: for t = {10, 12, 14}, t0 =
    // 12, scale = 2 and u = {-1, 0, 1}.
    for (size_t i = 0; i < n; ++i) f.scale = std::max(f.scale, std::fabs(t[i] - f.t0));
    // Normal matrix beside the identity (Gauss-Jordan gives the inverse) and the right side.
    double a[3][7] = {};
    for (size_t i = 0; i < n; ++i) {
        const double u = (t[i] - f.t0) / f.scale;
        const double b[3] = {1.0, u, u * u};
        for (int r = 0; r < terms; ++r) {
            for (int c = 0; c < terms; ++c) a[r][c] += b[r] * b[c];
            a[r][6] += b[r] * v[i];
        }
    }
    // Columns 0-2 hold the normal matrix and 6 the right side; after elimination columns 3-5 hold
    // the inverse and column 6 the coefficients.
    for (int r = 0; r < terms; ++r) a[r][3 + r] = 1.0;
    // With the parameter scaled to [-1, 1] the diagonal is at most n; a
    // pivot this small against it means the points do not hold every term.
    const double tiny = 1e-9 * static_cast<double>(n);
    for (int c = 0; c < terms; ++c) {
        int pivot = c;
        for (int r = c + 1; r < terms; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        // The negated test also rejects a NaN pivot.
        if (!(std::fabs(a[pivot][c]) > tiny)) return false;
        std::swap(a[c], a[pivot]);
        const double d = a[c][c];
        for (double& e : a[c]) e /= d;
        for (int r = 0; r < terms; ++r) {
            if (r == c) continue;
            const double m = a[r][c];
            for (int e = 0; e < 7; ++e) a[r][e] -= m * a[c][e];
        }
    }
    for (int r = 0; r < terms; ++r) {
        f.coef[r] = a[r][6];
        for (int c = 0; c < terms; ++c) f.inverse[r][c] = a[r][3 + c];
    }
    double ss = 0.0;
    for (size_t i = 0; i < n; ++i) ss += (v[i] - f.At(t[i])) * (v[i] - f.At(t[i]));
    // Divides by the n - terms degrees of freedom; when n equals terms, rms is 0 instead.
    f.rms = n > static_cast<size_t>(terms) ? std::sqrt(ss / static_cast<double>(n - static_cast<size_t>(terms))) : 0.0;
    if (!std::isfinite(f.rms) || !std::isfinite(f.coef[0])) return false;
    out = f;
    return true;
}

} // namespace velmora
