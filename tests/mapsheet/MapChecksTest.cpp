/*
 * Tests the checks on the map parameters and on the four corner points. ValidateMapParams checks
 * resolution, scale and datum in that order and fills MapParams with the derived pixel size,
 * output resolution and grid spacing in pixels. ValidateCorners checks the corners' ground and
 * image coordinates, and a pass must leave the Diagnostics empty.
 */
#include "mapsheet/MapChecks.h"
#include "support/DiagnosticTexts.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Above 100, the pixel size is scale x 0.0254 / dpi to four decimals: 10000 at 300 dpi gives
// 0.8467. The output resolution is then 0.0254 x 10000 / 0.8467 = 299.988, and a 1000 grid spans
// 1000 / 0.8467 = 1181 pixels.
TEST(ValidateMapParams, DerivesPixelSizeResolutionAndGridPixels) {
    struct Case {
        float dpi;
        double scale;
        int grid;
        double pixelSize, outputDpi;
        int gridPixels;
    } cases[] = {
        {300.0f, 10000.0, 1000, 0.8467, 299.98819, 1181},
        // Below 100 the field is the pixel size itself.
        {300.0f, 0.5, 1000, 0.5, 0.0254, 2000},
        {600.0f, 50000.0, 1000, 2.1167, 599.99055, 472},
    };
    for (const auto& c : cases) {
        Diagnostics why;
        MapParams p;
        // Fields in order: resolution, scale, datum, grid spacing, central meridian.
        ASSERT_TRUE(ValidateMapParams({c.dpi, c.scale, 1, c.grid, 117.0}, p, &why)) << c.scale;
        EXPECT_DOUBLE_EQ(p.pixelSize, c.pixelSize);
        EXPECT_NEAR(p.outputDpi, c.outputDpi, 1e-4);
        EXPECT_EQ(p.gridSpacingPixels, c.gridPixels);
        EXPECT_EQ(p.centralMeridian, 117.0);
        EXPECT_TRUE(why.empty());
    }
}

// The bounds lie between the listed values: resolution passes at 1 and 2049 but not at 0.5 or
// 2049.5, and scale passes at 0.5 but not at 0.00005 or 1000001. Only the first failing field is
// reported. The datum is refused at 10000 for -1 and 3 but not at 5000.
TEST(ValidateMapParams, RefusesOutOfRangeFieldsInOrder) {
    struct Case {
        float dpi;
        double scale;
        int datum;
        const char* message;  // nullptr: passes
    } cases[] = {
        {0.5f, 10000, 1, "影像分辨率参数错！"},
        {2049.5f, 10000, 1, "影像分辨率参数错！"},
        {2049.0f, 10000, 1, nullptr},
        {1.0f, 10000, 1, nullptr},
        {0.0f, 0.0, 7, "影像分辨率参数错！"},  // resolution first
        {300, 0.00005, 1, "输入的比例尺错！"},
        {300, 1000001, 1, "输入的比例尺错！"},
        {300, 0.5, 1, nullptr},
        {300, 5000, -1, nullptr},  // large scales take any datum
        {300, 10000, -1, "请选择正确的坐标系"},
        {300, 10000, 3, "请选择正确的坐标系"},
        {300, 10000, 2, nullptr},  // 1942 Pulkovo
        {300, 10000, 0, nullptr},
    };
    for (const auto& c : cases) {
        Diagnostics why;
        MapParams p;
        const bool ok = ValidateMapParams({c.dpi, c.scale, c.datum, 1000, 111.0}, p, &why);
        EXPECT_EQ(ok, c.message == nullptr) << c.dpi << " " << c.scale << " " << c.datum;
        if (c.message)
            EXPECT_EQ(test::Texts(why), std::vector<std::string>{c.message});
        else
            EXPECT_TRUE(why.empty());
    }
}

TEST(ValidateMapParams, KeepsFieldsPassedBeforeTheFailure) {
    Diagnostics why;
    MapParams p;
    // Datum 5 fails after the scale and datum were stored. The grid spacing shows 1000, not the
    // 2000 passed in, so it was never stored.
    EXPECT_FALSE(ValidateMapParams({300, 10000, 5, 2000, 117.0}, p, &why));
    EXPECT_EQ(p.scaleDenominator, 10000);
    EXPECT_EQ(p.datum, 5);
    EXPECT_EQ(p.pixelSize, 1.0);   // not reached
    EXPECT_EQ(p.gridSpacing, 1000);
}

