// The headless job end to end: a synthetic sheet is extracted and rectified
// by velmora-cli, and the kilometre lines of the result lie where the world
// file says their coordinates are. And the runs that cannot place the sheet
// fail with a reason and leave no output.
#include "imagekit/Image.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct CliRun {
    int code;
    std::string err;
};

// Runs the tool under the locale `lang` (none set: English).
CliRun Cli(const std::string& args, const std::string& lang = "C") {
    const std::string errPath = testing::TempDir() + "pipeline_stderr.txt";
    const std::string env = "LC_ALL= LC_MESSAGES= LANG=" + lang + " ";
    const int status = std::system((env + VELMORA_CLI + " " + args + " 2>" + errPath).c_str());
    std::ifstream in(errPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ss.str()};
}

std::string Dir() {
    const std::string d = testing::TempDir() + "pipeline/";
    fs::create_directories(d);
    return d;
}

// Darkness-weighted centre of the pixels within `half` of `at` across a line.
double Centroid(const Image& img, int fixed, double at, bool alongRow, int half = 3) {
    const int c = static_cast<int>(std::lround(at));
    auto grey = [&](int k) { return alongRow ? img.GetPixelGray(c + k, fixed) : img.GetPixelGray(fixed, c + k); };
    int light = 0;
    for (int k = -half; k <= half; ++k) light = std::max<int>(light, grey(k));
    double sw = 0, s = 0;
    for (int k = -half; k <= half; ++k) {
        const double d = light - grey(k);
        sw += d;
        s += d * k;
    }
    return sw > 0 ? c + s / sw : 1e9;
}

TEST(Pipeline, RectifiedKilometreLinesLieWhereTheWorldFileSays) {
    const std::string d = Dir();
    const std::string sheet = "J50F020020";
    ASSERT_EQ(0, Cli("synth --sheet " + sheet + " --dpi 200 --no-content --rotate 0.5 --shrink 0.2 --seed 3 -o " + d +
                     "scan.tif --truth " + d + "truth.json")
                     .code);
    const CliRun r = Cli("rectify " + d + "scan.tif --sheet " + sheet + " --dpi 200 -o " + d + "rectified.tif --points-out " +
                      d + "points.json --report " + d + "report.txt");
    ASSERT_EQ(0, r.code) << r.err;
    ASSERT_TRUE(fs::exists(d + "report.txt"));

    std::ifstream tfw(d + "rectified.tfw");
    double A, D, B, E, C, F;
    ASSERT_TRUE(tfw >> A >> D >> B >> E >> C >> F);
    EXPECT_EQ(D, 0.0);
    EXPECT_EQ(B, 0.0);
    ASSERT_GT(A, 0.0);
    ASSERT_LT(E, 0.0);

    Image out;
    ASSERT_TRUE(out.Load(d + "rectified.tif", ImageFormat::Tiff)) << out.LastError();
    std::ifstream tj(d + "truth.json");
    const nlohmann::json truth = nlohmann::json::parse(tj);
    const std::vector<double> eastings = truth["eastings"], northings = truth["northings"];
    ASSERT_GE(eastings.size(), 4u);
    ASSERT_GE(northings.size(), 4u);

    // Each inner kilometre line, halfway between two crossing lines: the
    // measured line centre against the column or row the world file gives.
    double worst = 0, sumCol = 0, sumRow = 0;
    int measured = 0, nCol = 0, nRow = 0;
    for (size_t i = 1; i + 1 < eastings.size(); ++i)
        for (size_t k = 1; k + 2 < northings.size(); k += 2) {
            const double col = (eastings[i] - C) / A;
            const int row = static_cast<int>(std::lround((0.5 * (northings[k] + northings[k + 1]) - F) / E));
            const double e = Centroid(out, row, col, true) - col;
            worst = std::max(worst, std::fabs(e));
            sumCol += e;
            ++measured, ++nCol;
        }
    for (size_t k = 1; k + 1 < northings.size(); ++k)
        for (size_t i = 1; i + 2 < eastings.size(); i += 2) {
            const double row = (northings[k] - F) / E;
            const int col = static_cast<int>(std::lround((0.5 * (eastings[i] + eastings[i + 1]) - C) / A));
            const double e = Centroid(out, col, row, false) - row;
            worst = std::max(worst, std::fabs(e));
            sumRow += e;
            ++measured, ++nRow;
        }
    EXPECT_GT(measured, 8);
    EXPECT_LT(worst, 0.75) << "pixel size " << A << " m";
    // A half-pixel slip between image and world file would show as a common
    // offset; the extraction's own bias (thinned lines, up to 0.3 px) stays below.
    EXPECT_LT(std::fabs(sumCol / nCol), 0.4);
    EXPECT_LT(std::fabs(sumRow / nRow), 0.4);

    // The points file it wrote has the corners where the generator drew them.
    std::ifstream pj(d + "points.json");
    const nlohmann::json points = nlohmann::json::parse(pj);
    for (int i = 0; i < 4; ++i) {
        const auto& p = points["corners"][i]["image"];
        const auto& t = truth["corners"][i]["image"];
        EXPECT_LT(std::hypot(p[0].get<double>() - t[0].get<double>(), p[1].get<double>() - t[1].get<double>()), 1.5)
            << "corner " << i;
    }
}

