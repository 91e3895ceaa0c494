// The sheet process on plain inputs: a synthetic scan made by velmora-cli is
// described, its corners and grid extracted, judged and rectified without
// any window or panel.
#include "imagekit/Image.h"
#include "base/Format.h"
#include "workflow/AccuracyJson.h"
#include "workflow/Assessment.h"
#include "workflow/Describe.h"
#include "workflow/Extraction.h"
#include "workflow/Rectification.h"
#include "workflow/Report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace velmora {
namespace {

// Only the number and resolution are set, so scale, spacing and datum all come from Describe. The
// same input is then reused with a datum and a spacing added, to check that given fields are kept
// and not replaced by the defaults.
TEST(Describe, ANewNumberGivesScaleSpacingDatumAndCorners) {
    SheetDescription in;
    in.sheetNumber = "J50G040040";
    in.scanDpi = 300;
    const DescribedSheet d = Describe(in);
    ASSERT_TRUE(d.ok);
    EXPECT_TRUE(d.diagnostics.empty());
    EXPECT_EQ(d.sheet.scaleDenominator, 10000);
    EXPECT_EQ(d.sheet.gridSpacing, 1000);
    EXPECT_EQ(d.sheet.datum, Datum::Xian1980);
    EXPECT_EQ(d.params.scaleDenominator, 10000);
    // A 1:10000 sheet spans 2'30" of latitude: about 4.6 km north to south.
    EXPECT_NEAR(d.cornerGround[0].Y - d.cornerGround[3].Y, 4625, 10);
    // Corners 0 and 3 share a side, so their X agree within 60 m while their Y differ by the
    // sheet's height. The difference is positive, so corner 0 is the northern one.
    EXPECT_NEAR(d.cornerGround[0].X, d.cornerGround[3].X, 60);
    // Given values stand; the datum changes the corners.
    in.datum = Datum::Beijing1954;
    in.gridSpacing = 500;
    const DescribedSheet b = Describe(in);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.sheet.gridSpacing, 500);
    // Only inequality is checked here; the size of the shift between the two datums is not pinned
    // down.
    EXPECT_NE(b.cornerGround[0].Y, d.cornerGround[0].Y);
}

TEST(Describe, RejectionsCarryTheirCodeAndTheSystemsText) {
    struct Case {
        const char* number;
        float dpi;
        DiagnosticCode code;
    };
    // Each case fails at a different stage: a one-letter number, a number of full length that is
    // still refused, and a valid number with zero dpi, which passes the number check and fails on
    // the parameters.
    for (const Case& c : {Case{"Q", 300, DiagnosticCode::SheetNumberRejected},
                          Case{"ZZZZZZZZZZ", 300, DiagnosticCode::SheetNumberRejected},
                          Case{"J50G040040", 0, DiagnosticCode::ParametersRejected}}) {
        SheetDescription in;
        in.sheetNumber = c.number;
        in.scanDpi = c.dpi;
        const DescribedSheet d = Describe(in);
        // The number is streamed into every failure message, so a failing loop case names itself.
        EXPECT_FALSE(d.ok) << c.number;
        ASSERT_FALSE(d.diagnostics.empty()) << c.number;
        EXPECT_EQ(d.diagnostics[0].code, c.code) << c.number;
        EXPECT_FALSE(d.diagnostics[0].text.empty()) << c.number;
        EXPECT_TRUE(d.diagnostics.HasErrors());
    }
}

