// The panel's corner extraction on a scan whose file records no resolution
// worth believing: the frame's measure replaces it, as on the command line.
#include "app/AppEvents.h"
#include "app/DlgMapPara.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "imagekit/Image.h"
#include "support/ScriptedUserInterface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace velmora {
namespace {

struct StatusLine : AppObserver {
    std::vector<std::string> texts;
    void statusText(const std::string& text) override { texts.push_back(text); }
};

// A 1:10 000 sheet scanned at 150 dpi, saved as PNG recording `fileDpi`.
std::string ScanRecording(float fileDpi) {
    // The synthetic 150 dpi TIFF is made once per process by running the command line's synth
    // step, and later calls reuse its path; a nonzero exit fails whichever test first asked for
    // it.
    static const std::string tif = [] {
        const std::string path = testing::TempDir() + "/sheet150.tif";
        const std::string cmd = std::string(VELMORA_CLI) + " synth --sheet J50G040040 --dpi 150 --rotate 0.5 --seed 3 -o " +
                                path + " --truth " + path + ".json 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return path;
    }();
    Image image;
    EXPECT_TRUE(image.Load(tif, ImageFormat::Tiff));
    // Only the recorded resolution differs between the PNGs, so each case tests what the panel
    // does with the file's dpi alone; the name carries the dpi as an integer, for example 96 gives
    // sheet96.png.
    image.SetXDpi(fileDpi);
    image.SetYDpi(fileDpi);
    const std::string png = testing::TempDir() + "/sheet" + std::to_string(static_cast<int>(fileDpi)) + ".png";
    EXPECT_TRUE(image.Save(png, ImageFormat::Png));
    return png;
}

TEST(MeasuredResolution, TheFramesResolutionReplacesTheFilesDefaultOnly) {
    struct Case {
        float fileDpi;
        float typedDpi;  // 0: the field keeps what the file gave
        // True when the frame's measure is expected to replace the field's value.
        bool measured;
    } cases[] = {{96, 0, true}, {72, 0, true}, {96, 200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fileDpi) + " typed " + std::to_string(c.typedDpi));
        test::ScriptedUserInterface ui;
        CVelmoraApp app{ui};
        StatusLine status;
        app.Events().Subscribe(&status);
        ASSERT_TRUE(app.OpenDocument(ScanRecording(c.fileDpi)));
        CDlgMapPara& panel = *app.GetMapPanel();
        PanelValues v = panel.Values();
        v.sheet.sheetNumber = "J50G040040";
        // A typed 200 overrides what the file gave; with 0 the field keeps the file's value, which
        // is the one the measure may replace.
        if (c.typedDpi > 0) v.sheet.scanDpi = c.typedDpi;
        panel.TakeFormValues(v);
        ASSERT_TRUE(panel.OnSheetNumberChanged());
        // Messages from opening the scan and from the sheet-number change are dropped, so only
        // what ExtractCorners says is checked.
        ui.messages.clear();
        panel.ExtractCorners();
        const ControlPointSet& points = app.GetCurrentDocument()->points;
        if (!c.measured) {
            // A resolution the user typed that the frame contradicts stops as before.
            EXPECT_FALSE(ui.messages.empty());
            EXPECT_EQ(panel.sheet.scanDpi, c.typedDpi);
            // StatusLine is subscribed on both paths, so an empty list shows that the stopped run
            // reported no measured resolution.
            EXPECT_TRUE(status.texts.empty());
            continue;
        }
        EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
        EXPECT_NEAR(panel.sheet.scanDpi, 150.0, 1.5);
        // Pixel size in ground metres is scale × 25.4 mm per inch / (dpi × 1000 mm per metre): at
        // 150 dpi, 10000 × 25.4 / 150000 = 1.6933 m per pixel.
        EXPECT_NEAR(panel.params.pixelSize, 10000 * 25.4 / (panel.sheet.scanDpi * 1000.0), 1e-3);
        ASSERT_EQ(status.texts.size(), 1u);
        // The status text must begin with the measured resolution, and only its first two digits
        // are fixed here.
        EXPECT_EQ(status.texts[0].find("扫描分辨率按图廓量得15"), 0u) << status.texts[0];
        const std::string file = "（文件记录为" + std::to_string(static_cast<int>(c.fileDpi)) + " dpi）";
        EXPECT_NE(status.texts[0].find(file), std::string::npos) << status.texts[0];
        // Every corner must be Measured, not only the first.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(points.cornerStatus[i], PointStatus::Measured) << i;
        app.Events().Unsubscribe(&status);
    }
}

} // namespace
} // namespace velmora
