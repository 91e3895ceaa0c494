// Sub-pixel line centres on grey values, the smooth-transform check of the
// grid points and the corner check against the sheet.
#include "extract/GreyRefine.h"
#include "extract/GridGeneration.h"
#include "extract/GridLineDetector.h"
#include "Said.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmora::test {
namespace {

// The part of pixel [i - 0.5, i + 0.5) that the band [centre - w/2, centre + w/2] covers.
double Coverage(int i, double centre, double width) {
    const double lo = std::max(i - 0.5, centre - width / 2), hi = std::min(i + 0.5, centre + width / 2);
    return std::max(0.0, hi - lo);
}

// Paper `paper` with one coverage-drawn line y = slope*x + intercept of the
// given width, ink 20; `fill` (grey) below y = fillFrom when fillFrom >= 0.
Image LineScan(int w, int h, double slope, double intercept, double width, int paper = 235, int fillFrom = -1,
               int fill = 170) {
    Image scan;
    scan.Create(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double ground = (fillFrom >= 0 && y >= fillFrom) ? fill : paper;
            // Vertical cut through a slightly sloped stroke: its width across is w / cos.
            const double cover = Coverage(y, slope * x + intercept, width * std::sqrt(1 + slope * slope));
            scan.Row(y)[x] = static_cast<uint8_t>(std::lround(ground + (20 - ground) * std::min(1.0, cover)));
        }
    return scan;
}

TEST(StrokeCentre, FindsTheInkCentreOfEvenOddAndThinStrokes) {
    // Pixel-wide sampling leaves a few hundredths on strokes under a pixel wide
    // and where the paper differs on the two sides.
    struct Case {
        double centre, width;
        int fillFrom;
        double tolerance;
    } cases[] = {
        {20.0, 2.0, -1, 0.03},  // even width on a pixel centre: thinning kept the upper row here
        {20.5, 2.0, -1, 0.03},
        {20.3, 3.0, -1, 0.03},
        {19.8, 1.0, -1, 0.03},  // 1 px at 150 dpi
        {20.25, 0.8, -1, 0.08},
        {20.4, 2.0, 23, 0.08},  // a fill starting just below the line
    };
    for (const Case& c : cases) {
        const Image scan = LineScan(8, 40, 0.0, c.centre, c.width, 235, c.fillFrom);
        const GreyScan grey(MeasuredScan{&scan, 0, nullptr});
        double found = 0;
        ASSERT_TRUE(StrokeCentre(grey, true, 3, c.centre + 1.6, 3, found)) << c.centre << " " << c.width;
        EXPECT_NEAR(found, c.centre, c.tolerance) << c.centre << " " << c.width;
    }
    // Nothing dark nearby, or a blot wider than the window: no centre.
    const Image blank = LineScan(8, 40, 0.0, 20, 0.0);
    double out = 0;
    EXPECT_FALSE(StrokeCentre(GreyScan(MeasuredScan{&blank, 0, nullptr}), true, 3, 20, 3, out));
    const Image blot = LineScan(8, 40, 0.0, 20, 12.0);
    EXPECT_FALSE(StrokeCentre(GreyScan(MeasuredScan{&blot, 0, nullptr}), true, 3, 20, 3, out));
}

TEST(RefineLineOnGrey, FitsThroughCrossingsAndLabels) {
    // A 2-px line rising 1 in 40 (1.4 degrees) with a crossing line and a label on it.
    Image scan = LineScan(400, 60, 0.025, 25.3, 2.0);
    for (int y = 0; y < 60; ++y)
        for (int x = 199; x <= 201; ++x) scan.Row(y)[x] = 20;
    for (int y = 28; y < 38; ++y)
        for (int x = 300; x < 330; ++x) scan.Row(y)[x] = 40;
    const GreyScan grey(MeasuredScan{&scan, 0, nullptr});
    RefineWindow window;
    window.from = 0;
    window.to = 399;
    window.skip = {{190, 210}};
    GreyLine line{true, 0.0, 30.0};  // level and 4.7 px off at x = 0, within the search
    double rms = 0;
    ASSERT_TRUE(RefineLineOnGrey(grey, window, line, &rms));
    EXPECT_NEAR(line.slope, 0.025, 0.001);
    EXPECT_NEAR(line.At(200), 30.3, 0.05);
    EXPECT_LT(rms, 0.1);

    // Too little of the window shows a stroke: the line stays as it was.
    const Image blank = LineScan(400, 60, 0.0, 25, 0.0);
    GreyLine unchanged{true, 0.01, 30.0};
    EXPECT_FALSE(RefineLineOnGrey(GreyScan(MeasuredScan{&blank, 0, nullptr}), window, unchanged));
    EXPECT_EQ(unchanged.intercept, 30.0);
}

TEST(GreyScan, PaletteEntriesByLuminanceWhateverTheirOrder) {
    // Dark entries at the end of the palette stay dark.
    Image indexed;
    indexed.Create(4, 1, 8);
    std::vector<Rgb> palette(256, Rgb{255, 255, 255, 0});
    palette[250] = {30, 30, 30, 0};
    palette[3] = {120, 200, 120, 0};
    indexed.SetPixelIndex(0, 0, 250);
    indexed.SetPixelIndex(1, 0, 3);
    const GreyScan grey(MeasuredScan{&indexed, 2, &palette});
    EXPECT_EQ(grey.At(0, 0), 30);
    EXPECT_EQ(grey.At(1, 0), GrayOf(120, 200, 120));
    EXPECT_EQ(grey.At(-1, 0), 255);
}

// Light paper with 2-px lines (even width) at x = 100.5 + 300 c and
// y = 100.5 + 250 r; ground 1 m per pixel, north up.
Image EvenGridScan() {
    Image scan;
    scan.Create(800, 700, 8);
    for (int y = 0; y < 700; ++y)
        for (int x = 0; x < 800; ++x) {
            const bool line = (x >= 100 && x <= 101) || (x >= 400 && x <= 401) || (x >= 700 && x <= 701) ||
                              (y >= 100 && y <= 101) || (y >= 350 && y <= 351) || (y >= 600 && y <= 601);
            scan.Row(y)[x] = line ? 30 : 225;
        }
    return scan;
}

GridLattice GroundLattice(int columns, int rows, double dx, double dy) {
    GridLattice g;
    g.columns = columns;
    g.rows = rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            GroundPoint p;
            p.X = 500000 + dx * c;
            p.Y = 3000000 - dy * r;
            p.Id = r * columns + c;
            g.ground.push_back(p);
            g.image.push_back({100.5f + static_cast<float>(dx * c), 100.5f + static_cast<float>(dy * r)});
        }
    return g;
}

