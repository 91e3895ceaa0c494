// End to end on a synthetic scan drawn by `velmora-cli synth`: the sheet
// corners and the located kilometre grid against the generator's truth.
#include "extract/GridGeneration.h"
#include "mapsheet/GaussProjection.h"
#include "mapsheet/MapChecks.h"
#include "Said.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace velmora::test {
namespace {

// A sheet drawn by `synth` with `args`, its truth, the map parameters at
// `dpi`, and the corners extracted from the frame, each checked against the
// truth to `cornerTolerance` px and put in `set` with its ground position.
struct SynthSheet {
    Image scan;
    nlohmann::json truth;
    MapParams params;
    ControlPointSet set;
};

void DrawAndPlaceCorners(const std::string& name, const std::string& args, ImageFormat format, float dpi,
                         double cornerTolerance, Diagnostics& said, SynthSheet& sheet) {
    const std::string dir = testing::TempDir();
    const std::string scanPath = dir + "/" + name, truthPath = dir + "/" + name + ".json";
    const std::string command = std::string(VELMORA_CLI) + " synth " + args + " -o " + scanPath + " --truth " +
                                truthPath + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(sheet.scan.Load(scanPath, format)) << sheet.scan.LastError();
    std::ifstream in(truthPath);
    sheet.truth = nlohmann::json::parse(in);
    MapParamInputs inputs;
    inputs.scanDpi = dpi;
    inputs.scaleDenominator = sheet.truth["scale"];
    inputs.datum = sheet.truth["datum"];
    inputs.gridSpacing = sheet.truth["gridSpacing"];
    inputs.centralMeridian = sheet.truth["centralMeridian"];
    ASSERT_TRUE(ValidateMapParams(inputs, sheet.params));
    const auto corners = ExtractSheetCorners(MeasuredScan{&sheet.scan, 0, nullptr}, sheet.params, &said);
    for (int i = 0; i < 4; ++i) {
        const auto& c = sheet.truth["corners"][static_cast<size_t>(i)];
        EXPECT_NEAR(corners[static_cast<size_t>(i)].x, c["image"][0].get<double>(), cornerTolerance) << "corner " << i;
        EXPECT_NEAR(corners[static_cast<size_t>(i)].y, c["image"][1].get<double>(), cornerTolerance) << "corner " << i;
        sheet.set.cornerGround[i] = {c["ground"][0], c["ground"][1]};
        sheet.set.cornerImage[i] = corners[static_cast<size_t>(i)];
        sheet.set.cornerLongitude[i] = RadiansToDms(c["longitude"].get<double>() * M_PI / 180);
        sheet.set.cornerLatitude[i] = RadiansToDms(c["latitude"].get<double>() * M_PI / 180);
    }
}

// The lattice's four corner points (as the grid measured them again) within
// a pixel of the truth's corners.
void ExpectLatticeCornersOnTruth(const GridLattice& lattice, const nlohmann::json& corners) {
    const size_t at[4] = {0, static_cast<size_t>(lattice.columns - 1), lattice.ground.size() - 1,
                          lattice.ground.size() - static_cast<size_t>(lattice.columns)};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_LE(std::hypot(lattice.image[at[i]].x - corners[i]["image"][0].get<double>(),
                             lattice.image[at[i]].y - corners[i]["image"][1].get<double>()),
                  1.0)
            << "corner " << i;
}

TEST(SyntheticSheet, CornersAndGridMeetTheAccuracyGoals) {
    // 1:25 000 at 200 dpi, colour with map content, turned by half a degree.
    Diagnostics said;
    SynthSheet sheet;
    ASSERT_NO_FATAL_FAILURE(DrawAndPlaceCorners("sheet.tif", "--sheet J50F001001 --dpi 200 --rotate 0.5",
                                                ImageFormat::Tiff, 200, 1.5, said, sheet));
    const nlohmann::json& truth = sheet.truth;
    MapParams& params = sheet.params;
    const MeasuredScan measured{&sheet.scan, 0, nullptr};
    ControlPointSet& set = sheet.set;

    GridLattice lattice;
    ASSERT_TRUE(GenerateGrid(params, measured, set, true, true, lattice, &said));
    EXPECT_TRUE(Texts(said).empty()) << Texts(said).front();
    int expected = 0, within = 0;
    double squares = 0;
    for (const auto& g : truth["grid"]) {
        const double X = g["ground"][0], Y = g["ground"][1];
        for (size_t k = 0; k < lattice.ground.size(); ++k) {
            if (std::fabs(lattice.ground[k].X - X) > 0.5 || std::fabs(lattice.ground[k].Y - Y) > 0.5) continue;
            const double e = std::hypot(lattice.image[k].x - g["image"][0].get<double>(),
                                        lattice.image[k].y - g["image"][1].get<double>());
            ++expected;
            within += e <= 1.0;
            squares += e * e;
        }
    }
    ASSERT_GT(expected, 90);
    EXPECT_GE(within, 0.98 * expected);
    EXPECT_LE(std::sqrt(squares / expected), 0.5);
}

// A clean 1:50 000 sheet turned by 1.5 degrees, whose border point (0, 14)
// was once measured a pixel off on the frame (its kilometre line fitted over
// one spacing only) and said doubtful: every point within a pixel, none in doubt.
TEST(SyntheticSheet, BorderPointsAreMeasuredOnTheFrameAndNotDoubted) {
    const std::string dir = testing::TempDir();
    const std::string scanPath = dir + "/border.tif", truthPath = dir + "/border.json";
    const std::string command = std::string(VELMORA_CLI) +
                                " synth --sheet J50E010010 --dpi 200 --depth 8 --rotate=1.5 --shrink 0.2 --seed 14 "
                                "--no-content -o " + scanPath + " --truth " + truthPath + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Image scan;
    ASSERT_TRUE(scan.Load(scanPath, ImageFormat::Tiff)) << scan.LastError();
    std::ifstream in(truthPath);
    const nlohmann::json truth = nlohmann::json::parse(in);

    Diagnostics said;
    MapParamInputs inputs;
    inputs.scanDpi = 200;
    inputs.scaleDenominator = truth["scale"];
    inputs.datum = truth["datum"];
    inputs.gridSpacing = truth["gridSpacing"];
    inputs.centralMeridian = truth["centralMeridian"];
    MapParams params;
    ASSERT_TRUE(ValidateMapParams(inputs, params));
    const MeasuredScan measured{&scan, 0, nullptr};
    const auto corners = ExtractSheetCorners(measured, params, &said);
    ControlPointSet set;
    for (int i = 0; i < 4; ++i) {
        const auto& c = truth["corners"][static_cast<size_t>(i)];
        set.cornerGround[i] = {c["ground"][0], c["ground"][1]};
        set.cornerImage[i] = corners[static_cast<size_t>(i)];
        set.cornerLongitude[i] = RadiansToDms(c["longitude"].get<double>() * M_PI / 180);
        set.cornerLatitude[i] = RadiansToDms(c["latitude"].get<double>() * M_PI / 180);
    }
    GridLattice lattice;
    ASSERT_TRUE(GenerateGrid(params, measured, set, true, true, lattice, &said));
    int border = 0;
    for (const char* part : {"grid", "border"})
        for (const auto& g : truth[part]) {
            const double X = g["ground"][0], Y = g["ground"][1];
            for (size_t k = 0; k < lattice.ground.size(); ++k) {
                if (std::fabs(lattice.ground[k].X - X) > 0.5 || std::fabs(lattice.ground[k].Y - Y) > 0.5) continue;
                const double e = std::hypot(lattice.image[k].x - g["image"][0].get<double>(),
                                            lattice.image[k].y - g["image"][1].get<double>());
                const int r = static_cast<int>(k) / lattice.columns, c = static_cast<int>(k) % lattice.columns;
                EXPECT_LE(e, 1.0) << part << " point (" << r << "," << c << ")";
                EXPECT_EQ(lattice.status[k], PointStatus::Measured) << part << " point (" << r << "," << c << ")";
                border += std::string(part) == "border";
            }
        }
    EXPECT_GT(border, 60);
}

// A 1:50 000 sheet at the east of its zone, whose top kilometre line runs
// 0-0.6 mm inside the top frame, converging on it: every intersection is
// listed, those within two pixels of the frame measured on their column's
// ink, those a millimetre or more inside measured, and none more than a
// pixel off given as measured, nor a frame point beside that line.
TEST(SyntheticSheet, ALineConvergingOnTheFrameKeepsItsPointsToTheFrame) {
    Diagnostics said;
    SynthSheet sheet;
    // The frame alone puts the top-left corner a few pixels off, on the line
    // beside it; the grid's transform measures it again.
    ASSERT_NO_FATAL_FAILURE(DrawAndPlaceCorners("nearframe.tif", "--sheet J50E012012 --dpi 200 --seed 7",
                                                ImageFormat::Tiff, 200, 6.0, said, sheet));
    GridLattice lattice;
    ASSERT_TRUE(GenerateGrid(sheet.params, MeasuredScan{&sheet.scan, 0, nullptr}, sheet.set, true, true, lattice,
                             &said));
    const auto& corners = sheet.truth["corners"];
    ExpectLatticeCornersOnTruth(lattice, corners);
    auto frameMm = [&](double x, double y) {
        double nearest = 1e9;
        for (size_t i = 0; i < 4; ++i) {
            const auto &a = corners[i]["image"], &b = corners[(i + 1) % 4]["image"];
            const double ax = a[0], ay = a[1], bx = b[0], by = b[1];
            nearest = std::min(nearest, std::fabs((bx - ax) * (ay - y) - (ax - x) * (by - ay)) / std::hypot(bx - ax, by - ay));
        }
        return nearest / (200 / 25.4);
    };
    int expected = 0, nearer = 0, hugging = 0, farDoubtful = 0;
    for (const auto& g : sheet.truth["grid"]) {
        const double X = g["ground"][0], Y = g["ground"][1], x = g["image"][0], y = g["image"][1];
        ++expected;
        size_t k = 0;
        while (k < lattice.ground.size() &&
               (std::fabs(lattice.ground[k].X - X) > 0.5 || std::fabs(lattice.ground[k].Y - Y) > 0.5))
            ++k;
        // Never absent, however near the frame.
        if (k == lattice.ground.size() || lattice.image[k].x < 0) {
            ADD_FAILURE() << X << " " << Y << " is not listed";
            continue;
        }
        const double mm = frameMm(x, y);
        const double e = std::hypot(lattice.image[k].x - x, lattice.image[k].y - y);
        nearer += mm < 1.0;
        farDoubtful += mm >= 1.0 && lattice.status[k] != PointStatus::Measured;
        if (e > 1.0) {
            EXPECT_EQ(lattice.status[k], PointStatus::Doubtful) << X << " " << Y;
        }
        EXPECT_NE(lattice.status[k], PointStatus::Predicted) << X << " " << Y;
        // Within two pixels its row's ink runs into the frame's: placed on its
        // column's ink, measured.
        if (mm < 0.25) {
            ++hugging;
            EXPECT_EQ(lattice.status[k], PointStatus::Measured) << X << " " << Y;
            EXPECT_LE(e, 0.5) << X << " " << Y;
        }
    }
    EXPECT_EQ(expected, 397);
    EXPECT_GE(nearer, 6);
    EXPECT_GE(hugging, 5);
    // The doubt rule may still flag a clean point here and there.
    EXPECT_LE(farDoubtful, 3);
    // The top frame's points beside that row: measured on the frame, not on
    // the kilometre line's ink next to it.
    for (const auto& b : sheet.truth["border"]) {
        if (b["side"] != "t" || b["line"] != "easting") continue;
        const double X = b["ground"][0], x = b["image"][0], y = b["image"][1];
        for (size_t k = 1; k + 1 < static_cast<size_t>(lattice.columns); ++k) {
            if (std::fabs(lattice.ground[k].X - X) > 0.5 || lattice.image[k].x < 0) continue;
            const double e = std::hypot(lattice.image[k].x - x, lattice.image[k].y - y);
            if (lattice.status[k] == PointStatus::Measured) {
                EXPECT_LE(e, 1.0) << "border " << X;
            }
        }
    }
}

// A clean ornate 1:50 000 sheet at 150 dpi with labels on the lines: the
// label over kilometre line 456 000 by the top frame hides it from the line
// detector, and the transform's place misses the ink by 1.2 px there, within
// the frame's slack. The point is measured there (0.6 px off the truth), not
// left at its prediction with the run ending in doubt.
TEST(SyntheticSheet, AFramePointALabelHidesIsMeasuredWithTheFramesSlack) {
    Diagnostics said;
    SynthSheet sheet;
    ASSERT_NO_FATAL_FAILURE(DrawAndPlaceCorners(
        "ornate150.tif",
        "--sheet J50E010010 --dpi 150 --rotate=-2.5 --seed 24 --frame=ornate --shrink=-0.2 --labels-on-lines",
        ImageFormat::Tiff, 150, 1.0, said, sheet));
    GridLattice lattice;
    ASSERT_TRUE(GenerateGrid(sheet.params, MeasuredScan{&sheet.scan, 0, nullptr}, sheet.set, true, true, lattice,
                             &said));
    for (size_t k = 0; k < lattice.status.size(); ++k)
        if (lattice.status[k] != PointStatus::None) {
            EXPECT_EQ(lattice.status[k], PointStatus::Measured) << k / lattice.columns << "," << k % lattice.columns;
        }
    bool seen = false;
    for (const auto& b : sheet.truth["border"]) {
        if (b["side"] != "t" || b["ground"][0] != 456000.0) continue;
        for (size_t k = 0; k < static_cast<size_t>(lattice.columns); ++k)
            if (lattice.ground[k].X == 456000.0) {
                seen = true;
                EXPECT_NEAR(lattice.image[k].x, b["image"][0].get<double>(), 1.0);
                EXPECT_NEAR(lattice.image[k].y, b["image"][1].get<double>(), 1.0);
            }
    }
    EXPECT_TRUE(seen);
}

// A coarse scan: 1:100 000 at 50 dpi, JPEG quality 50, water, woodland and
// town fills over the grid (lines of a pixel, a 2 km grid 39 px apart).
// Corners within a pixel, every inside point within a pixel or doubtful.
TEST(SyntheticSheet, ACoarseJpegWithFillsKeepsCornersAndPointsWithinAPixel) {
    Diagnostics said;
    SynthSheet sheet;
    ASSERT_NO_FATAL_FAILURE(DrawAndPlaceCorners(
        "coarse50.jpg",
        "--sheet J50D006006 --dpi 50 --rotate=0 --shrink 0.2 --seed 68 --jpeg-quality 50 --fills",
        ImageFormat::Jpeg, 50, 1.0, said, sheet));
    const nlohmann::json& truth = sheet.truth;
    MapParams& params = sheet.params;
    const MeasuredScan measured{&sheet.scan, 0, nullptr};
    ControlPointSet& set = sheet.set;
    GridLattice lattice;
    ASSERT_TRUE(GenerateGrid(params, measured, set, true, true, lattice, &said));
    int expected = 0, within = 0;
    double sum2 = 0;
    for (const auto& g : truth["grid"]) {
        const double X = g["ground"][0], Y = g["ground"][1];
        for (size_t k = 0; k < lattice.ground.size(); ++k) {
            if (std::fabs(lattice.ground[k].X - X) > 0.5 || std::fabs(lattice.ground[k].Y - Y) > 0.5) continue;
            const double e = std::hypot(lattice.image[k].x - g["image"][0].get<double>(),
                                        lattice.image[k].y - g["image"][1].get<double>());
            ++expected;
            within += e <= 1.0;
            sum2 += e * e;
            if (e > 1.0) {
                EXPECT_NE(lattice.status[k], PointStatus::Measured) << k;
            }
        }
    }
    ASSERT_EQ(expected, 16);
    EXPECT_GE(within, 15);
    // Each hairline centre scatters by a few tenths here; the points taken
    // midway to the transform through all of them meet the 0.3 px goal
    // (0.32 on their own centres).
    EXPECT_LE(std::sqrt(sum2 / expected), 0.3);
}

// Coarse 1:100 000 JPEGs at 50 dpi whose hairlines stand 15-30 grey levels
// above the JPEG noise (the line detector finds none of their rows): each
// line is centred on the mean of a few samples along it. Once every point
// was left at its prediction and the grid refused as misplaced.
TEST(SyntheticSheet, FaintHairlinesOfACoarseJpegAreMeasured) {
    // K49D001001's grid runs 2 degrees against its ornate frame, and its frame
    // alone puts a corner a pixel off, which the grid's transform measures
    // again. Its point (1, 1) is measured 1.8 px off and doubted; placed with
    // the offset of its neighbour (1, 0), itself pulled 1.9 px by the frame,
    // it stayed 1.2 px off, and now lies within a pixel.
    const struct {
        const char* args;
        double share;
    } cases[] = {
        {"--sheet K49D001001 --dpi 50 --rotate=0.5 --shrink 0.2 --seed 81 --jpeg-quality 45 --fills "
         "--frame=ornate --minute-band",
         1.0},
        {"--sheet N50D001001 --dpi 50 --rotate=-1 --shrink 0.2 --seed 82 --jpeg-quality 50 --fills --cut-sides=b", 0.95},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.args);
        Diagnostics said;
        SynthSheet sheet;
        ASSERT_NO_FATAL_FAILURE(DrawAndPlaceCorners("faint50.jpg", t.args, ImageFormat::Jpeg, 50, 1.5, said, sheet));
        GridLattice lattice;
        ASSERT_TRUE(GenerateGrid(sheet.params, MeasuredScan{&sheet.scan, 0, nullptr}, sheet.set, true, true,
                                 lattice, &said));
        ExpectLatticeCornersOnTruth(lattice, sheet.truth["corners"]);
        int expected = 0, within = 0, predicted = 0;
        for (const auto& g : sheet.truth["grid"]) {
            const double X = g["ground"][0], Y = g["ground"][1];
            for (size_t k = 0; k < lattice.ground.size(); ++k) {
                if (std::fabs(lattice.ground[k].X - X) > 0.5 || std::fabs(lattice.ground[k].Y - Y) > 0.5) continue;
                const double e = std::hypot(lattice.image[k].x - g["image"][0].get<double>(),
                                            lattice.image[k].y - g["image"][1].get<double>());
                ++expected;
                within += e <= 1.0;
                predicted += lattice.status[k] == PointStatus::Predicted;
                if (e > 1.0) {
                    EXPECT_NE(lattice.status[k], PointStatus::Measured) << X << " " << Y << ": " << e << " px";
                }
            }
        }
        ASSERT_GT(expected, 10);
        EXPECT_GE(within, t.share * expected);
        EXPECT_EQ(predicted, 0);
    }
}

