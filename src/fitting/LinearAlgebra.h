#pragma once
// Small dense linear algebra for the fits: row-major arrays of doubles.
namespace velmora {

// Solves N·X = B for symmetric positive definite N (m x m) by the square-root
// method; B is m x k (k right-hand-side columns) and is replaced by X. N's
// upper triangle is overwritten by the factor. False on an exactly zero pivot.
bool SolveCholesky(double* n, int m, double* b, int k);

// Gauss-Jordan inversion in place with full pivoting. False (and a diagnostic
// line) when the matrix is singular; the matrix is then partly transformed.
bool InvertMatrix(double* a, int n);

// c (p x r) = a (p x q) · b (q x r); c must not alias a or b.
void MultiplyMatrices(const double* a, const double* b, double* c, int p, int q, int r);

// The affine transform through three point pairs: x = c0·X + c1·Y + c2,
// y = c3·X + c4·Y + c5. When the three source points are collinear no such
// transform exists: the result is false and every coefficient is 0.
bool SolveTriangleAffine(const double X[3], const double Y[3], const double x[3], const double y[3], double c[6]);

} // namespace velmora
