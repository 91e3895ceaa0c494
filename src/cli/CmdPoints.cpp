// velmora-cli points convert: moves measured points between the program's
// control-point text files and the command line's POINTS.json.
#include "base/FileUtil.h"
#include "cli/Command.h"
#include "workflow/PointsJson.h"
#include "points/ControlPointFile.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

constexpr const char* kUsage = "points convert IN OUT   (IN and OUT end in .txt or .json)";

// Read and write failures exit 2; a bad file name goes through UsageError instead.
int Fail(const std::string& text) {
    std::fprintf(stderr, "velmora-cli points convert: %s\n", text.c_str());
    return 2;
}

enum class Kind { Text, Json, Unknown };

// Only ".txt" and ".json" exactly as PathExtension returns them are recognised; any other ending
// is Unknown.
Kind KindOf(const std::string& path) {
    const std::string ext = PathExtension(path);
    return ext == ".txt" ? Kind::Text : ext == ".json" ? Kind::Json : Kind::Unknown;
}

bool ReadText(const std::string& path, ControlPointSet& points, std::string& error) {
    PointFileResult r;
    // Both sections: a converter must not drop the free points behind a lattice.
    if (!LoadPoints(path, points, &r, true)) {
        error = "cannot open " + path;
        return false;
    }
    // A file that opens but matches nothing, or stops partway, is refused rather than converted
    // with points missing. pointsRead in the message tells how far it got.
    if (r.content == PointFileContent::Nothing || !r.complete) {
        error = path + ": not a complete control-point file (" + std::to_string(r.pointsRead) +
                " lattice or free points matched before it ended or broke off)";
        return false;
    }
    return true;
}

int RunConvert(const CLI::App& command, const std::string& in, const std::string& out) {
    const Kind inKind = KindOf(in), outKind = KindOf(out);
    // Both kinds are checked before anything is read, so a bad name touches no file. Converting
    // text to text or JSON to JSON also passes.
    if (inKind == Kind::Unknown || outKind == Kind::Unknown)
        return UsageError(command, "IN and OUT must end in .txt or .json");

    ControlPointSet points;
    std::string error;
    if (!(inKind == Kind::Text ? ReadText(in, points, error) : ReadPointsJson(in, points, error))) return Fail(error);

    if (outKind == Kind::Json) {
        if (!WritePointsJson(out, points, error)) return Fail(error);
        // A text file holds no corners, so the JSON written from one has none either. The note
        // says so, but the exit status is still 0.
        if (inKind == Kind::Text)
            std::fprintf(stderr,
                         "velmora-cli points convert: note: %s is a text point file, which holds no sheet corners; "
                         "%s has none either: add its \"corners\" before warp\n",
                         in.c_str(), out.c_str());
        return 0;
    }
    // A corner counts as set when any of its four coordinates is non-negative. If every corner
    // coordinate is -1, cornersSet stays false and no note is printed.
    bool cornersSet = false;
    for (int i = 0; i < 4; ++i)
        cornersSet = cornersSet || points.cornerGround[i].X >= 0 || points.cornerGround[i].Y >= 0 ||
                     points.cornerImage[i].x >= 0 || points.cornerImage[i].y >= 0;
    if (cornersSet)
        std::fprintf(stderr,
                     "velmora-cli points convert: note: the text format holds no sheet corners; the corners of %s "
                     "are not in %s\n",
                     in.c_str(), out.c_str());
    // The valid count is recomputed from the points just before the text file is written.
    points.RecountValid();
    if (!SavePoints(out, points)) return Fail("cannot write " + out);
    return 0;
}

CommandRunner SetUp(CLI::App& command) {
    // Exactly one subcommand, convert, must be given.
    command.require_subcommand(1, 1);
    CLI::App* convert = command.add_subcommand("convert", "convert between the text and the JSON point files");
    SetUsage(*convert, kUsage);
    auto files = std::make_shared<std::pair<std::string, std::string>>();
    convert->add_option("IN", files->first, "point file to read (.txt or .json)")->required();
    convert->add_option("OUT", files->second, "point file to write (.txt or .json)")->required();
    // convert rather than the parent command is passed to RunConvert, so usage errors are reported
    // against the subcommand.
    return [files, convert] { return RunConvert(*convert, files->first, files->second); };
}

const CommandRegistrar reg("points", kUsage, "Control-point files: convert between the text and JSON forms.",
                           &SetUp);

} // namespace
} // namespace velmora::cli
