#pragma once
// Least-squares fits of the two global transforms and the mean square errors.
#include "fitting/TransformCoefficients.h"

#include <span>

namespace velmora {

class ProgressSink;

struct Point2d {
    double x = 0.0, y = 0.0;
};
// An image position in single precision; (-1, -1) marks an unset one.
struct Point2f {
    float x = -1.0f, y = -1.0f;
};

inline constexpr const char* kFitFailedMessage = "给定控制点不对";

// Affine fit (basis 1, X, Y) of target = f(source) over min(|source|, |target|)
// points into terms 0-2; term 3 is left as it was. False on an exactly zero
// pivot: the caller says kFitFailedMessage where a person is told. `progress`
// may be null.
bool FitAffine(std::span<const Point2d> source, std::span<const Point2d> target, TransformCoefficients& coefficients,
               ProgressSink* progress = nullptr);

// Bilinear fit (basis 1, X, Y, X·Y) into terms 0-3; points whose image
// position is exactly (-1, -1) are skipped.
bool FitBilinear(std::span<const Point2d> source, std::span<const Point2f> target, TransformCoefficients& coefficients,
                 ProgressSink* progress = nullptr);

// Mean square errors of the residual columns, deviations from the column
// means over n rows (divisor n). Both 0 for no rows.
void ComputeMeanSquareErrors(std::span<const double> dx, std::span<const double> dy, double& sigmaX, double& sigmaY);
// Residuals (fitted minus measured image position) of every point.
void ComputeResiduals(const TransformCoefficients& t, TransformKind kind, std::span<const Point2d> ground,
                      std::span<const Point2d> image, std::span<Point2d> residuals);
// A residual cell of the table as a number: empty is 0, other text as a decimal number.
double ResidualCellValue(const char* text);

} // namespace velmora