// Lines through every point as a detector would report them, `bias` pixels low.
LineArrays LinesThrough(const GridLattice& g, float bias) {
    LineArrays lines;
    lines.Reset(g.image.size());
    for (size_t k = 0; k < g.image.size(); ++k) {
        lines.hSlope[k] = lines.vSlope[k] = 0.0;
        lines.hIntercept[k] = g.image[k].y + bias;
        lines.vIntercept[k] = g.image[k].x + bias;
    }
    return lines;
}

TEST(RefineAndCheckLattice, CentresEvenLinesAndFlagsWhatStandsOut) {
    // A 7 x 5 lattice on 2-px lines 60 px apart; the detector's lines are half a pixel off.
    Image scan;
    scan.Create(500, 400, 8);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 500; ++x) {
            const bool line = ((x - 100) % 60 == 0 || (x - 100) % 60 == 1) && x >= 100 && x <= 461;
            const bool row = ((y - 100) % 60 == 0 || (y - 100) % 60 == 1) && y >= 100 && y <= 341;
            const bool inside = x >= 95 && x <= 466 && y >= 95 && y <= 346;
            scan.Row(y)[x] = inside && (line || row) ? 30 : 225;
        }
    GridLattice lattice = GroundLattice(7, 5, 60, 60);
    LineArrays lines = LinesThrough(lattice, -0.5f);
    // One point's lines sit on the neighbouring line (a km line fitted to the frame).
    const size_t bad = 2 * 7 + 3;
    lines.hIntercept[bad] += 60;
    // One row not found by the detector: the expected line stood in, and the
    // ink near it shows the line.
    for (int c = 0; c < 7; ++c) lines.hGuessed[static_cast<size_t>(7 * 3 + c)] = 1;
    const std::vector<ImagePoint> predicted = lattice.image;
    const ImagePoint corners[4] = {lattice.image[0], lattice.image[6], lattice.image[34], lattice.image[28]};
    RefineAndCheckLattice(MeasuredScan{&scan, 0, nullptr}, lattice, lines, predicted, corners, 1000.0);

    for (size_t k = 0; k < lattice.image.size(); ++k) {
        const int r = static_cast<int>(k / 7), c = static_cast<int>(k % 7);
        EXPECT_NEAR(lattice.image[k].x, 100.5 + 60 * c, 0.05) << k;
        EXPECT_NEAR(lattice.image[k].y, 100.5 + 60 * r, 0.05) << k;
        EXPECT_EQ(lattice.status[k], PointStatus::Measured) << k;
        EXPECT_LT(lattice.residual[k], 0.1f) << k;
    }
    EXPECT_EQ(lattice.misplaced, 0);

    // An expected line standing in too far from the ink to be searched from:
    // the transform through the other points puts its points near enough.
    {
        LineArrays far = lines;
        for (int c = 0; c < 7; ++c) far.hIntercept[static_cast<size_t>(7 * 3 + c)] += 9;
        GridLattice again = GroundLattice(7, 5, 60, 60);
        RefineAndCheckLattice(MeasuredScan{&scan, 0, nullptr}, again, far, predicted, corners, 1000.0);
        for (int c = 1; c < 6; ++c) {
            const size_t k = static_cast<size_t>(7 * 3 + c);
            EXPECT_EQ(again.status[k], PointStatus::Measured) << k;
            EXPECT_NEAR(again.image[k].y, 280.5, 0.05) << k;
        }
    }
    // The detector's line for the top border is the first line inside it:
    // border points are measured on the frame between the corners.
    {
        LineArrays inside = lines;
        for (int c = 1; c < 6; ++c) inside.hIntercept[static_cast<size_t>(c)] += 60;
        GridLattice again = GroundLattice(7, 5, 60, 60);
        RefineAndCheckLattice(MeasuredScan{&scan, 0, nullptr}, again, inside, predicted, corners, 1000.0);
        for (int c = 1; c < 6; ++c) {
            EXPECT_EQ(again.status[static_cast<size_t>(c)], PointStatus::Measured) << c;
            EXPECT_NEAR(again.image[static_cast<size_t>(c)].y, 100.5, 0.05) << c;
        }
    }
    // A border point whose kilometre line shows no ink near the frame still
    // sits on the frame's ink, not on the chord between the corners (which a
    // curved frame leaves).
    {
        Image stub = scan;
        for (int y = 95; y < 131; ++y)
            for (int x = 275; x < 286; ++x) stub.Row(y)[x] = y == 100 || y == 101 ? 30 : 225;
        const ImagePoint low[4] = {{corners[0].x, corners[0].y + 1}, {corners[1].x, corners[1].y + 1}, corners[2],
                                   corners[3]};
        LineArrays off = lines;
        off.hIntercept[3] += 3;  // the detector's line there is off as well
        GridLattice again = GroundLattice(7, 5, 60, 60);
        RefineAndCheckLattice(MeasuredScan{&stub, 0, nullptr}, again, off, predicted, low, 1000.0);
        EXPECT_EQ(again.status[3], PointStatus::Measured);
        EXPECT_NEAR(again.image[3].y, 100.5, 0.1);
    }
    // Without ink along the expected line its points stay predicted.
    {
        Image blank = scan;
        for (int y = 275; y < 287; ++y)
            for (int x = 0; x < 500; ++x)
                if ((x - 100) % 60 > 1) blank.Row(y)[x] = 225;
        GridLattice again = GroundLattice(7, 5, 60, 60);
        RefineAndCheckLattice(MeasuredScan{&blank, 0, nullptr}, again, lines, predicted, corners, 1000.0);
        for (int c = 1; c < 6; ++c) {
            const size_t k = static_cast<size_t>(7 * 3 + c);
            EXPECT_EQ(again.status[k], PointStatus::Predicted) << k;
            EXPECT_NEAR(again.image[k].y, 280.5, 0.2) << k;
        }
    }

    // A point whose line the detector found far from the corners' prediction
    // (5 px, 2 mm here) and whose ink is not found again near the transform
    // is not measured: it stands at the transform's prediction.
    for (int y = 200; y < 260; ++y)
        for (int x = 270; x < 330; ++x) scan.Row(y)[x] = 225;
    lattice = GroundLattice(7, 5, 60, 60);
    lines = LinesThrough(lattice, 0.0f);
    lines.hIntercept[bad] += 5;
    RefineAndCheckLattice(MeasuredScan{&scan, 0, nullptr}, lattice, lines, predicted, corners, 1000.0);
    EXPECT_EQ(lattice.status[bad], PointStatus::Predicted);
    EXPECT_NEAR(lattice.image[bad].y, 220.5, 0.2);
}

