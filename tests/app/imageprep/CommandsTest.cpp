/*
 * Runs the image-preparation commands through the app and checks their update rules and their
 * effects on the document. These cover rotation and inversion, greying, colour indexing with its
 * remembered palette, binarization samples, checking and swapping the binary result, and when
 * cropping is enabled. Each test loads a synthetic scan where it needs one, since most commands
 * stay disabled without one. It then inspects the document, the view and the captions and messages
 * the scripted interface recorded.
 */
#include "app/DocImagePrep.h"

#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "support/RecordingObserver.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

class PrepCommands : public testing::Test {
protected:
    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    ImageViewState& view = *app.GetImageView();

    void LoadScan(int w, int h, int bpp) {
        doc.sourceImage = std::make_unique<Image>();
        ASSERT_TRUE(doc.sourceImage->Create(w, h, bpp));
        // 24-bit scans get a colour that varies with x and y; indexed depths get (x + 3y) mod
        // 2^bpp, so every pixel is a valid palette index.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (bpp == 24)
                    doc.sourceImage->SetPixelColor(x, y, {uint8_t(x * 7), uint8_t(y * 5), uint8_t(x + y), 0});
                else
                    doc.sourceImage->SetPixelIndex(x, y, uint8_t((x + 3 * y) % (1 << bpp)));
    }
    // Dereferences the returned optional, so it suits only ids that the image-prep state answers
    // for.
    bool Enabled(int id) { return ImagePrepCommandState(app, id)->enabled; }
};

// Without a scan the rotation and invert commands are off, while greying and the index dialog stay
// on. Indexing the scan needs a 24-bit one, sampling and checking need interactive binarization,
// swapping and showing need a binary result, deleting needs a sample, and cropping follows the
// rectified display.
TEST_F(PrepCommands, UpdateRulesFollowTheDocument) {
    const int scanCommands[] = {ID_ROTATE_CW, ID_ROTATE_CCW, ID_ROTATE_180, ID_INVERT};
    for (int id : scanCommands) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(ID_GREY_SCAN));
    EXPECT_TRUE(Enabled(ID_INDEX_DIALOG));
    EXPECT_FALSE(Enabled(ID_INDEX_SCAN));
    // 57603 is not one of its commands, so no state comes back.
    EXPECT_FALSE(ImagePrepCommandState(app, 57603).has_value());

    LoadScan(8, 6, 8);
    for (int id : scanCommands) EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_FALSE(Enabled(ID_INDEX_SCAN));
    EXPECT_FALSE(Enabled(ID_SAMPLE_MODE));
    EXPECT_FALSE(Enabled(ID_CHECK_BINARY));
    app.Params().setInteractiveBinarization(true);
    EXPECT_TRUE(Enabled(ID_SAMPLE_MODE));
    EXPECT_TRUE(Enabled(ID_CHECK_BINARY));
    EXPECT_FALSE(Enabled(ID_SWAP_BINARY));
    EXPECT_FALSE(Enabled(ID_SHOW_BINARY));
    EXPECT_FALSE(Enabled(ID_DELETE_LAST_SAMPLE));
    EXPECT_FALSE(Enabled(ID_CROP_RECTIFIED));

    LoadScan(8, 6, 24);
    EXPECT_TRUE(Enabled(ID_INDEX_SCAN));
    view.displayImage = DisplayImage::Rectified;
    EXPECT_TRUE(Enabled(ID_CROP_RECTIFIED));
}

TEST_F(PrepCommands, RotationWorksOnTheScanWithItsCaption) {
    // A disabled command still returns true, but it rotates nothing and shows no caption.
    EXPECT_TRUE(RunImagePrepCommand(app, ID_ROTATE_CW));  // disabled: nothing happens
    EXPECT_TRUE(ui.captions.empty());
    LoadScan(8, 6, 24);
    test::RecordingObserver seen(app.Events());
    ASSERT_TRUE(RunImagePrepCommand(app, ID_ROTATE_CW));
    // Clockwise rotation turns the 8 x 6 scan into 6 x 8.
    EXPECT_EQ(doc.sourceImage->Width(), 6);
    EXPECT_EQ(doc.sourceImage->Height(), 8);
    EXPECT_EQ(ui.captions, std::vector<std::string>{"顺时针旋转90度..."});
    EXPECT_GT(seen.repaints, 0);
    RunImagePrepCommand(app, ID_INVERT);
    EXPECT_EQ(ui.captions.back(), "影像颜色反转...");
}

TEST_F(PrepCommands, IndexedScanKeepsItsRememberedPaletteInStep) {
    LoadScan(8, 6, 8);
    // Inversion changes the remembered palette along with the image's: entry 3, (10, 20, 30),
    // becomes 255 minus each, (245, 235, 225).
    doc.sourceImage->SetPaletteEntry(3, {10, 20, 30, 0});
    doc.imageKind = kImageIndexed;
    doc.sourcePalette = doc.sourceImage->Palette();
    RunImagePrepCommand(app, ID_INVERT);
    ASSERT_TRUE(doc.sourcePalette);
    EXPECT_EQ((*doc.sourcePalette)[3], (Rgb{245, 235, 225, 0}));

    // Greying makes the scan ordinary and drops the remembered palette.
    RunImagePrepCommand(app, ID_GREY_SCAN);
    EXPECT_EQ(doc.imageKind, kImageOrdinary);
    EXPECT_FALSE(doc.sourcePalette);
    EXPECT_TRUE(doc.sourceImage->IsGrayScale());
}