// A JPEG that records the writer's 72 dpi: the frame tells the resolution.
TEST(SyntheticSheet, TheFrameMeasuresTheResolutionAFileDoesNotRecord) {
    const std::string dir = testing::TempDir();
    const std::string scanPath = dir + "/coarse.jpg", truthPath = dir + "/coarse.json";
    const std::string command = std::string(VELMORA_CLI) + " synth --sheet J50E012012 --dpi 100 --jpeg-quality 60 -o " +
                                scanPath + " --truth " + truthPath + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Image scan;
    ASSERT_TRUE(scan.Load(scanPath, ImageFormat::Jpeg)) << scan.LastError();
    std::ifstream in(truthPath);
    const nlohmann::json truth = nlohmann::json::parse(in);

    MapParamInputs inputs;
    inputs.scanDpi = 72;
    inputs.scaleDenominator = truth["scale"];
    inputs.datum = truth["datum"];
    inputs.gridSpacing = truth["gridSpacing"];
    inputs.centralMeridian = truth["centralMeridian"];
    MapParams params;
    ASSERT_TRUE(ValidateMapParams(inputs, params));
    GroundXY ground[4];
    for (int i = 0; i < 4; ++i) {
        const auto& c = truth["corners"][static_cast<size_t>(i)];
        ground[i] = {c["ground"][0], c["ground"][1]};
    }
    const double dpi = MeasureScanDpi(MeasuredScan{&scan, 0, nullptr}, params, ground);
    // synth shrinks the paper by 0.2 % unless told otherwise.
    EXPECT_NEAR(dpi, 100.0, 1.0);

    // A blank page has no frame to measure.
    Image blank;
    blank.Create(1200, 900, 8);
    for (int y = 0; y < 900; ++y) std::memset(blank.Row(y), 230, 1200);
    EXPECT_EQ(MeasureScanDpi(MeasuredScan{&blank, 0, nullptr}, params, ground), 0.0);
}

TEST(IsDefaultResolution, NoneOrTheWritersDefaultInFormatsThatCarryOne) {
    struct Case {
        double dpi;
        const char* path;
        bool meaningless;
    } cases[] = {
        {0, "a.tif", true},          {-1, "a.png", true},        {72, "scan.JPG", true},
        {96, "dir.v2/scan.png", true}, {96, "scan.bmp", true},   {72, "scan.jpeg", true},
        {72, "scan.tif", false},     {300, "scan.jpg", false},   {150, "scan.png", false},
        {72, "dir.jpg/scan", false}, {96.4f, "s.jpg", true},     {97, "s.jpg", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDefaultResolution(c.dpi, c.path), c.meaningless) << c.dpi << " " << c.path;
}

} // namespace
} // namespace velmora::test