// One synthetic sheet for the whole suite.
class SyntheticSheet : public testing::Test {
protected:
    // The scan is made once for the suite by running the tool at VELMORA_CLI with a fixed --seed.
    // It writes a 150 dpi rotated TIFF and a JSON of true corners, and both are loaded into static
    // members that every test in the fixture shares.
    static void SetUpTestSuite() {
        dir_ = testing::TempDir();
        const std::string cmd = std::string(VELMORA_CLI) + " synth --sheet J50G040040 --dpi 150 --rotate 0.5 --seed 3 -o " +
                                dir_ + "/scan.tif --truth " + dir_ + "/truth.json 2>/dev/null";
        // The tool's stderr goes to /dev/null, so a failure here shows only the exit status.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        scan_ = new Image;
        ASSERT_TRUE(scan_->Load(dir_ + "/scan.tif", ImageFormat::Tiff));
        std::ifstream in(dir_ + "/truth.json");
        truth_ = new nlohmann::json(nlohmann::json::parse(in));
    }
    // The scan and the truth are heap objects held by the fixture and freed only here, once after
    // the suite's last test.
    static void TearDownTestSuite() {
        delete scan_;
        delete truth_;
    }

    // Tests pass 150 to agree with the scan, or another value to contradict it.
    static DescribedSheet Described(float dpi) {
        SheetDescription in;
        in.sheetNumber = "J50G040040";
        in.scanDpi = dpi;
        return Describe(in);
    }
    // scanDpi is the resolution the description used, and headerDpi is what the loaded file
    // records. Tests that probe the header case overwrite headerDpi and the related fields
    // afterwards.
    static CornerInputs Corners(const DescribedSheet& d) {
        CornerInputs in;
        in.scan.image = scan_;
        in.params = d.params;
        in.cornerGround = d.cornerGround;
        in.scanDpi = d.sheet.scanDpi;
        in.headerDpi = scan_->XDpi();
        return in;
    }

    static inline std::string dir_;
    static inline Image* scan_ = nullptr;
    static inline nlohmann::json* truth_ = nullptr;
};

// The whole chain runs on one scan: the corners seed the grid, and the grid's points and params
// feed both assessment and rectification. Each ASSERT stops later steps that would otherwise read
// empty results.
TEST_F(SyntheticSheet, CornersGridAssessmentAndRectification) {
    const DescribedSheet d = Described(150);
    ASSERT_TRUE(d.ok);
    const CornerExtraction corners = ExtractCorners(Corners(d), nullptr);
    ASSERT_TRUE(corners.Placed());
    // The message reads diagnostics[0], but gtest builds it only when the expectation fails, which
    // is when the list is not empty.
    EXPECT_TRUE(corners.diagnostics.empty()) << corners.diagnostics[0].text;
    const auto& truthCorners = (*truth_)["corners"];
    ASSERT_EQ(truthCorners.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // The truth JSON lists corners in the same order as the extraction, so index i is compared
        // with index i, within 1 px.
        EXPECT_NEAR(corners.image[i].x, truthCorners[i]["image"][0].get<double>(), 1.0) << i;
        EXPECT_NEAR(corners.image[i].y, truthCorners[i]["image"][1].get<double>(), 1.0) << i;
        // The described corners are where the generator put them on the ground.
        EXPECT_NEAR(d.cornerGround[i].X, truthCorners[i]["ground"][0].get<double>(), 0.01) << i;
        EXPECT_NEAR(d.cornerGround[i].Y, truthCorners[i]["ground"][1].get<double>(), 0.01) << i;
        EXPECT_EQ(corners.status[i], PointStatus::Measured);
    }

    // The grid search starts from the four corners, given both on the ground and in the image,
    // along with each corner's latitude and longitude from Describe.
    GridInputs grid;
    grid.scan.image = scan_;
    grid.params = d.params;
    for (int i = 0; i < 4; ++i) {
        grid.points.cornerGround[i] = d.cornerGround[i];
        grid.points.cornerImage[i] = corners.image[i];
        grid.points.cornerLatitude[i] = d.cornerLatitude[i];
        grid.points.cornerLongitude[i] = d.cornerLongitude[i];
    }
    grid.sheetNumber = "J50G040040";
    const GridExtraction lattice = ExtractGrid(grid, nullptr);
    ASSERT_TRUE(lattice.applied) << (lattice.diagnostics.empty() ? "" : lattice.diagnostics[0].text);
    EXPECT_EQ(lattice.diagnostics.Count(DiagnosticCode::GridLineNotFound), 0);
    EXPECT_GT(lattice.points.LatticeSize(), 16);
    // Rectification below takes lattice.params together with lattice.points, so their column
    // counts must agree.
    EXPECT_EQ(lattice.params.gridColumns, lattice.points.gridColumns);

    const Assessment a = Assess(lattice.points, RectificationMethod::Polynomial, 10000);
    ASSERT_TRUE(a.ok);
    // A set holding only lattice points yields one assessed point for each valid lattice point.
    EXPECT_EQ(a.points.size(), static_cast<size_t>(lattice.points.gridValidCount));
    EXPECT_LT(a.figures.rmsPx, 1.0);
    EXPECT_GT(a.figures.rmsPx, 0.0);  // paper warp: the bilinear model is not exact

    RectifyInputs r;
    r.source = scan_;
    r.params = lattice.params;
    // r.points points into lattice, which outlives the Rectify call.
    r.points = &lattice.points;
    r.settings.method = static_cast<int>(RectificationMethod::Polynomial);
    const Rectification out = Rectify(r, nullptr);
    ASSERT_TRUE(out.image);
    EXPECT_TRUE(out.diagnostics.empty());
    EXPECT_GT(out.image->Width(), 0u);
    EXPECT_NE(out.coefficients.term[1].x, 0.0);
}