TEST(Pipeline, RunsThatCannotPlaceTheSheetFailWithAReason) {
    const std::string d = Dir();
    Image blank;
    ASSERT_TRUE(blank.Create(1200, 1000, 8));
    for (int y = 0; y < blank.Height(); ++y) std::fill_n(blank.Row(y), blank.Width(), uint8_t{235});
    blank.SetXDpi(150);
    blank.SetYDpi(150);
    ASSERT_TRUE(blank.Save(d + "blank.tif", ImageFormat::Tiff));
    struct Case {
        std::string args, reason;
    };
    const std::vector<Case> cases = {
        {"extract " + d + "blank.tif --sheet J50F020020 --dpi 150 -o " + d + "out.json", "could not be placed"},
        {"extract " + d + "blank.tif --sheet X --dpi 150 -o " + d + "out.json", "was not accepted"},
        {"extract " + d + "missing.tif --sheet J50F020020 --dpi 150 -o " + d + "out.json", "cannot open"},
        {"extract " + d + "blank.tif -o " + d + "out.json", "--sheet is required"},
        // Without --dpi the header's 150 dpi is taken; the blank scan has no frame.
        {"extract " + d + "blank.tif --sheet J50F020020 -o " + d + "out.json", "the top frame line was not found"},
        {"rectify " + d + "blank.tif --sheet J50E001001 --scale 25000 -o " + d + "out.tif",
         "--scale 25000 contradicts the sheet number J50E001001, a 1:50 000 sheet"},
        {"rectify " + d + "blank.tif --sheet J50F020020 --dpi 150 --method facets -o " + d + "out.tif", "--method"},
        {"rectify " + d + "blank.tif --sheet J50F020020 --dpi 150 -o " + d + "out.gif", "must end in"},
        {"rectify " + d + "blank.tif --sheet J50F020020 --dpi 150 -o " + d + "out.tif", "could not be placed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun r = Cli(c.args);
        EXPECT_NE(0, r.code);
        EXPECT_NE(std::string::npos, r.err.find(c.reason)) << r.err;
        EXPECT_FALSE(fs::exists(d + "out.json"));
        EXPECT_FALSE(fs::exists(d + "out.tif"));
    }
}

TEST(Pipeline, DescriptionsThatDoNotFitTheScanAreNamedNotRectified) {
    // A 150-dpi sheet on the 1954 datum with a 2 km grid; its header says 150 dpi.
    const std::string d = Dir();
    const std::string sheet = "J50F020020";
    ASSERT_EQ(0, Cli("synth --sheet " + sheet + " --dpi 150 --no-content --rotate 0.3 --datum 0 --grid-spacing 2000 "
                     "--seed 5 -o " + d + "s.tif --truth " + d + "s.json")
                     .code);
    struct Case {
        std::string options;
        int code;
        std::string said;
    };
    const std::vector<Case> cases = {
        // Every option given holds, whatever the panel derives after it; the dpi comes from the header.
        {"--sheet " + sheet + " --grid-spacing 2000 --datum 0", 0, ""},
        {"--sheet " + sheet + " --datum 0 --grid-spacing 2000 --dpi 150", 0, ""},
        // The tolerance verdict is a failure only when asked; the image is written either way.
        {"--sheet " + sheet + " --datum 0 --grid-spacing 2000 --tolerance-mm 0.001", 0, ""},
        {"--sheet " + sheet + " --datum 0 --grid-spacing 2000 --tolerance-mm 0.001 --fail-over-tolerance", 3,
         "exceed the tolerance of 0.001 mm"},
        // The user's resolution against the frame and the header.
        {"--sheet " + sheet + " --datum 0 --grid-spacing 2000 --dpi 600", 2, "the file records 150 dpi"},
        // The neighbouring sheet: its frame fits, its grid does not.
        {"--sheet J50F020021 --datum 0 --grid-spacing 2000", 2,
         "the kilometre grid could not be placed: the grid lines mostly stand elsewhere than sheet J50F020021 puts "
         "them: is it the neighbouring sheet?"},
        // The spacing left at the scale's 1 km: most lines it expects are not there.
        {"--sheet " + sheet + " --datum 0", 2, "is it the neighbouring sheet?"},
        // The panel's own words on request.
        {"--sheet J50F020021 --datum 0 --grid-spacing 2000 --panel-messages", 2, "格网线大多不在图号"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        fs::remove(d + "r.tif");
        const CliRun r = Cli("rectify " + d + "s.tif " + c.options + " -o " + d + "r.tif --points-out " + d + "p.json");
        EXPECT_EQ(c.code, r.code) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.said)) << r.err;
        EXPECT_EQ(c.code != 2, fs::exists(d + "r.tif"));
    }
    // The first run's points: every intersection within a pixel (one so near
    // the frame that its row's ink runs into the frame's, placed on its
    // column's ink), each with its status.
    ASSERT_EQ(0, Cli("extract " + d + "s.tif --sheet " + sheet + " --grid-spacing 2000 --datum 0 -o " + d + "p.json").code);
    std::ifstream pj(d + "p.json");
    const nlohmann::json points = nlohmann::json::parse(pj);
    for (const auto& p : points["grid"]["points"]) EXPECT_EQ(p.value("status", ""), "measured") << p.dump();
    for (const auto& p : points["corners"]) EXPECT_LT(p.value("residual", 99.0), 1.0) << p.dump();
    // The points carry their map system, and a warp from them writes it as rectify does.
    EXPECT_EQ(points["crs"]["datum"], 0);
    EXPECT_EQ(points["crs"]["scaleDenominator"], 25000.0);
    ASSERT_EQ(0, Cli("warp " + d + "s.tif --points " + d + "p.json --pixel-size 2.5 --dpi 254 -o " + d + "w.tif").code);
    std::ifstream prj(d + "w.prj");
    std::string wkt;
    std::getline(prj, wkt);
    EXPECT_NE(std::string::npos, wkt.find("Beijing_1954")) << wkt;
    const CliRun cmp = Cli("compare-points " + d + "p.json " + d + "s.json > " + d + "cmp.txt");
    std::ifstream in(d + "cmp.txt");
    std::string line;
    std::getline(in, line);
    EXPECT_NE(std::string::npos, line.find("listed 25 within 1.0px 25")) << line;
    EXPECT_NE(std::string::npos, line.find("wrong-found 0")) << line;
}