// A point whose lines the detector did not find and whose crossing shows no
// ink stays in the lattice where the other points put it, never unset.
TEST(RefineAndCheckLattice, APointNotMeasuredStaysAtItsPrediction) {
    Image scan;
    scan.Create(500, 400, 8);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 500; ++x) {
            const bool line = ((x - 100) % 60 == 0 || (x - 100) % 60 == 1) && x >= 100 && x <= 461;
            const bool row = ((y - 100) % 60 == 0 || (y - 100) % 60 == 1) && y >= 100 && y <= 341;
            const bool inside = x >= 95 && x <= 466 && y >= 95 && y <= 346;
            const bool hole = std::abs(x - 280) < 34 && std::abs(y - 220) < 34;  // torn out of the scan
            scan.Row(y)[x] = inside && !hole && (line || row) ? 30 : 225;
        }
    GridLattice lattice = GroundLattice(7, 5, 60, 60);
    LineArrays lines = LinesThrough(lattice, 0.0f);
    const size_t lost = 2 * 7 + 3;
    lines.hSlope[lost] = lines.hIntercept[lost] = lines.vSlope[lost] = lines.vIntercept[lost] = NotFoundValue;
    std::vector<ImagePoint> predicted = lattice.image;
    predicted[lost] = {283.0f, 218.0f};  // the corners' affine guess, a little off
    const ImagePoint corners[4] = {lattice.image[0], lattice.image[6], lattice.image[34], lattice.image[28]};
    RefineAndCheckLattice(MeasuredScan{&scan, 0, nullptr}, lattice, lines, predicted, corners, 1000.0);
    EXPECT_EQ(lattice.status[lost], PointStatus::Predicted);
    EXPECT_NEAR(lattice.image[lost].x, 280.5, 0.3);
    EXPECT_NEAR(lattice.image[lost].y, 220.5, 0.3);
}