// The scan is 150 dpi and the TIFF header says so, but the sheet is described at 200. A TIFF's own
// value is not overridden, so every corner becomes Doubtful and the message quotes the described
// 200 dpi.
TEST_F(SyntheticSheet, AWrongResolutionMarksEveryCornerDoubtful) {
    const DescribedSheet d = Described(200);
    ASSERT_TRUE(d.ok);
    const CornerExtraction corners = ExtractCorners(Corners(d), nullptr);
    ASSERT_TRUE(corners.diagnostics.Has(DiagnosticCode::ResolutionMismatch));
    for (const PointStatus s : corners.status) EXPECT_EQ(s, PointStatus::Doubtful);
    for (const Diagnostic& m : corners.diagnostics)
        if (m.code == DiagnosticCode::ResolutionMismatch) {
            EXPECT_NE(m.text.find("200 dpi"), std::string::npos);
        }
}

// A resolution the file records only as a writer's default (or not at all),
// with none of the user's, gives way to the one the frame measures; one the
// user states, or a TIFF's own, still stops at the frame that contradicts it.
TEST_F(SyntheticSheet, TheFrameMeasuresTheResolutionWhereTheFileSaysNothing) {
    // Only path, header dpi and the stated flag vary; the pixels are always scan_. Unstated jpg,
    // png and bmp defaults (72, 96 and none) give way to the measured 150. A stated 72, or a
    // TIFF's 72, stays doubted with measuredDpi left at 0.
    struct Case {
        const char* path;
        float headerDpi;
        bool stated;
        bool measured;
    } cases[] = {
        {"scan.jpg", 72, false, true},  {"scan.png", 96, false, true}, {"scan.bmp", 0, false, true},
        {"scan.jpg", 72, true, false},  {"scan.tif", 72, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.headerDpi) + (c.stated ? " stated" : ""));
        // The bmp case has no header value, so the sheet is described at 300. Every case is
        // therefore described at a value far from the true 150.
        const DescribedSheet d = Described(c.headerDpi > 0 ? c.headerDpi : 300);
        ASSERT_TRUE(d.ok);
        CornerInputs in = Corners(d);
        in.headerDpi = c.headerDpi;
        in.dpiStated = c.stated;
        in.scanPath = dir_ + "/" + c.path;
        const CornerExtraction corners = ExtractCorners(in, nullptr);
        if (!c.measured) {
            EXPECT_TRUE(corners.Doubted());
            EXPECT_EQ(corners.measuredDpi, 0.0f);
            continue;
        }
        EXPECT_FALSE(corners.Doubted()) << corners.diagnostics[corners.diagnostics.size() - 1].text;
        // The bound is relative. If kDpiTolerance were 0.02, readings from 147 to 153 would pass.
        EXPECT_NEAR(corners.measuredDpi, 150.0, 150.0 * kDpiTolerance);
        // Exactly one Info message is expected. It names the header value ("72 dpi" or "96 dpi"),
        // or, for the bmp, the fixed wording checked below.
        ASSERT_EQ(corners.diagnostics.size(), 1u);
        EXPECT_EQ(corners.diagnostics[0].severity, Severity::Info);
        const std::string said = corners.diagnostics[0].text;
        const std::string header = std::to_string(static_cast<int>(c.headerDpi)) + " dpi";
        EXPECT_NE(said.find(c.headerDpi > 0 ? header : std::string("未记录")), std::string::npos) << said;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(corners.image[i].x, (*truth_)["corners"][i]["image"][0].get<double>(), 1.0) << i;
            EXPECT_NEAR(corners.image[i].y, (*truth_)["corners"][i]["image"][1].get<double>(), 1.0) << i;
            EXPECT_EQ(corners.status[i], PointStatus::Measured);
        }
    }
}

