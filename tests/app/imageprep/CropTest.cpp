/*
 * Checks cropping of the rectified image, both through the crop dialog and through the core
 * CropWithOrigin; the scripted interface fills and confirms the dialog's left, top, right and
 * bottom fields. The fixture's pixels record their own coordinates, so the colour at a corner of
 * the cut shows which source pixel it came from. Cutting moves the origin by the removed left
 * columns and top rows times the pixel size. The box is then replaced by the whole cut image with
 * inclusive bounds.
 */
#include "app/DocImagePrep.h"

#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "imageprep/Crop.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// A rectified image of 100 x 80 whose pixel (x, y) holds x in red and y in
// green, with the frame's bounding box and the run's origin.
class CropCommand : public testing::Test {
protected:
    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    CVelmoraDoc& doc = *app.GetCurrentDocument();

    void SetUp() override {
        doc.rectifiedImage = std::make_unique<Image>();
        ASSERT_TRUE(doc.rectifiedImage->Create(100, 80, 24));
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x) doc.rectifiedImage->SetPixelColor(x, y, {0, uint8_t(y), uint8_t(x), 0});
        doc.cropBox = {10, 5, 90, 70};
        doc.pixelSize = 2.5;
        doc.rectX0 = 500000;
        doc.rectYTop = 3300000;
        app.GetImageView()->displayImage = DisplayImage::Rectified;
    }
    // The crop dialog: the values to type and the button to press.
    void Answer(std::vector<std::string> values, bool cut) {
        // Empty values leave the fields as the dialog filled them from the crop box; the returned
        // flag chooses cutting over only keeping the new range.
        ui.onDialog = [values, cut](DialogForm& form) {
            const char* keys[] = {"left", "top", "right", "bottom"};
            for (int i = 0; i < 4; ++i)
                if (!values.empty()) form.find(keys[i])->text = values[i];
            return cut;
        };
    }
    Rgb At(int x, int y) { return doc.rectifiedImage->GetPixelColor(x, y); }
};

TEST_F(CropCommand, CutsTheFramesBoundingBoxAndMovesTheOrigin) {
    Answer({}, true);
    ASSERT_TRUE(RunImagePrepCommand(app, ID_CROP_RECTIFIED));
    ASSERT_EQ(ui.dialogs.size(), 1u);
    EXPECT_EQ(ui.dialogs[0].id, DialogId::Crop);
    EXPECT_EQ(ui.dialogs[0].find("right")->text, "90");
    // The box 10..90 by 5..70 gives 90 - 10 = 80 columns and 70 - 5 = 65 rows, and the cut's last
    // pixel holds source pixel (89, 69).
    EXPECT_EQ(doc.rectifiedImage->Width(), 80);
    EXPECT_EQ(doc.rectifiedImage->Height(), 65);
    EXPECT_EQ(At(0, 0), (Rgb{0, 5, 10, 0}));
    EXPECT_EQ(At(79, 64), (Rgb{0, 69, 89, 0}));
    // The origin moves 10 x 2.5 = 25 east and 5 x 2.5 = 12.5 south.
    EXPECT_DOUBLE_EQ(doc.rectX0, 500025.0);
    EXPECT_DOUBLE_EQ(doc.rectYTop, 3299987.5);
    EXPECT_EQ(doc.cropBox.right, 79);
    EXPECT_EQ(doc.cropBox.bottom, 64);

    // The box now describes the whole image with inclusive bounds, so the same
    // values again take off the last column and the last row.
    ASSERT_TRUE(RunImagePrepCommand(app, ID_CROP_RECTIFIED));
    EXPECT_EQ(doc.rectifiedImage->Width(), 79);
    EXPECT_EQ(doc.rectifiedImage->Height(), 64);
    EXPECT_EQ(At(0, 0), (Rgb{0, 5, 10, 0}));
    EXPECT_DOUBLE_EQ(doc.rectX0, 500025.0);
}