TEST(RefineAndCheckLattice, APointOffItsNeighboursIsDoubtfulThoughTheTransformCarriesIt) {
    // 2-px lines 60 px apart under ground positions warped smoothly, as paper
    // is. One stretch of a line lies 0.9 px low, as where a label pulls it:
    // within the transform's tolerance (1 px here), off its neighbours.
    constexpr int kC = 11, kR = 9;
    auto draw = [](double pull, int from = 370) {
        Image scan;
        scan.Create(80 + 60 * kC, 80 + 60 * kR, 8);
        for (int y = 0; y < scan.Height(); ++y)
            for (int x = 0; x < scan.Width(); ++x) {
                const bool inside = x >= 95 && x <= 106 + 60 * (kC - 1) && y >= 95 && y <= 106 + 60 * (kR - 1);
                double ink = ((x - 100) % 60 == 0 || (x - 100) % 60 == 1) && x >= 100 ? 1.0 : 0.0;
                if (y >= 100) {
                    const bool pulled = x >= from && x <= 430 && y > 300 && y < 380;
                    const double centre = 100.5 + 60.0 * std::round((y - 100.5) / 60.0) + (pulled ? pull : 0.0);
                    ink = std::max(ink, Coverage(y, centre, 2.0));
                }
                scan.Row(y)[x] = static_cast<uint8_t>(std::lround(inside ? 225 - 195 * std::min(1.0, ink) : 225));
            }
        return scan;
    };
    GridLattice base = GroundLattice(kC, kR, 60, 60);
    for (int r = 0; r < kR; ++r)
        for (int c = 0; c < kC; ++c) {
            GroundPoint& g = base.ground[static_cast<size_t>(r * kC + c)];
            // A bump over the inside, the frame itself true.
            const double bump = 2.5 * std::sin(M_PI * c / (kC - 1)) * std::sin(M_PI * r / (kR - 1));
            g.X += bump;
            g.Y -= 0.6 * bump;
        }
    const std::vector<ImagePoint> predicted = base.image;
    const LineArrays lines = LinesThrough(base, 0.0f);
    const ImagePoint corners[4] = {base.image[0], base.image[kC - 1], base.image[kC * kR - 1],
                                   base.image[kC * (kR - 1)]};
    const size_t bad = 4 * kC + 5;  // x = 400.5, y = 340.5
    for (double pull : {0.0, 0.9}) {
        SCOPED_TRACE(pull);
        const Image scan = draw(pull);
        GridLattice lattice = base;
        RefineAndCheckLattice(MeasuredScan{&scan, 0, nullptr}, lattice, lines, predicted, corners, 1000.0);
        for (size_t k = 0; k < lattice.image.size(); ++k) {
            if (k != bad || pull == 0) {
                EXPECT_EQ(lattice.status[k], PointStatus::Measured) << k;
            }
        }
        if (pull > 0) {
            // Placed where the transform and its neighbours put it; they are
            // measured on both its lines and the transform holds them, so
            // that place is not in doubt.
            EXPECT_EQ(lattice.status[bad], PointStatus::Measured);
            EXPECT_NEAR(lattice.image[bad].y, 340.5, 0.3);
            EXPECT_NEAR(lattice.image[bad].x, 400.5, 0.3);
        }
    }
    // A label pulling the line 2 px from just before the point to the next
    // line: the whole window's fit is pulled and stands out, but the half
    // before the point is clean up to the crossing and agrees with the
    // neighbours: measured there. (A line broken at the point is not: above.)
    const Image scan = draw(2.0, 395);
    GridLattice lattice = base;
    RefineAndCheckLattice(MeasuredScan{&scan, 0, nullptr}, lattice, lines, predicted, corners, 1000.0);
    EXPECT_EQ(lattice.status[bad], PointStatus::Measured);
    EXPECT_GT(lattice.residual[bad], 0.0f);
    EXPECT_NEAR(lattice.image[bad].y, 340.5, 0.2);
}