// A 3 x 3 lattice exactly affine, corners on its corners.
ControlPointSet AffineLattice() {
    ControlPointSet p;
    p.ResetLattice(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            p.gridGround[r * 3 + c] = {500000.0 + 1000 * c, 3404000.0 - 1000 * r, r * 3 + c, 0};
            p.gridImage[r * 3 + c] = {100.f + 200 * c + 5 * r, 50.f + 200 * r};
        }
    // The corners take lattice indices 0, 2, 8 and 6: north-west, north-east, south-east,
    // south-west.
    const int at[4] = {0, 2, 8, 6};
    for (int i = 0; i < 4; ++i) {
        p.cornerGround[i] = {p.gridGround[at[i]].X, p.gridGround[at[i]].Y};
        p.cornerImage[i] = p.gridImage[at[i]];
    }
    // The lattice was filled directly, so valid counts are recounted before the set is used; the
    // tests compare against gridValidCount.
    p.RecountValid();
    return p;
}

TEST(Assess, ResidualsByMethodAndPoint) {
    ControlPointSet p = AffineLattice();
    // With the centre moved and the affine fit through the corners, point 4 alone carries the -2
    // px. The free point at ground (500500, 3403500) maps affinely to (202.5, 150), where it is
    // placed, so its residual is 0.
    p.gridImage[4].x += 2;  // the centre 2 px east of the affine lattice
    p.freeGround.push_back({500500, 3403500, -1, 0});
    p.freeImage.push_back({200.f + 2.5f, 150.f});
    // This point is skipped, leaving 9 lattice points and 1 free point, so ResidualPx(10) is
    // empty.
    p.freeGround.push_back({-1, -1, -1, 0});  // no ground position: not judged
    p.freeImage.push_back({10.f, 10.f});

    const Assessment affine = Assess(p, RectificationMethod::Affine, 10000);
    ASSERT_TRUE(affine.ok);
    ASSERT_EQ(affine.points.size(), 10u);  // nine lattice points and one free point
    EXPECT_EQ(affine.pointNumbers.back(), 9);
    EXPECT_NEAR(affine.ResidualPx(4)->x, -2.0, 1e-6);  // through the corners: the centre takes it all
    EXPECT_NEAR(affine.ResidualPx(0)->x, 0.0, 1e-6);
    EXPECT_NEAR(affine.ResidualPx(9)->x, 0.0, 1e-6);
    EXPECT_FALSE(affine.ResidualPx(10));
    // 2 px of 5 m each is 10 m on the ground, 1 mm on a 1:10000 map.
    EXPECT_NEAR(affine.figures.points[4].mm, 1.0, 1e-6);

    // Grid facets and the polynomial are judged against the bilinear model: the
    // error spreads, and the residuals balance.
    for (const RectificationMethod m : {RectificationMethod::Grid, RectificationMethod::Polynomial}) {
        const Assessment b = Assess(p, m, 10000);
        ASSERT_TRUE(b.ok);
        double sum = 0;
        for (const PointAccuracy& r : b.figures.points) sum += r.fitted.dxPx;
        EXPECT_NEAR(sum, 0.0, 1e-6);
        EXPECT_GT(std::fabs(b.ResidualPx(4)->x), 0.5);
        EXPECT_LT(std::fabs(b.ResidualPx(4)->x), 2.0);
        EXPECT_GT(b.sigmaX, 0);
    }

    // The projective method has no assessment here and fails with NoMethod.
    const Assessment none = Assess(p, RectificationMethod::Projective, 10000);
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(none.diagnostics.Has(DiagnosticCode::NoMethod));

    // All four corners are put on one ground point, which gives the corner fit no extent. The
    // result is two diagnostics, the second carrying the fixed text checked below.
    for (auto& c : p.cornerGround) c = {500000, 3400000};
    const Assessment degenerate = Assess(p, RectificationMethod::Affine, 10000);
    EXPECT_FALSE(degenerate.ok);
    ASSERT_EQ(degenerate.diagnostics.size(), 2u);
    EXPECT_EQ(degenerate.diagnostics[1].text, "选择控制点错!");
}

