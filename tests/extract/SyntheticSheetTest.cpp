// End to end on a synthetic scan drawn by `velmora-cli synth`: the sheet
// corners and the located kilometre grid against the generator's truth.
#include "extract/GridGeneration.h"
#include "mapsheet/GaussProjection.h"
#include "mapsheet/MapChecks.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

namespace velmora::test {
namespace {

TEST(SyntheticSheet, CornersAndGridMeetTheAccuracyGoals) {
    // 1:25 000 at 200 dpi, colour with map content, turned by half a degree.
    const std::string dir = testing::TempDir();
    const std::string scanPath = dir + "/sheet.tif", truthPath = dir + "/sheet.json";
    const std::string command = std::string(VELMORA_CLI) + " synth --sheet J50F001001 --dpi 200 --rotate 0.5 -o " +
                                scanPath + " --truth " + truthPath + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    Image scan;
    ASSERT_TRUE(scan.Load(scanPath, ImageFormat::Tiff)) << scan.LastError();
    std::ifstream in(truthPath);
    const nlohmann::json truth = nlohmann::json::parse(in);

    ScriptedUserInterface ui;
    MapParamInputs inputs;
    inputs.scanDpi = 200;
    inputs.scaleDenominator = truth["scale"];
    inputs.datum = truth["datum"];
    inputs.gridSpacing = truth["gridSpacing"];
    inputs.centralMeridian = truth["centralMeridian"];
    MapParams params;
    ASSERT_TRUE(ValidateMapParams(ui, inputs, params));

    const MeasuredScan measured{&scan, 0, nullptr};
    const auto corners = ExtractSheetCorners(ui, measured, params);
    ControlPointSet set;
    for (int i = 0; i < 4; ++i) {
        const auto& c = truth["corners"][static_cast<size_t>(i)];
        EXPECT_NEAR(corners[static_cast<size_t>(i)].x, c["image"][0].get<double>(), 1.5) << "corner " << i;
        EXPECT_NEAR(corners[static_cast<size_t>(i)].y, c["image"][1].get<double>(), 1.5) << "corner " << i;
        set.cornerGround[i] = {c["ground"][0], c["ground"][1]};
        set.cornerImage[i] = corners[static_cast<size_t>(i)];
        set.cornerLongitude[i] = RadiansToDms(c["longitude"].get<double>() * M_PI / 180);
        set.cornerLatitude[i] = RadiansToDms(c["latitude"].get<double>() * M_PI / 180);
    }

    GridLattice lattice;
    ASSERT_TRUE(GenerateGrid(ui, params, measured, set, true, true, lattice));
    EXPECT_TRUE(ui.messages.empty());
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

} // namespace
} // namespace velmora::test
