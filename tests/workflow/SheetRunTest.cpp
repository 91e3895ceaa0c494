// One sheet through RunSheet from the scan's file to the files it leaves,
// and the step and reason of each way a run stops; the scan opened without
// a person.
#include "base/Diagnostics.h"
#include "imagekit/Image.h"
#include "workflow/RectifiedFiles.h"
#include "workflow/Scan.h"
#include "workflow/SheetRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

class SheetRunTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = testing::TempDir() + "/sheetrun";
        fs::create_directories(dir_);
        const std::string cmd = std::string(VELMORA_CLI) +
                                " synth --sheet J50G040040 --dpi 150 --rotate 0.5 --seed 3 -o " + dir_ +
                                "/scan.tif --truth " + dir_ + "/truth.json 2>/dev/null";
        made_ = std::system(cmd.c_str()) == 0;
    }
    // A failure here fails every test (one in the suite's set-up would only skip them).
    void SetUp() override { ASSERT_TRUE(made_) << "velmora-cli synth did not make the scan"; }

    static SheetRun Polynomial(const std::string& name) {
        SheetRun run;
        run.scanPath = dir_ + "/scan.tif";
        run.description.sheetNumber = "J50G040040";
        run.method = RectificationMethod::Polynomial;
        run.outputPath = dir_ + "/" + name + ".tif";
        return run;
    }

    // Hears the steps and what is said, as a front end does.
    struct Heard : SheetListener {
        std::vector<SheetStep> steps;
        std::vector<std::string> texts;
        void starting(SheetStep s) override { steps.push_back(s); }
        void said(const Diagnostic& d) override { texts.push_back(d.text); }
    };

    // The run; what was heard on the way is what it says it said.
    static SheetOutcome Run(const SheetRun& run, std::vector<SheetStep>* steps = nullptr) {
        Heard heard;
        SheetOutcome o = RunSheet(run, nullptr, &heard);
        std::vector<std::string> said;
        for (const Diagnostic& d : o.said) said.push_back(d.text);
        EXPECT_EQ(heard.texts, said);
        if (steps) *steps = heard.steps;
        return o;
    }

    static inline std::string dir_;
    static inline bool made_ = false;
};

TEST_F(SheetRunTest, AScanBecomesARectifiedImageWithItsPointsReportAndFigures) {
    SheetRun run = Polynomial("whole");
    run.pointsPath = dir_ + "/whole.points.json";
    run.reportPath = dir_ + "/whole.report.txt";
    run.reportJsonPath = dir_ + "/whole.acc.json";
    std::vector<SheetStep> steps;
    const SheetOutcome o = Run(run, &steps);
    ASSERT_EQ(o.stop, SheetStop::None) << (o.said.empty() ? "" : o.said[o.said.size() - 1].text);
    EXPECT_EQ(steps, (std::vector<SheetStep>{SheetStep::Open, SheetStep::Corners, SheetStep::Grid,
                                             SheetStep::Rectify, SheetStep::Save}));
    // The resolution is the TIFF's own, the sheet's values its number's.
    EXPECT_FLOAT_EQ(o.sheet.sheet.scanDpi, 150);
    EXPECT_EQ(o.sheet.params.scaleDenominator, 10000);
    EXPECT_EQ(o.missedLines, 0);
    EXPECT_GT(o.points.gridValidCount, 16);
    ASSERT_TRUE(o.assessment && o.assessment->ok);
    EXPECT_EQ(o.assessment->pointNumbers.size(), static_cast<size_t>(o.points.gridValidCount));

    for (const char* ext : {".tif", ".tfw", ".prj", ".points.json", ".report.txt", ".acc.json"})
        EXPECT_TRUE(fs::is_regular_file(dir_ + "/whole" + ext)) << ext;
    Image out;
    ASSERT_TRUE(out.Load(run.outputPath, ImageFormat::Tiff));
    EXPECT_FLOAT_EQ(out.XDpi(), static_cast<float>(o.sheet.params.outputDpi));
    EXPECT_EQ(out.GeoCrs().projectedEpsg, RectifiedCrs(o.sheet.params)->epsg);
    std::ifstream json(run.reportJsonPath);
    EXPECT_EQ(nlohmann::json::parse(json)["points"].size(), o.assessment->pointNumbers.size());
}

TEST_F(SheetRunTest, ExtractionAloneStopsAfterThePoints) {
    SheetRun run = Polynomial("unused");
    run.rectify = false;
    run.pointsPath = dir_ + "/alone.points.json";
    std::vector<SheetStep> steps;
    const SheetOutcome o = Run(run, &steps);
    EXPECT_EQ(o.stop, SheetStop::None);
    EXPECT_EQ(steps.back(), SheetStep::Grid);
    EXPECT_FALSE(o.assessment);
    EXPECT_TRUE(fs::is_regular_file(run.pointsPath));
    EXPECT_FALSE(fs::exists(run.outputPath));
}

