/*
 * Validates the panel's map parameters and derives from them the rectified pixel size, the output
 * resolution and the grid spacing in pixels. It also validates the four control corners, in ground
 * and in image coordinates. Each function stops at its first failure, adds one Error diagnostic
 * when a Diagnostics is given, and returns false. Most range tests are written as !(in range), so
 * NaN fails them.
 */
#include "mapsheet/MapChecks.h"


#include <cmath>
#include <cstdint>

namespace velmora {

namespace {

// Rounds a non-negative value to int32, saturating instead of overflowing.
int32_t RoundToInt32(double v) {
    const double r = v + 0.5;
    // A NaN, or any value of 2^31 - 0.5 or more, fails the first test and saturates to INT32_MAX.
    if (!(r < 2147483647.0)) return INT32_MAX;
    if (r < -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}

// Ratio of two extents folded into 0..1 (1 means equal).
double FoldedRatio(double a, double b) {
    double r = a / b;
    if (r > 1.0) r = 1.0 / r;
    return r;
}

} // namespace

bool ValidateMapParams(const MapParamInputs& in, MapParams& params, Diagnostics* out) {
    auto fail = [out](const char* text) {
        if (out) out->Add(DiagnosticCode::ParametersRejected, Severity::Error, text);
        return false;
    };
    params.centralMeridian = in.centralMeridian;
    if (!(in.scanDpi >= 1.0f && in.scanDpi <= 2049.0f)) return fail("影像分辨率参数错！");
    const double s = in.scaleDenominator;
    params.scaleDenominator = s;
    if (!(s >= 0.0001 && s <= 1000000.0)) return fail("输入的比例尺错！");
    params.datum = in.datum;
    // The datum must be 0, 1 or 2 only for scales above 5000; larger-scale sheets accept any datum
    // index.
    if (in.datum != 0 && in.datum != 1 && in.datum != 2 && s > 5000.0) return fail("请选择正确的坐标系");
    // Below 100 the scale field holds the ground size of a pixel directly.
    double p = s < 100.0 ? s : s * 25.4 / (static_cast<double>(in.scanDpi) * 1000.0);
    // The pixel size is rounded to four decimals. Example: scale 10000 at 300 dpi gives 10000 *
    // 25.4 / 300000 = 0.84667, rounded to 0.8467. outputDpi then comes to about 299.99, and a 1000
    // m grid spacing to 1181 pixels.
    p = std::floor(p * 10000.0 + 0.5) * 0.0001;
    params.pixelSize = p;
    params.gridSpacing = in.gridSpacing;
    params.outputDpi = s * 25.4 / (p * 1000.0);
    params.gridSpacingPixels = RoundToInt32(in.gridSpacing / p);
    return true;
}

bool ValidateCorners(float scanDpi, int gridSpacing, const CornerPositions& c, Diagnostics* out) {
    auto fail = [out](const char* text) {
        if (out) out->Add(DiagnosticCode::CornersRejected, Severity::Error, text);
        return false;
    };
    if (scanDpi < 10.0f) return fail("请正确输入影像的分辨率");
    for (int i = 0; i < 4; ++i)
        if (!(c.X[i] >= 0.0 && c.Y[i] >= 0.0)) return fail("请正确设置角点的地面坐标！");
    // Corners run 0 top-left, 1 top-right, 2 bottom-right and 3 bottom-left. The bottom and right
    // spans must be at least 10, which also keeps FoldedRatio's divisor non-zero. The top and left
    // spans must then lie within a factor of 0.8 of them: 900 against 1000 folds to 0.9 and
    // passes.
    const double bottomWidth = std::fabs(c.X[2] - c.X[3]);
    if (!(bottomWidth >= 10.0)) return fail("第3、4号角点地面横坐标错！");
    const double rightHeight = std::fabs(c.Y[1] - c.Y[2]);
    if (!(rightHeight >= 10.0)) return fail("第2、3号角点地面纵坐标错！");
    if (!(FoldedRatio(std::fabs(c.X[0] - c.X[1]), bottomWidth) >= 0.8)) return fail("四个角点地面横坐标错！");
    if (!(FoldedRatio(std::fabs(c.Y[0] - c.Y[3]), rightHeight) >= 0.8)) return fail("四个角点地面纵坐标错！");

    const double g = 2.0 * gridSpacing;
    // These spans are signed, so each must run east or north by at least two grid spacings. With a
    // 1000 m grid, every edge and both diagonals need 2000 m, and corners entered in the wrong
    // order give negative spans.
    const double spans[] = {c.X[1] - c.X[0], c.X[2] - c.X[3], c.Y[0] - c.Y[3],
                            c.Y[1] - c.Y[2], c.X[2] - c.X[0], c.Y[1] - c.Y[3]};
    for (double d : spans)
        if (!(d >= g)) return fail(kCornerOrderMessage);

    // Image positions get only the size and proportion tests, with no check of their order.
    for (int i = 0; i < 4; ++i)
        if (!(c.x[i] >= 0.0f && c.y[i] >= 0.0f)) return fail("请正确设置角点的影像坐标！");
    const double imageBottom = std::fabs(static_cast<double>(c.x[2]) - c.x[3]);
    if (!(imageBottom >= 10.0)) return fail("第3、4号角点影像横坐标错！");
    const double imageRight = std::fabs(static_cast<double>(c.y[1]) - c.y[2]);
    if (!(imageRight >= 10.0)) return fail("第2、3号角点影像纵坐标错！");
    if (!(FoldedRatio(std::fabs(static_cast<double>(c.x[0]) - c.x[1]), imageBottom) >= 0.8))
        return fail("四个角点影像横坐标错！");
    if (!(FoldedRatio(std::fabs(static_cast<double>(c.y[0]) - c.y[3]), imageRight) >= 0.8))
        return fail("四个角点影像纵坐标错！");
    return true;
}

} // namespace velmora
