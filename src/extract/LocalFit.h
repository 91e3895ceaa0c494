#pragma once
// A straight or second-order least-squares fit of one coordinate along a
// line, with the standard error of its value anywhere along it: how well a
// few measured points hold a line where it is extrapolated or interpolated.

#include <cstddef>

namespace velmora {

struct LocalFit {
    int terms = 0;  // 2 straight, 3 second order
    int count = 0;  // points in the fit
    double t0 = 0.0, scale = 1.0;
    double coef[3] = {0, 0, 0};
    double inverse[3][3] = {};  // of the normal matrix, in the scaled parameter
    double rms = 0.0;           // residual scatter, with the fit's degrees of freedom (0 when none)

    double At(double t) const;
    // The standard error of At(t) for points scattering by `sigma`.
    double StandardError(double t, double sigma) const;
};

// v = f(t) through n points with `terms` coefficients. False where the
// points are fewer than the terms or the normal matrix is near singular
// (points bunched along t): such a fit holds nothing.
bool FitLocal(const double* t, const double* v, size_t n, int terms, LocalFit& out);

} // namespace velmora