// The report and --report-json of a run read one assessment: every ΔX/ΔY
// in the report is the residual the JSON gives for that point, and σ is
// the assessment's; without figures the JSON says why.
TEST(RunFiles, ReportAndJsonCarryTheAssessmentsResiduals) {
    ControlPointSet p = AffineLattice();
    p.gridImage[4].x += 2;
    const Assessment a = Assess(p, RectificationMethod::Polynomial, 10000);
    ASSERT_TRUE(a.ok);
    SheetDescription sheet;
    sheet.scanDpi = 300;
    sheet.scaleDenominator = 10000;
    sheet.datum = Datum::Pulkovo1942;
    const ReportInputs r = ReportOfRun(p, sheet, RectificationMethod::Polynomial, {}, a, {2026, 1, 2, 3, 4, 5});
    // The report carries Pulkovo1942 as datum 2.
    EXPECT_EQ(r.datum, 2);
    EXPECT_EQ(r.sigmaX, a.sigmaX);
    EXPECT_EQ(r.sigmaY, a.sigmaY);
    const std::string report = FormatReport(r);
    const nlohmann::json json = nlohmann::json::parse(AssessmentJson(a, 10000));
    ASSERT_EQ(json["points"].size(), a.pointNumbers.size());
    for (size_t k = 0; k < a.pointNumbers.size(); ++k) {
        const int n = a.pointNumbers[k];
        const double dx = json["points"][k]["residual"]["dxPx"], dy = json["points"][k]["residual"]["dyPx"];
        ASSERT_EQ(r.residuals.count(n), 1u) << n;
        EXPECT_EQ(r.residuals.at(n).x, dx) << n;
        EXPECT_EQ(r.residuals.at(n).y, dy) << n;
        // The report prints each residual as two 12-wide, 4-decimal fields ending in CRLF. The
        // values are compared with EXPECT_EQ, so they must be exactly the JSON's.
        EXPECT_NE(report.find(Format("%12.4lf%12.4lf\r\n", dx, dy)), std::string::npos) << n;
    }
    EXPECT_GT(std::fabs(r.residuals.at(4).x), 0.5);  // the moved point's row is not zero

    const Assessment none = Assess(p, RectificationMethod::Projective, 10000);
    // No figures come from a failed assessment or a zero scale. With a zero scale, the JSON holds
    // kNoAccuracyFigures under "error".
    EXPECT_FALSE(HasAccuracyFigures(none, 10000));
    EXPECT_FALSE(HasAccuracyFigures(a, 0));  // no scale, no millimetres
    EXPECT_EQ(nlohmann::json::parse(AssessmentJson(a, 0))["error"], kNoAccuracyFigures);
}

} // namespace
} // namespace velmora