// A frame 300 x 250 px with a kilometre column and row 3 px inside its left
// and top lines, where the two strokes blur into one: point (1, 1) has both
// lines in the frame's ink. 2-px lines, 1 px per ground metre.
TEST(RefineAndCheckLattice, APointWhoseLinesBothRunIntoTheFrameIsKeptDoubtful) {
    const std::vector<double> xs = {100.5, 103.5, 163.5, 223.5, 283.5, 343.5, 400.5};
    const std::vector<double> ys = {100.5, 103.5, 163.5, 223.5, 283.5, 350.5};
    const int C = static_cast<int>(xs.size()), R = static_cast<int>(ys.size());
    auto onLine = [](int p, const std::vector<double>& at) {
        for (double v : at)
            if (p == static_cast<int>(v - 0.5) || p == static_cast<int>(v + 0.5)) return true;
        return false;
    };
    Image scan;
    scan.Create(500, 450, 8);
    for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 500; ++x) {
            const bool inside = x >= 100 && x <= 401 && y >= 100 && y <= 351;
            scan.Row(y)[x] = inside && (onLine(x, xs) || onLine(y, ys)) ? 30 : 225;
        }
    GridLattice lattice;
    lattice.columns = C;
    lattice.rows = R;
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            GroundPoint g;
            g.X = 500000 + (xs[static_cast<size_t>(c)] - 100.5);
            g.Y = 3000000 - (ys[static_cast<size_t>(r)] - 100.5);
            g.Id = r * C + c;
            lattice.ground.push_back(g);
            lattice.image.push_back({static_cast<float>(xs[static_cast<size_t>(c)]),
                                     static_cast<float>(ys[static_cast<size_t>(r)])});
            // Inside the frame on a line the detector cannot tell from it.
            const bool inner = r > 0 && c > 0 && r < R - 1 && c < C - 1;
            lattice.nearFrame.push_back(inner && (r == 1 || c == 1) ? 1 : 0);
        }
    const LineArrays lines = LinesThrough(lattice, 0.0f);
    const GridLattice base = lattice;
    std::vector<ImagePoint> predicted = lattice.image;
    for (ImagePoint& p : predicted) p = {p.x + 0.7f, p.y - 0.4f};  // the corners' affine guess
    const ImagePoint corners[4] = {lattice.image[0], lattice.image[static_cast<size_t>(C - 1)],
                                   lattice.image[static_cast<size_t>(C * R - 1)],
                                   lattice.image[static_cast<size_t>(C * (R - 1))]};
    RefineAndCheckLattice(MeasuredScan{&scan, 0, nullptr}, lattice, lines, predicted, corners, 1000.0);
    // (1, 1), and the frame points (0, 1) and (1, 0) beside the corner, have
    // both lines in the frame's ink: doubtful where the transform through
    // the others puts them, never dropped. Every other point has one line
    // crossing the frame's ink and is measured on it.
    for (size_t k = 0; k < lattice.image.size(); ++k) {
        const bool both = k == static_cast<size_t>(C + 1) || k == 1 || k == static_cast<size_t>(C);
        EXPECT_EQ(lattice.status[k], both ? PointStatus::Doubtful : PointStatus::Measured) << k;
        EXPECT_NEAR(lattice.image[k].x, base.image[k].x, 0.3) << k;
        EXPECT_NEAR(lattice.image[k].y, base.image[k].y, 0.3) << k;
    }

    // No transform fits a blank scan: the points set aside for it (by the
    // frame, and the frame points with a kilometre line 3 px beside theirs)
    // stay where the corners put them, doubtful; the others predicted.
    Image blank;
    blank.Create(500, 450, 8);
    for (int y = 0; y < 450; ++y) std::fill(blank.Row(y), blank.Row(y) + 500, uint8_t{225});
    LineArrays none;
    none.Reset(lattice.image.size());
    GridLattice again = base;
    RefineAndCheckLattice(MeasuredScan{&blank, 0, nullptr}, again, none, predicted, corners, 1000.0);
    for (size_t k = 0; k < again.image.size(); ++k) {
        const int r = static_cast<int>(k) / C, c = static_cast<int>(k) % C;
        if ((r == 0 || r == R - 1) && (c == 0 || c == C - 1)) continue;
        const bool setAside = base.nearFrame[k] || r == 0 || c == 0;
        EXPECT_EQ(again.status[k], setAside ? PointStatus::Doubtful : PointStatus::Predicted) << k;
        EXPECT_NEAR(again.image[k].x, predicted[k].x, 0.01) << k;
        EXPECT_NEAR(again.image[k].y, predicted[k].y, 0.01) << k;
    }
}