// Each stop names its step, keeps what its step said as the detail, and says
// the system's message where the step has one.
TEST_F(SheetRunTest, EachStopSaysWhereAndWhy) {
    const std::string nowhere = dir_ + "/no-such-dir/";
    struct Case {
        const char* name;
        void (*change)(SheetRun&, const std::string& nowhere);
        SheetStop stop;
        const char* saidLast;  // start of the last text said; empty: nothing of its own
    } cases[] = {
        {"missing scan", [](SheetRun& r, const std::string& n) { r.scanPath = n + "scan.tif"; },
         SheetStop::ScanNotOpened, "无法打开文件 "},
        {"scan of no known format", [](SheetRun& r, const std::string&) { r.scanPath += ".tga"; },
         SheetStop::ScanNotOpened, "系统不支持这种格式"},
        {"bad sheet number", [](SheetRun& r, const std::string&) { r.description.sheetNumber = std::string(1, 'Q'); },
         SheetStop::SheetNumberRejected, ""},
        {"resolution the frame contradicts", [](SheetRun& r, const std::string&) { r.description.scanDpi = 200; },
         SheetStop::CornersNotPlaced, ""},
        {"points file", [](SheetRun& r, const std::string& n) { r.pointsPath = n + "p.json"; },
         SheetStop::PointsNotWritten, ""},
        {"image", [](SheetRun& r, const std::string& n) { r.outputPath = n + "out.tif"; }, SheetStop::ImageNotSaved,
         "纠正影像保存失败："},
        {"report", [](SheetRun& r, const std::string& n) { r.reportPath = n + "r.txt"; },
         SheetStop::ReportNotWritten, ""},
        {"report JSON", [](SheetRun& r, const std::string& n) { r.reportJsonPath = n + "r.json"; },
         SheetStop::ReportJsonNotWritten, ""},
    };
    // A scan of an unknown format is there to be read.
    fs::copy_file(dir_ + "/scan.tif", dir_ + "/scan.tif.tga", fs::copy_options::overwrite_existing);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetRun run = Polynomial(std::string("stop-") + std::to_string(&c - cases));
        c.change(run, nowhere);
        const SheetOutcome o = Run(run);
        EXPECT_EQ(o.stop, c.stop);
        if (*c.saidLast) {
            ASSERT_FALSE(o.said.empty());
            EXPECT_EQ(o.said[o.said.size() - 1].text.rfind(c.saidLast, 0), 0u) << o.said[o.said.size() - 1].text;
        }
        switch (c.stop) {
        case SheetStop::SheetNumberRejected:
            EXPECT_TRUE(o.stopSaid.Has(DiagnosticCode::SheetNumberRejected));
            break;
        case SheetStop::CornersNotPlaced:
            EXPECT_TRUE(o.stopSaid.Has(DiagnosticCode::ResolutionMismatch));
            break;
        case SheetStop::PointsNotWritten:
            EXPECT_FALSE(o.pointsError.empty());
            break;
        case SheetStop::ReportNotWritten:
        case SheetStop::ReportJsonNotWritten:
            // The image stands; the figures were made.
            EXPECT_TRUE(fs::is_regular_file(run.outputPath));
            EXPECT_TRUE(o.assessment);
            break;
        default:
            break;
        }
    }
}

// Without a person an indexed-colour scan is raised to 24 bits, as the
// window's "Yes" does, and a bilevel one turns grey; both take the larger
// resolution on both axes.
TEST(OpenScan, ConvertsAsTheAutomaticModeDoes) {
    const std::string dir = testing::TempDir();
    struct Case {
        const char* name;
        int bpp;
        bool colourPalette;
        int kind, openedBpp;
        bool raised;
    } cases[] = {
        {"indexed.bmp", 8, true, kImageOrdinary, 24, true},
        {"bilevel.tif", 1, false, kImageBilevel, 8, false},
        {"colour.bmp", 24, false, kImageOrdinary, 24, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        ASSERT_TRUE(image.Create(40, 30, c.bpp));
        if (c.colourPalette) {
            std::vector<Rgb> palette(256);
            for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
            image.SetPalette(palette);
        }
        image.SetXDpi(200);
        image.SetYDpi(250);
        const std::string path = dir + "/" + c.name;
        ASSERT_TRUE(image.Save(path, c.name[std::string(c.name).size() - 1] == 'f' ? ImageFormat::Tiff
                                                                                    : ImageFormat::Bmp));
        const Scan scan = OpenScan(path);
        ASSERT_TRUE(scan.image) << scan.error;
        EXPECT_EQ(scan.kind, c.kind);
        EXPECT_EQ(scan.image->Bpp(), c.openedBpp);
        EXPECT_EQ(scan.raisedToColour, c.raised);
        EXPECT_FALSE(scan.palette);
        EXPECT_NEAR(scan.dpi, 250, 0.02);
        if (c.kind != kImageOrdinary || c.raised) {
            EXPECT_FLOAT_EQ(scan.image->XDpi(), scan.image->YDpi());
        }
    }
    // A path without extension fails without a word, any other format with the system's.
    EXPECT_EQ(OpenScan(dir + "/indexed.bmp.tga").error, "无法打开文件 " + dir + "/indexed.bmp.tga。");
    fs::copy_file(dir + "/indexed.bmp", dir + "/indexed", fs::copy_options::overwrite_existing);
    fs::copy_file(dir + "/indexed.bmp", dir + "/indexed.tga", fs::copy_options::overwrite_existing);
    const Scan none = OpenScan(dir + "/indexed");
    EXPECT_FALSE(none.image);
    EXPECT_TRUE(none.error.empty());
    EXPECT_EQ(OpenScan(dir + "/indexed.tga").error, "系统不支持这种格式");
}

} // namespace
} // namespace velmora
