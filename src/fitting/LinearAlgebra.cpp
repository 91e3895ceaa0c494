/*
 * Holds the small dense solvers the fits use, all working on row-major arrays of doubles through
 * index lambdas. SolveCholesky factors a symmetric positive definite matrix into its upper
 * triangle, then solves each right-hand column by a forward and a back substitution. InvertMatrix
 * inverts in place by Gauss-Jordan with full pivoting: it records each step's pivot row and
 * column, then undoes the swaps in reverse order. SolveTriangleAffine builds a 6 x 6 system from
 * three point pairs, inverts it, and multiplies the inverse by the right side.
 */
#include "fitting/LinearAlgebra.h"

#include "base/Diagnostics.h"

#include <cmath>
#include <new>
#include <utility>
#include <vector>

namespace velmora {

bool SolveCholesky(double* n, int m, double* b, int k) {
    auto N = [&](int i, int j) -> double& { return n[i * m + j]; };
    auto B = [&](int i, int j) -> double& { return b[i * k + j]; };
    if (m <= 0) return true;
    // Only an exactly zero pivot fails; row 0 is then divided by the root of its diagonal.
    if (N(0, 0) == 0.0) return false;
    N(0, 0) = std::sqrt(N(0, 0));
    for (int j = 1; j < m; ++j) N(0, j) /= N(0, 0);
    // Each diagonal becomes the root of what is left after subtracting the squares above it: N =
    // [[4, 2], [2, 5]] gives the factor [[2, 1], [0, 2]].
    for (int i = 1; i < m; ++i) {
        double s = N(i, i);
        for (int q = 0; q < i; ++q) s -= N(q, i) * N(q, i);
        if (s == 0.0) return false;
        N(i, i) = std::sqrt(s);
        for (int j = i + 1; j < m; ++j) {
            double t = N(i, j);
            for (int q = 0; q < i; ++q) t -= N(q, i) * N(q, j);
            N(i, j) = t / N(i, i);
        }
    }
    // Each column is solved forward through the transposed factor and then backward through the
    // factor; with b = (8, 9) the example gives (4, 2.5), then x = (1.375, 1.25).
    for (int col = 0; col < k; ++col) {
        for (int i = 0; i < m; ++i) {
            double t = B(i, col);
            for (int q = 0; q < i; ++q) t -= N(q, i) * B(q, col);
            B(i, col) = t / N(i, i);
        }
        for (int i = m - 1; i >= 0; --i) {
            double t = B(i, col);
            for (int q = i + 1; q < m; ++q) t -= N(i, q) * B(q, col);
            B(i, col) = t / N(i, i);
        }
    }
    return true;
}

bool InvertMatrix(double* a, int n) {
    std::vector<int> pivotRow, pivotCol;
    try {
        pivotRow.resize(n);
        pivotCol.resize(n);
    } catch (const std::bad_alloc&) {
        DiagnosticLine("out of memory!");
        return false;
    }
    auto A = [&](int i, int j) -> double& { return a[i * n + j]; };
    for (int k = 0; k < n; ++k) {
        double best = 0.0;
        for (int i = k; i < n; ++i)
            for (int j = k; j < n; ++j)
                if (std::fabs(A(i, j)) > best) {
                    best = std::fabs(A(i, j));
                    pivotRow[k] = i;
                    pivotCol[k] = j;
                }
        // When no nonzero entry is left in the trailing block, the matrix is singular.
        if (best == 0.0) {
            DiagnosticLine("invers is not availble!");
            return false;
        }
        if (pivotRow[k] != k)
            for (int j = 0; j < n; ++j) std::swap(A(k, j), A(pivotRow[k], j));
        if (pivotCol[k] != k)
            for (int i = 0; i < n; ++i) std::swap(A(i, k), A(i, pivotCol[k]));
        A(k, k) = 1.0 / A(k, k);
        for (int j = 0; j < n; ++j)
            if (j != k) A(k, j) *= A(k, k);
        for (int i = 0; i < n; ++i)
            if (i != k)
                for (int j = 0; j < n; ++j)
                    if (j != k) A(i, j) -= A(i, k) * A(k, j);
        for (int i = 0; i < n; ++i)
            if (i != k) A(i, k) = -A(i, k) * A(k, k);
    }
    // The swaps are undone in reverse order with rows and columns exchanged, because the inverse
    // of a permuted matrix carries the transposed permutations.
    for (int k = n - 1; k >= 0; --k) {
        if (pivotCol[k] != k)
            for (int j = 0; j < n; ++j) std::swap(A(k, j), A(pivotCol[k], j));
        if (pivotRow[k] != k)
            for (int i = 0; i < n; ++i) std::swap(A(i, k), A(i, pivotRow[k]));
    }
    return true;
}

void MultiplyMatrices(const double* a, const double* b, double* c, int p, int q, int r) {
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < r; ++j) {
            double s = 0.0;
            for (int k = 0; k < q; ++k) s += a[i * q + k] * b[k * r + j];
            c[i * r + j] = s;
        }
}

bool SolveTriangleAffine(const double X[3], const double Y[3], const double x[3], const double y[3], double c[6]) {
    double m[36] = {};
    double rhs[6];
    for (int k = 0; k < 3; ++k) {
        // Row 2k constrains x and row 2k+1 constrains y for pair k, which orders the unknowns c0
        // to c5 as x = c0*X + c1*Y + c2, y = c3*X + c4*Y + c5.
        double* r0 = m + (2 * k) * 6;
        double* r1 = m + (2 * k + 1) * 6;
        r0[0] = X[k], r0[1] = Y[k], r0[2] = 1.0;
        r1[3] = X[k], r1[4] = Y[k], r1[5] = 1.0;
        rhs[2 * k] = x[k];
        rhs[2 * k + 1] = y[k];
    }
    // The inversion's partly transformed matrix would give arbitrary
    // coefficients; a facet without a transform gets none.
    if (!InvertMatrix(m, 6)) {
        for (int i = 0; i < 6; ++i) c[i] = 0.0;
        return false;
    }
    // The coefficients are the inverse times the right side, a 6 x 1 product written into c.
    MultiplyMatrices(m, rhs, c, 6, 6, 1);
    return true;
}

} // namespace velmora