TEST(RefineAndCheckLattice, CountsAGridFarFromWhereTheCornersPutIt) {
    // 1 px per ground metre at 1:20 000 is 20 px per map mm: 30 px from the
    // prediction is within 2 mm, 80 px is not.
    const Image scan = EvenGridScan();
    GridLattice lattice = GroundLattice(3, 3, 300, 250);
    const LineArrays lines = LinesThrough(lattice, 0.0f);
    std::vector<ImagePoint> predicted = lattice.image;
    for (ImagePoint& p : predicted) p.x += 30;
    const ImagePoint corners[4] = {lattice.image[0], lattice.image[2], lattice.image[8], lattice.image[6]};
    RefineAndCheckLattice(MeasuredScan{&scan, 0, nullptr}, lattice, lines, predicted, corners, 20000.0);
    EXPECT_EQ(lattice.measured, 5);
    EXPECT_EQ(lattice.misplaced, 0);
    // 80 px off, the lines found are other lines: nothing is measured there,
    // the points stay predicted (and the grid is judged misplaced by them).
    for (ImagePoint& p : predicted) p.x += 50;
    lattice = GroundLattice(3, 3, 300, 250);
    RefineAndCheckLattice(MeasuredScan{&scan, 0, nullptr}, lattice, lines, predicted, corners, 20000.0);
    EXPECT_EQ(lattice.measured, 0);
    EXPECT_EQ(lattice.misplaced, 0);
    for (int k : {1, 3, 4, 5, 7}) EXPECT_EQ(lattice.status[static_cast<size_t>(k)], PointStatus::Predicted) << k;
}

