// The window's preparation commands keep what marks the scan's margin, as
// the command line's prep does: the alpha band turns with a rotation, and
// the NoData value follows an inversion, a grey conversion and the indexed
// colours.
#include "app/Commands.h"
#include "app/DocImagePrep.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "imageprep/IndexColour.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace velmora;

namespace {

struct Fixture {
    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    std::shared_ptr<std::vector<uint8_t>> band;

    // A 24-bit scan with a transparent left column and a NoData value of 10.
    Fixture() {
        auto scan = std::make_unique<Image>();
        EXPECT_TRUE(scan->Create(3, 2, 24));
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 2; ++y) scan->SetPixelColor(x, y, {uint8_t(60 * x), uint8_t(90 * y), 30, 0});
        scan->SetPixelColor(0, 0, {10, 10, 10, 0});
        band = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{0, 255, 255, 0, 255, 255});
        scan->SetAlpha(band);
        scan->SetNoData(10);
        doc.sourceImage = std::move(scan);
    }
    const Image& Scan() const { return *doc.sourceImage; }
};

TEST(PrepMarksCommand, RotationTurnsTheBandAndTheOthersMoveTheNoDataValue) {
    {
        Fixture f;
        ASSERT_TRUE(RunImagePrepCommand(f.app, ID_ROTATE_CW));
        ASSERT_EQ(f.Scan().Width(), 2);
        ASSERT_TRUE(f.Scan().Alpha());
        // The left column is now the top row.
        EXPECT_EQ(*f.Scan().Alpha(), (std::vector<uint8_t>{0, 0, 255, 255, 255, 255}));
        EXPECT_EQ(f.Scan().NoData(), 10.0);
    }
    {
        Fixture f;
        ASSERT_TRUE(RunImagePrepCommand(f.app, ID_INVERT));
        EXPECT_EQ(f.Scan().NoData(), 245.0);
        EXPECT_EQ(f.Scan().GetPixelColor(0, 1), (Rgb{255, 255, 255, 0}));  // transparent: still white
        EXPECT_EQ(f.Scan().Alpha(), f.band);
    }
    {
        Fixture f;
        ASSERT_TRUE(RunImagePrepCommand(f.app, ID_GREY_SCAN));
        EXPECT_EQ(f.Scan().Bpp(), 8);
        EXPECT_EQ(f.Scan().NoData(), 10.0);
        EXPECT_EQ(f.Scan().GetPixelIndex(0, 0), 10);
        EXPECT_EQ(f.Scan().Alpha(), f.band);
    }
    {
        Fixture f;
        ASSERT_TRUE(RunImagePrepCommand(f.app, ID_INDEX_SCAN));
        EXPECT_EQ(f.Scan().Bpp(), 8);
        EXPECT_EQ(f.Scan().NoData(), double(kNoDataIndex));
        EXPECT_EQ(f.Scan().GetPixelIndex(0, 0), kNoDataIndex);
        EXPECT_NE(f.Scan().GetPixelIndex(1, 0), kNoDataIndex);
        EXPECT_EQ(f.Scan().Alpha(), f.band);
    }
}

} // namespace
