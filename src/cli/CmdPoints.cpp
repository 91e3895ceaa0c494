// velmora-cli points convert: moves measured points between the program's
// control-point text files and the command line's POINTS.json.
#include "base/FileUtil.h"
#include "cli/Command.h"
#include "cli/PointsJson.h"
#include "points/ControlPointFile.h"

#include <cstdio>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

constexpr const char* kUsage = "points convert IN OUT   (IN and OUT end in .txt or .json)";

int Fail(const std::string& text, int code = 2) {
    std::fprintf(stderr, "velmora-cli points: %s\n", text.c_str());
    if (code == 1) std::fprintf(stderr, "usage: velmora-cli %s\n", kUsage);
    return code;
}

enum class Kind { Text, Json, Unknown };

Kind KindOf(const std::string& path) {
    const std::string ext = PathExtension(DocumentPath(path));
    return ext == ".txt" ? Kind::Text : ext == ".json" ? Kind::Json : Kind::Unknown;
}

bool ReadText(const std::string& path, ControlPointSet& points, std::string& error) {
    PointFileResult r;
    // Both sections: a converter must not drop the free points behind a lattice.
    if (!LoadPoints(path, points, &r, true)) {
        error = "cannot open " + path;
        return false;
    }
    if (r.content == PointFileContent::Nothing || !r.complete) {
        error = path + ": not a complete control-point file (" + std::to_string(r.pointsRead) +
                " lattice or free points matched before it ended or broke off)";
        return false;
    }
    return true;
}

int RunPoints(const std::vector<std::string>& args) {
    if (args.empty() || args[0] != "convert") return Fail("the only subcommand is convert", 1);
    if (args.size() != 3) return Fail("convert takes IN and OUT", 1);
    const std::string& in = args[1];
    const std::string& out = args[2];
    const Kind inKind = KindOf(in), outKind = KindOf(out);
    if (inKind == Kind::Unknown || outKind == Kind::Unknown) return Fail("IN and OUT must end in .txt or .json", 1);

    ControlPointSet points;
    std::string error;
    if (!(inKind == Kind::Text ? ReadText(in, points, error) : ReadPointsJson(in, points, error))) return Fail(error);

    if (outKind == Kind::Json) {
        if (!WritePointsJson(out, points, error)) return Fail(error);
        return 0;
    }
    bool cornersSet = false;
    for (int i = 0; i < 4; ++i)
        cornersSet = cornersSet || points.cornerGround[i].X >= 0 || points.cornerGround[i].Y >= 0 ||
                     points.cornerImage[i].x >= 0 || points.cornerImage[i].y >= 0;
    if (cornersSet) std::fprintf(stderr, "velmora-cli points: note: the text format holds no corners\n");
    points.RecountValid();
    if (!SavePoints(out, points)) return Fail("cannot write " + out);
    return 0;
}

CommandRegistrar reg("points", kUsage, &RunPoints);

} // namespace
} // namespace velmora::cli