TEST_F(CropCommand, ExchangedCornersCutTheSameRectangle) {
    // Corners typed in swapped order are put in order before the cut.
    Answer({"90", "70", "10", "5"}, true);
    OnCropRectified(app);
    EXPECT_EQ(doc.rectifiedImage->Width(), 80);
    EXPECT_EQ(doc.rectifiedImage->Height(), 65);
    EXPECT_EQ(At(0, 0), (Rgb{0, 5, 10, 0}));
    EXPECT_DOUBLE_EQ(doc.rectX0, 500025.0);
    EXPECT_DOUBLE_EQ(doc.rectYTop, 3299987.5);
}

TEST_F(CropCommand, ChangingTheRangeMovesOnlyTheBox) {
    // Declining the cut stores the typed range in the box but leaves the image and origin as they
    // were. A later cut with the pre-filled values then takes 60 - 20 = 40 columns starting at
    // source pixel (20, 10).
    Answer({"20", "10", "60", "50"}, false);
    OnCropRectified(app);
    EXPECT_EQ(doc.rectifiedImage->Width(), 100);
    EXPECT_EQ(doc.cropBox.left, 20);
    EXPECT_EQ(doc.cropBox.bottom, 50);
    EXPECT_DOUBLE_EQ(doc.rectX0, 500000.0);

    Answer({}, true);
    OnCropRectified(app);
    EXPECT_EQ(doc.rectifiedImage->Width(), 40);
    EXPECT_EQ(At(0, 0), (Rgb{0, 10, 20, 0}));
}

TEST_F(CropCommand, RectanglesBeyondTheImageAreClippedAndTheOriginFollowsTheCut) {
    // Bounds beyond the edges are clipped to 0..100 and 0..30, so nothing is cut from the left or
    // top and the origin stays.
    Answer({"-10", "-4", "120", "30"}, true);
    OnCropRectified(app);
    EXPECT_EQ(doc.rectifiedImage->Width(), 100);
    EXPECT_EQ(doc.rectifiedImage->Height(), 30);
    EXPECT_DOUBLE_EQ(doc.rectX0, 500000.0);
    EXPECT_DOUBLE_EQ(doc.rectYTop, 3300000.0);

    // A rectangle wholly right of the image cuts nothing and shows a message.
    Answer({"200", "0", "300", "10"}, true);
    OnCropRectified(app);
    EXPECT_EQ(ui.messages.back(), "裁剪范围在影像之外");
    EXPECT_EQ(doc.rectifiedImage->Width(), 100);
    EXPECT_EQ(doc.cropBox.left, 200);  // the box still takes the values
}

TEST_F(CropCommand, RefusedEditsKeepTheDialogOpen) {
    int calls = 0;
    ui.onDialog = [&calls](DialogForm& form) {
        // The first answer is not an integer, so the dialog refuses it with a message and is shown
        // again; the second answer cuts 90 - 10 = 80 columns.
        form.find("left")->text = ++calls == 1 ? "1O" : "10";
        return true;
    };
    OnCropRectified(app);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"请输入一个整数。"});
    EXPECT_EQ(doc.rectifiedImage->Width(), 80);
}

// The 1-bit image packs its pixels, and the cut starts at column 9, off a byte boundary. Box {9,
// 1, 20, 4} keeps 11 columns and 3 rows, and the cut's row 1 is source row 2, so its pixel x is
// set where x + 9 is a multiple of 3. An origin that was never set stays unset, and the box
// becomes {0, 0, 10, 2}.
TEST(CropCore, UnsetOriginStaysUnsetAndPackedDepthsAreCut) {
    Image im;
    ASSERT_TRUE(im.Create(21, 5, 1));
    for (int x = 0; x < 21; x += 3) im.SetPixelIndex(x, 2, 1);
    MapOrigin origin;
    PixelRect box;
    ASSERT_TRUE(CropWithOrigin(im, {9, 1, 20, 4}, 2.0, origin, box));
    EXPECT_FALSE(origin.IsSet());
    EXPECT_EQ(box, (PixelRect{0, 0, 10, 2}));
    for (int x = 0; x < 11; ++x) EXPECT_EQ(im.GetPixelIndex(x, 1), (x + 9) % 3 == 0 ? 1 : 0) << x;
}

} // namespace
} // namespace velmora
