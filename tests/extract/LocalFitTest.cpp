// Local line fits with their standard errors, and the points set aside that
// the measured points around them hold.
#include "extract/GreyRefine.h"
#include "extract/LocalFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velmora::test {
namespace {

TEST(FitLocal, GivesTheLineAndHowWellItIsHeldAnywhereAlongIt) {
    // A straight line through scattered points: the standard error is the
    // textbook s * sqrt(1/n + (t - mean)^2 / Stt), extrapolation included.
    const std::vector<double> t = {10, 20, 30, 40};
    const std::vector<double> v = {5.1, 5.9, 7.2, 7.8};
    LocalFit fit;
    ASSERT_TRUE(FitLocal(t.data(), v.data(), t.size(), 2, fit));
    const double slope = 0.094, intercept = 4.15;  // least squares by hand
    EXPECT_NEAR(fit.At(0), intercept, 1e-9);
    EXPECT_NEAR(fit.At(50), intercept + 50 * slope, 1e-9);
    double ss = 0;
    for (size_t i = 0; i < t.size(); ++i) ss += std::pow(v[i] - intercept - slope * t[i], 2);
    EXPECT_NEAR(fit.rms, std::sqrt(ss / 2), 1e-9);
    for (double at : {0.0, 25.0, 60.0})
        EXPECT_NEAR(fit.StandardError(at, 0.3), 0.3 * std::sqrt(0.25 + (at - 25) * (at - 25) / 500), 1e-9) << at;

    // A parabola is followed exactly by the second order.
    const std::vector<double> u = {-2, -1, 0, 1, 2, 3};
    std::vector<double> w;
    for (double x : u) w.push_back(1 + 0.5 * x - 0.25 * x * x);
    ASSERT_TRUE(FitLocal(u.data(), w.data(), u.size(), 3, fit));
    EXPECT_NEAR(fit.At(4), 1 + 2 - 4, 1e-9);
    EXPECT_NEAR(fit.rms, 0, 1e-9);

    // Points that cannot hold the line: fewer than its terms, all at one
    // place along it, or two places for a bowed fit. No fit, never a
    // near-singular one passed off as held.
    struct Case {
        std::vector<double> t;
        int terms;
    } refused[] = {{{5}, 2}, {{7, 7, 7, 7}, 2}, {{7, 7 + 1e-7, 7, 7}, 2}, {{1, 1, 4, 4, 4}, 3}, {{1, 2}, 3}};
    for (const Case& c : refused) {
        const std::vector<double> values(c.t.size(), 1.0);
        EXPECT_FALSE(FitLocal(c.t.data(), values.data(), c.t.size(), c.terms, fit)) << c.t.size() << " " << c.terms;
    }
}

// The part of pixel [i - 0.5, i + 0.5) that the band [centre - w/2, centre + w/2] covers.
double Coverage(int i, double centre, double width) {
    const double lo = std::max(i - 0.5, centre - width / 2), hi = std::min(i + 0.5, centre + width / 2);
    return std::max(0.0, hi - lo);
}

// A frame with kilometre lines 60 px apart, 2 px wide, the lattice's outer
// rows and columns on the frame; column 4's stroke drawn `pull` px to the
// right from the top frame to y = 200 (as a label beside it lies), past the
// point of row 1.
struct PulledSheet {
    int columns, rows;
    Image scan;
    GridLattice lattice;
    LineArrays lines;
    std::vector<ImagePoint> predicted;
    ImagePoint corners[4];