TEST(Pipeline, AWrongResolutionIsNamedWithWhatTheFrameMeasures) {
    // Sought at four times its resolution, a sheet with content yields a
    // "frame" of some other size; the message must give the frame's own.
    const std::string d = Dir();
    ASSERT_EQ(0, Cli("synth --sheet J50F020020 --dpi 150 --seed 3 -o " + d + "c.tif --truth " + d + "c.json").code);
    const CliRun r = Cli("extract " + d + "c.tif --sheet J50F020020 --dpi 600 -o " + d + "c.points.json");
    EXPECT_EQ(2, r.code);
    EXPECT_NE(std::string::npos,
              r.err.find("the sheet corners could not be placed: the frame's size does not fit 600 dpi: the frame "
                         "says about 150 dpi, the file records 150 dpi"))
        << r.err;
    // One language a run: the panel's under a Chinese locale, none of the English detail.
    const CliRun zh = Cli("extract " + d + "c.tif --sheet J50F020020 --dpi 600 -o " + d + "c.points.json", "zh_CN.UTF-8");
    EXPECT_NE(std::string::npos, zh.err.find("按图廓约为150 dpi，扫描文件记录为150 dpi")) << zh.err;
    EXPECT_EQ(std::string::npos, zh.err.find("the frame says")) << zh.err;
}