TEST(CheckSheetCorners, NamesACornerOffTheSheetAndAFrameOfAnotherResolution) {
    // 500 m x 400 m at 1:10 000 on a 300-dpi scan (1.1811 px per ground metre), turned 1 degree.
    const double k = 300 / 25.4 / 10;
    const GroundXY ground[4] = {{500000, 3000400}, {500500, 3000400}, {500500, 3000000}, {500000, 3000000}};
    const double a = M_PI / 180;
    ImagePoint image[4];
    for (int i = 0; i < 4; ++i) {
        const double u = (ground[i].X - 500000) * k, v = (3000400 - ground[i].Y) * k;
        image[i] = {static_cast<float>(200 + u * std::cos(a) + v * std::sin(a)),
                    static_cast<float>(150 - u * std::sin(a) + v * std::cos(a))};
    }
    CornerCheck check;
    ASSERT_TRUE(CheckSheetCorners(image, ground, 10000, check));
    EXPECT_NEAR(check.frameDpi, 300, 0.5);
    for (double off : check.offMm) EXPECT_LT(off, 0.01);

    // The corner 30 px (2.5 mm) off along the top edge.
    ImagePoint moved[4] = {image[0], image[1], image[2], image[3]};
    moved[1].x -= 30;
    ASSERT_TRUE(CheckSheetCorners(moved, ground, 10000, check));
    EXPECT_GT(check.offMm[1], kCornerToleranceMm);

    // Not enough corners placed: nothing to tell.
    moved[2] = ImagePoint{};
    EXPECT_FALSE(CheckSheetCorners(moved, ground, 10000, check));
}

TEST(ExtractSheetCorners, AnEdgeNotFoundIsSaid) {
    Diagnostics said;
    Image scan;
    scan.Create(800, 600, 8);
    for (int y = 0; y < 600; ++y) std::fill(scan.Row(y), scan.Row(y) + 800, uint8_t{230});
    MapParams params;
    params.gridSpacingPixels = 49;
    ExtractSheetCorners(MeasuredScan{&scan, 0, nullptr}, params, &said);
    EXPECT_EQ(Texts(said),
              (std::vector<std::string>{"找不到上图廓线", "找不到下图廓线", "找不到左图廓线", "找不到右图廓线"}));
}

} // namespace
} // namespace velmora::test