TEST(ValidateMapParams, HugeGridSpacingSaturatesInsteadOfOverflowing) {
    Diagnostics why;
    MapParams p;
    // A scale below 100 is the pixel size, so the grid spans 2e9 / 0.0001 = 2e13 pixels, far
    // beyond an int, and must clamp to INT32_MAX.
    ASSERT_TRUE(ValidateMapParams({300, 0.0001, 1, 2000000000, 117.0}, p, &why));
    EXPECT_EQ(p.gridSpacingPixels, INT32_MAX);
}

// A 5000 m x 4000 m sheet scanned at about 1000 x 800 pixels.
CornerPositions GoodCorners() {
    CornerPositions c;
    // Corners run top-left, top-right, bottom-right, bottom-left: ground X grows rightwards and Y
    // falls downwards, while image x spans 100 to 1100 and image y spans 100 to 900.
    const double X[] = {1000, 6000, 6000, 1000}, Y[] = {5000, 5000, 1000, 1000};
    const float x[] = {100, 1100, 1100, 100}, y[] = {100, 100, 900, 900};
    for (int i = 0; i < 4; ++i) {
        c.X[i] = X[i];
        c.Y[i] = Y[i];
        c.x[i] = x[i];
        c.y[i] = y[i];
    }
    return c;
}

// Each case edits the good corners through change; a null message means the check must pass.
TEST(ValidateCorners, EachStepWithItsMessage) {
    struct Case {
        const char* name;
        float dpi;
        int grid;
        void (*change)(CornerPositions&);
        const char* message;
    } cases[] = {
        {"good", 300, 1000, [](CornerPositions&) {}, nullptr},
        {"low dpi", 9.5f, 1000, [](CornerPositions&) {}, "请正确输入影像的分辨率"},
        {"unset ground", 300, 1000, [](CornerPositions& c) { c.Y[2] = -1; }, "请正确设置角点的地面坐标！"},
        {"counter-clockwise", 300, 1000,
         [](CornerPositions& c) {
             // Swapping corners 1 and 3 on the ground reverses the corner order to
             // counter-clockwise.
             std::swap(c.X[1], c.X[3]);
             std::swap(c.Y[1], c.Y[3]);
         },
         "第3、4号角点地面横坐标错！"},
        {"flat right edge", 300, 1000, [](CornerPositions& c) { c.Y[2] = c.Y[1] - 5; }, "第2、3号角点地面纵坐标错！"},
        {"top much narrower", 300, 1000, [](CornerPositions& c) { c.X[1] = 4000; }, "四个角点地面横坐标错！"},
        {"left much shorter", 300, 1000, [](CornerPositions& c) { c.Y[3] = 3000; }, "四个角点地面纵坐标错！"},
        {"grid too wide", 300, 3000, [](CornerPositions&) {}, kCornerOrderMessage},
        {"mirrored", 300, 1000,
         [](CornerPositions& c) {
             std::swap(c.X[0], c.X[1]);
             std::swap(c.X[2], c.X[3]);
         },
         kCornerOrderMessage},
        {"unset image", 300, 1000, [](CornerPositions& c) { c.x[3] = -1; }, "请正确设置角点的影像坐标！"},
        {"bottom 12 px", 300, 10,
         [](CornerPositions& c) {
             // With a grid of 10, moving these two corners to 12 px from x 100 passes, while 9.9
             // px fails in the next case.
             c.x[2] = 112;
             c.x[1] = 112;
         },
         nullptr},
        {"bottom 9.9 px", 300, 10,
         [](CornerPositions& c) {
             c.x[2] = 109.9f;
             c.x[1] = 109.9f;
         },
         "第3、4号角点影像横坐标错！"},
        {"right 5 px", 300, 1000, [](CornerPositions& c) { c.y[2] = 105; }, "第2、3号角点影像纵坐标错！"},
        {"image top narrow", 300, 1000, [](CornerPositions& c) { c.x[1] = 800; }, "四个角点影像横坐标错！"},
        {"image left short", 300, 1000, [](CornerPositions& c) { c.y[3] = 600; }, "四个角点影像纵坐标错！"},
    };
    for (const auto& c : cases) {
        Diagnostics why;
        CornerPositions corners = GoodCorners();
        c.change(corners);
        // The whole message list is compared, so a failure must add exactly one message.
        EXPECT_EQ(ValidateCorners(c.dpi, c.grid, corners, &why), c.message == nullptr) << c.name;
        if (c.message)
            EXPECT_EQ(test::Texts(why), std::vector<std::string>{c.message}) << c.name;
        else
            EXPECT_TRUE(why.empty()) << c.name;
    }
}

} // namespace
} // namespace velmora