TEST_F(PrepCommands, GreyWithoutAScanDoesNothing) {
    doc.imageKind = kImageIndexed;
    RunImagePrepCommand(app, ID_GREY_SCAN);
    EXPECT_EQ(doc.imageKind, kImageIndexed);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(PrepCommands, IndexColourReplacesTheScanAndMarksItIndexed) {
    LoadScan(9, 7, 24);
    // Indexing yields an 8-bit scan at 96 dpi whatever it was before, 300 here. The remembered
    // palette matches the new image's, and the command turns itself off because the scan is no
    // longer 24-bit.
    doc.sourceImage->SetXDpi(300);
    ASSERT_TRUE(RunImagePrepCommand(app, ID_INDEX_SCAN));
    EXPECT_EQ(doc.sourceImage->Bpp(), 8);
    EXPECT_EQ(doc.sourceImage->XDpi(), 96.0f);
    EXPECT_EQ(doc.imageKind, kImageIndexed);
    ASSERT_TRUE(doc.sourcePalette);
    EXPECT_EQ(*doc.sourcePalette, doc.sourceImage->Palette());
    EXPECT_FALSE(Enabled(ID_INDEX_SCAN));
}

TEST_F(PrepCommands, SamplesAreCountedFromTheBottomAndCappedAt100) {
    LoadScan(20, 10, 24);
    app.Params().setInteractiveBinarization(true);
    // Entering Sample mode turns on the lock and switches the display from the rectified image
    // back to the scan.
    view.displayImage = DisplayImage::Rectified;
    RunImagePrepCommand(app, ID_SAMPLE_MODE);
    EXPECT_EQ(view.mouseMode, MouseMode::Sample);
    EXPECT_TRUE(app.Params().lockControlPoints);
    EXPECT_EQ(view.displayImage, DisplayImage::Scan);
    EXPECT_TRUE(ImagePrepCommandState(app, ID_SAMPLE_MODE)->checked);

    // Row 2 of a 10-row scan is stored as 10 - 1 - 2 = 7; x = 20 is one past the last column.
    ASSERT_TRUE(RecordBinarizationSample(app, 4, 2));
    EXPECT_EQ(doc.sampleX[0], 4);
    EXPECT_EQ(doc.sampleY[0], 7);
    EXPECT_EQ(doc.sampleGrey[0], SampleGrey(doc.sourceImage->GetPixelColor(4, 2)));
    EXPECT_FALSE(RecordBinarizationSample(app, 20, 2));  // outside the scan
    // 99 more samples make 100, the next is refused, and the last stored x is 99 mod 20 = 19.
    for (int i = 1; i < 100; ++i) ASSERT_TRUE(RecordBinarizationSample(app, i % 20, i % 10));
    EXPECT_FALSE(RecordBinarizationSample(app, 1, 1));
    EXPECT_EQ(view.sampleCount, 100);
    EXPECT_EQ(doc.sampleX[99], 99 % 20);

    RunImagePrepCommand(app, ID_DELETE_LAST_SAMPLE);
    EXPECT_EQ(view.sampleCount, 99);
    RunImagePrepCommand(app, ID_DELETE_ALL_SAMPLES);
    EXPECT_EQ(view.sampleCount, 0);
    EXPECT_FALSE(Enabled(ID_DELETE_LAST_SAMPLE));
}

TEST_F(PrepCommands, CheckShowsTheResultAndSwappingTwiceRestores) {
    LoadScan(20, 12, 24);
    app.Params().setInteractiveBinarization(true);
    // Checking with no sample shows a message, returns false and makes no binary image.
    EXPECT_FALSE(OnCheckBinarization(app));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"请先进行二值化采样"});
    EXPECT_FALSE(doc.binaryImage);

    ASSERT_TRUE(RecordBinarizationSample(app, 3, 3));
    ASSERT_TRUE(RunImagePrepCommand(app, ID_CHECK_BINARY));
    ASSERT_TRUE(doc.binaryImage);
    EXPECT_EQ(doc.binaryImage->Bpp(), 1);
    EXPECT_EQ(view.displayImage, DisplayImage::Binary);
    EXPECT_TRUE(Enabled(ID_SHOW_BINARY));

    Image* scan = doc.sourceImage.get();
    Image* result = doc.binaryImage.get();
    view.mouseMode = MouseMode::Sample;
    // Swapping exchanges the owned images: the scan pointer becomes the 1-bit result, the display
    // returns to the scan, the mode drops to Idle and the image kind becomes ordinary. A second
    // swap brings the original back, and the samples are kept through both.
    RunImagePrepCommand(app, ID_SWAP_BINARY);
    EXPECT_EQ(doc.sourceImage.get(), result);
    EXPECT_EQ(view.displayImage, DisplayImage::Scan);
    EXPECT_EQ(view.mouseMode, MouseMode::Idle);
    EXPECT_EQ(doc.imageKind, kImageOrdinary);
    RunImagePrepCommand(app, ID_SWAP_BINARY);
    EXPECT_EQ(doc.sourceImage.get(), scan);
    EXPECT_EQ(view.sampleCount, 1);  // samples survive

    view.displayImage = DisplayImage::Scan;
    RunImagePrepCommand(app, ID_SHOW_BINARY);
    EXPECT_EQ(view.displayImage, DisplayImage::Binary);
}

} // namespace
} // namespace velmora
