// velmora-cli warp: rectifies a scan with the control points of a POINTS.json
// file and writes the image with its ".tfw" world file.
#include "app/DlgMapPara.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "base/FileUtil.h"
#include "cli/Command.h"
#include "cli/ConsoleUserInterface.h"
#include "cli/PointsJson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

constexpr const char* kUsage =
    "warp SCAN --points POINTS.json --pixel-size PS --dpi OUT_DPI [--method grid|affine|polynomial] "
    "[--resampling nearest|bilinear|bicubic] -o OUT.(tif|bmp|jpg|pcx)";

int Fail(const std::string& text, int code = 2) {
    std::fprintf(stderr, "velmora-cli warp: %s\n", text.c_str());
    return code;
}

std::optional<double> PositiveNumber(const std::string& text, double max) {
    const auto v = ParseNumber(text);
    if (!v || *v <= 0 || *v > max) return std::nullopt;
    return v;
}

int RunWarp(const std::vector<std::string>& args) {
    std::string scan, pointsPath, output;
    std::optional<double> pixelSize, dpi;
    int method = 0, resampling = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        std::optional<std::string> v;
        if (a == "--points" || a == "--pixel-size" || a == "--dpi" || a == "--method" || a == "--resampling" ||
            a == "-o") {
            v = value();
            if (!v) return Fail(a + " needs a value\nusage: velmora-cli " + kUsage, 1);
        }
        if (a == "--points") {
            pointsPath = *v;
        } else if (a == "--pixel-size") {
            pixelSize = PositiveNumber(*v, 1e6);
            if (!pixelSize) return Fail("--pixel-size must be a positive number of map units per pixel", 1);
        } else if (a == "--dpi") {
            dpi = PositiveNumber(*v, 1e6);
            if (!dpi) return Fail("--dpi must be a positive number", 1);
        } else if (a == "--method") {
            method = IndexOf(*v, {"grid", "affine", "polynomial"});
            if (method < 0) return Fail("--method must be grid, affine or polynomial", 1);
        } else if (a == "--resampling") {
            resampling = IndexOf(*v, {"nearest", "bilinear", "bicubic"});
            if (resampling < 0) return Fail("--resampling must be nearest, bilinear or bicubic", 1);
        } else if (a == "-o") {
            output = *v;
        } else if (!a.empty() && a[0] == '-') {
            return Fail("unknown option " + a + "\nusage: velmora-cli " + kUsage, 1);
        } else if (scan.empty()) {
            scan = a;
        } else {
            return Fail(std::string("more than one scan given\nusage: velmora-cli ") + kUsage, 1);
        }
    }
    if (scan.empty() || pointsPath.empty() || output.empty() || !pixelSize || !dpi)
        return Fail(std::string("missing arguments\nusage: velmora-cli ") + kUsage, 1);
    const std::string ext = PathExtension(DocumentPath(output));
    if (ext != ".tif" && ext != ".tiff" && ext != ".bmp" && ext != ".jpg" && ext != ".jpeg" && ext != ".pcx")
        return Fail("the output must end in .tif, .tiff, .bmp, .jpg, .jpeg or .pcx", 1);

    ControlPointSet points;
    std::string error;
    if (!ReadPointsJson(pointsPath, points, error)) return Fail(error);

    ConsoleUserInterface ui;
    CVelmoraApp app(ui);
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    if (!doc.Open(DocumentPath(scan))) return Fail("cannot open the scan " + scan);
    if (doc.sourceImage->Bpp() != 8 && doc.sourceImage->Bpp() != 24) return Fail("该图像格式异常");
    doc.points = points;
    doc.pixelSize = *pixelSize;
    CDlgMapPara& panel = *app.GetMapPanel();
    panel.params.pixelSize = *pixelSize;
    panel.params.outputDpi = *dpi;
    panel.params.gridColumns = points.HasLattice() ? points.gridColumns : 2;
    panel.params.gridRows = points.HasLattice() ? points.gridRows : 2;

    const size_t before = ui.messages.size();
    if (!doc.RunRectification(method, resampling)) return Fail("no rectified image was made");
    // A failed fit is shown as a message and leaves a white image: not a success here.
    if (ui.messages.size() > before) return Fail("the control points do not determine the transform");
    if (!doc.SaveRectified(DocumentPath(output))) return Fail("the output was not written");
    return 0;
}

CommandRegistrar reg("warp", kUsage, &RunWarp);

} // namespace
} // namespace velmora::cli