    PulledSheet(int c, int r, double pull) : columns(c), rows(r) {
        scan.Create(80 + 60 * c, 80 + 60 * r, 8);
        const double right = 100.5 + 60.0 * (c - 1), bottom = 100.5 + 60.0 * (r - 1);
        for (int y = 0; y < scan.Height(); ++y)
            for (int x = 0; x < scan.Width(); ++x) {
                double ink = 0;
                if (y >= 99 && y <= bottom + 1)
                    for (int i = 0; i < c; ++i) {
                        const double at = 100.5 + 60.0 * i + (i == 4 && y <= 200 ? pull : 0.0);
                        ink = std::max(ink, Coverage(x, at, 2.0));
                    }
                if (x >= 99 && x <= right + 1)
                    for (int j = 0; j < r; ++j) ink = std::max(ink, Coverage(y, 100.5 + 60.0 * j, 2.0));
                scan.Row(y)[x] = static_cast<uint8_t>(std::lround(225 - 195 * std::min(1.0, ink)));
            }
        lattice.columns = c;
        lattice.rows = r;
        for (int j = 0; j < r; ++j)
            for (int i = 0; i < c; ++i) {
                GroundPoint g;
                g.X = 500000 + 60.0 * i;
                g.Y = 3000000 - 60.0 * j;
                g.Id = j * c + i;
                lattice.ground.push_back(g);
                lattice.image.push_back({100.5f + 60.0f * i, 100.5f + 60.0f * j});
            }
        lines.Reset(lattice.image.size());
        for (size_t k = 0; k < lattice.image.size(); ++k) {
            lines.hSlope[k] = lines.vSlope[k] = 0.0;
            lines.hIntercept[k] = lattice.image[k].y;
            // The detector followed the pulled stroke too.
            const bool pulled = k % static_cast<size_t>(c) == 4 && lattice.image[k].y < 200;
            lines.vIntercept[k] = lattice.image[k].x + (pulled ? pull : 0);
        }
        predicted = lattice.image;
        corners[0] = lattice.image[0];
        corners[1] = lattice.image[static_cast<size_t>(c - 1)];
        corners[2] = lattice.image[static_cast<size_t>(c * r - 1)];
        corners[3] = lattice.image[static_cast<size_t>(c * (r - 1))];
    }
};

TEST(RefineAndCheckLattice, APointOffItsInkCountsAsMeasuredOnlyWhereThePointsAroundHoldItsPlace) {
    // The frame point (0, 4) and the point below it (1, 4) have their ink
    // 1.5 px off: set aside. Their column, measured on three rows and more
    // below them, meets the frame and row 1 where the transform puts them:
    // both are placed there and count as measured.
    PulledSheet sheet(9, 8, 1.5);
    const GridLattice truth = sheet.lattice;
    RefineAndCheckLattice(MeasuredScan{&sheet.scan, 0, nullptr}, sheet.lattice, sheet.lines, sheet.predicted,
                          sheet.corners, 1000.0);
    for (size_t k : {size_t{4}, size_t{9 + 4}}) {
        EXPECT_EQ(sheet.lattice.status[k], PointStatus::Measured) << k;
        EXPECT_NEAR(sheet.lattice.image[k].x, truth.image[k].x, 0.3) << k;
        EXPECT_NEAR(sheet.lattice.image[k].y, truth.image[k].y, 0.3) << k;
    }
    // Four rows: the column shows on one measured point below row 1, which
    // holds no line. The frame point's place rests on the transform alone:
    // it stays in doubt.
    PulledSheet low(9, 4, 1.5);
    RefineAndCheckLattice(MeasuredScan{&low.scan, 0, nullptr}, low.lattice, low.lines, low.predicted, low.corners,
                          1000.0);
    EXPECT_EQ(low.lattice.status[4], PointStatus::Doubtful);
    // Ink 3 px off, beyond the 2 mm the detector's line may stray: the lines
    // count as not found. Their place is held as well, but no ink shows
    // there: the points stay predicted, as where a line is broken.
    PulledSheet far(9, 8, 3.0);
    RefineAndCheckLattice(MeasuredScan{&far.scan, 0, nullptr}, far.lattice, far.lines, far.predicted, far.corners,
                          1000.0);
    for (size_t k : {size_t{4}, size_t{9 + 4}}) EXPECT_EQ(far.lattice.status[k], PointStatus::Predicted) << k;
}

} // namespace
} // namespace velmora::test