TEST(ComparePoints, MatchesByGroundAndCountsWithinTolerance) {
    const std::string d = Dir();
    auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
    write(d + "truth.small.json",
          R"({"corners":[{"ground":[0,10],"image":[0,0]},{"ground":[10,10],"image":[100,0]},)"
          R"({"ground":[10,0],"image":[100,100]},{"ground":[0,0],"image":[0,100]}],)"
          R"("grid":[{"ground":[2000,3000],"image":[20,30]},{"ground":[4000,3000],"image":[40,30]}],"border":[]})");
    // One point 0.6 px off, one 2 px off; the lattice corner (0,0) is not an intersection.
    write(d + "points.small.json",
          R"({"corners":[{"ground":[0,10],"image":[0,1]},{"ground":[10,10],"image":[100,0]},)"
          R"({"ground":[10,0],"image":[100,100]},{"ground":[0,0],"image":[0,100]}],)"
          R"("grid":{"columns":4,"rows":3,"points":[{"col":0,"row":0,"ground":[2000,3000],"image":[90,90]},)"
          R"({"col":1,"row":1,"ground":[2000,3000],"image":[20.6,30]},{"col":2,"row":1,"ground":[4000,3000],"image":[42,30]}]}})");
    // A miss is reported and is not a success.
    const CliRun r = Cli("compare-points " + d + "points.small.json " + d + "truth.small.json > " + d + "cmp.txt");
    ASSERT_EQ(3, r.code) << r.err;
    std::ifstream in(d + "cmp.txt");
    std::string line;
    std::getline(in, line);
    EXPECT_NE(std::string::npos, line.find("expected 2 listed 2 within 1.0px 1 (50.0%)")) << line;
    EXPECT_NE(std::string::npos, line.find("max 2.000 corners 1.00 0.00 0.00 0.00")) << line;
    EXPECT_NE(std::string::npos, line.find("MISS")) << line;
    EXPECT_NE(std::string::npos, line.find("wrong-found 1 flagged 0 (0 off)")) << line;

    // The 2 px point left unmeasured or doubted by the extraction is a flag, not a point reported found.
    for (const char* status : {"predicted", "doubtful"}) {
        std::ifstream src(d + "points.small.json");
        std::string text((std::istreambuf_iterator<char>(src)), std::istreambuf_iterator<char>());
        const std::string far = R"("image":[42,30])";
        text.replace(text.find(far), far.size(), far + R"(,"status":")" + status + "\"");
        write(d + "points.status.json", text);
        Cli("compare-points " + d + "points.status.json " + d + "truth.small.json > " + d + "cmp.txt");
        std::ifstream flagged(d + "cmp.txt");
        std::getline(flagged, line);
        EXPECT_NE(std::string::npos, line.find("wrong-found 0 flagged 1 (1 off)")) << status << ": " << line;
    }

    // A border point is matched by a border point of the extraction on its own
    // line, never by an interior intersection 88 m along that line.
    write(d + "truth.border.json",
          R"({"corners":[],"grid":[{"ground":[2000,3000],"image":[20,30]}],)"
          R"("border":[{"ground":[2000,3088],"image":[20,21.2]}]})");
    const std::string interiorOnly =
        R"({"grid":{"columns":3,"rows":3,"points":[{"col":1,"row":1,"ground":[2000,3000],"image":[20,30]})";
    write(d + "interior.json", interiorOnly + "]}}");
    write(d + "edge.json", interiorOnly + R"(,{"col":1,"row":0,"ground":[2000,3088],"image":[20.5,21.2]}]}})");
    // A frame point 2 px off counts among the wrong-found unless the extraction flagged it.
    write(d + "edge.off.json", interiorOnly + R"(,{"col":1,"row":0,"ground":[2000,3088],"image":[22,21.2]}]}})");
    write(d + "edge.doubted.json",
          interiorOnly + R"(,{"col":1,"row":0,"ground":[2000,3088],"image":[22,21.2],"status":"doubtful"}]}})");
    for (const auto& [file, said] :
         {std::pair{"interior.json", "border 0/1 max 0.00 border-wrong-found 0 wrong-found 0"},
          std::pair{"edge.json", "border 1/1 max 0.50 border-wrong-found 0 wrong-found 0 flagged 0"},
          std::pair{"edge.off.json", "border 1/1 max 2.00 border-wrong-found 1 wrong-found 0 flagged 0 (0 off)"},
          std::pair{"edge.doubted.json", "border 1/1 max 2.00 border-wrong-found 0 wrong-found 0 flagged 1 (1 off)"}}) {
        Cli("compare-points " + d + file + " " + d + "truth.border.json > " + d + "cmp.txt");
        std::ifstream border(d + "cmp.txt");
        std::getline(border, line);
        EXPECT_NE(std::string::npos, line.find(said)) << file << ": " << line;
    }

    // Where the grid converges a northing crosses the top frame 10.7 m from
    // an easting's crossing whose northing rounds to it: only the crossing of
    // the same line with the same side matches.
    write(d + "truth.sides.json",
          R"({"corners":[],"grid":[],"border":[{"ground":[2010.7,3088],"image":[30,21],"side":"t","line":"northing"},)"
          R"({"ground":[2000,3088.3],"image":[20,21.2],"side":"t","line":"easting"}]})");
    write(d + "sides.json",
          R"({"grid":{"columns":3,"rows":3,"points":[{"col":1,"row":0,"ground":[2000,3088.3],"image":[20.5,21.2]}]}})");
    Cli("compare-points " + d + "sides.json " + d + "truth.sides.json > " + d + "cmp.txt");
    std::ifstream sides(d + "cmp.txt");
    std::getline(sides, line);
    EXPECT_NE(std::string::npos, line.find("border 1/2 max 0.50")) << line;

    write(d + "bad.json", R"({"grid":{"columns":"four","points":[]}})");
    EXPECT_EQ(2, Cli("compare-points " + d + "bad.json " + d + "truth.small.json").code);
}

} // namespace
} // namespace velmora
