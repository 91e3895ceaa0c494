// velmora-cli synth: a synthetic scanned sheet and its exact control points.
#include "base/FileUtil.h"
#include "cli/Command.h"
#include "cli/ConsoleUserInterface.h"
#include "imagekit/Image.h"
#include "mapsheet/GaussProjection.h"
#include "mapsheet/SheetNumber.h"
#include "synth/SynthSheet.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

// ---- command ----

struct Args {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    bool Has(const std::string& name) const {
        for (const auto& o : options) if (o.first == name) return true;
        return false;
    }
    const std::string* Get(const std::string& name) const {
        for (const auto& o : options) if (o.first == name) return &o.second;
        return nullptr;
    }
};

bool ToDouble(const std::string& s, double& v) {
    const auto parsed = ParseNumber(s);
    if (parsed) v = *parsed;
    return parsed.has_value();
}

// One field per line, one point per line: small enough to read, easy to diff.
std::string Readable(const nlohmann::ordered_json& j) {
    std::string out = "{\n";
    size_t left = j.size();
    for (const auto& [key, value] : j.items()) {
        out += "  " + nlohmann::json(key).dump() + ": ";
        if (value.is_array() && !value.empty() && value.front().is_object()) {
            out += "[\n";
            for (size_t i = 0; i < value.size(); ++i)
                out += "    " + value[i].dump() + (i + 1 < value.size() ? ",\n" : "\n");
            out += "  ]";
        } else {
            out += value.dump();
        }
        out += --left ? ",\n" : "\n";
    }
    return out + "}\n";
}

int Fail(const std::string& text) {
    std::fprintf(stderr, "velmora-cli synth: %s\n", text.c_str());
    return 2;
}

int RunSynth(const std::vector<std::string>& argv) {
    static const std::vector<std::string> kValued = {"--sheet", "--dpi", "--scale", "--datum", "--grid-spacing",
                                                     "--rotate", "--shrink", "--depth", "--noise", "--seed",
                                                     "--warp", "--blur", "-o", "--truth"};
    Args args;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a == "--no-content" || a == "--minute-band") args.options.push_back({a, ""});
        else if (std::find(kValued.begin(), kValued.end(), a) != kValued.end()) {
            if (i + 1 >= argv.size()) return Fail("missing value after " + a);
            args.options.push_back({a, argv[++i]});
        } else return Fail("unknown argument " + a);
    }
    if (!args.Get("--sheet") || !args.Get("--dpi") || !args.Get("-o") || !args.Get("--truth"))
        return Fail("--sheet, --dpi, -o and --truth are required");

    // The sheet as the panel reads it: a new or an old number.
    ConsoleUserInterface ui;
    SheetInfo info;
    const std::string number = *args.Get("--sheet");
    if (!ParseSheetNumber(ui, number, 0, info)) return Fail("not a sheet number: " + number);
    const ScaleCodeInfo* code = ScaleCode(info.scaleCode);
    if (!code) return Fail("not a sheet number: " + number);

    synth::ScanOptions o;
    double v = 0;
    auto number_of = [&](const char* name, double lo, double hi, double& out) -> bool {
        const std::string* s = args.Get(name);
        if (!s) return true;
        if (!ToDouble(*s, v) || v < lo || v > hi) return false;
        out = v;
        return true;
    };
    double scale = code->scaleDenominator, datum = info.datum, spacing = 0, seed = 1;
    if (!number_of("--dpi", 50, 1200, o.dpi)) return Fail("--dpi must lie in 50 to 1200");
    if (!number_of("--scale", 500, 1000000, scale)) return Fail("--scale out of range");
    if (!number_of("--datum", 0, 1, datum)) return Fail("--datum must be 0 or 1");
    if (!number_of("--grid-spacing", 10, 100000, spacing)) return Fail("--grid-spacing out of range");
    if (!number_of("--rotate", -10, 10, o.rotateDegrees)) return Fail("--rotate must lie in -10 to 10 degrees");
    if (!number_of("--shrink", -3, 3, o.shrinkPercent)) return Fail("--shrink must lie in -3 to 3 percent");
    if (!number_of("--noise", 0, 60, o.noise)) return Fail("--noise must lie in 0 to 60");
    if (!number_of("--seed", 0, 1e15, seed)) return Fail("--seed must be a non-negative number");
    if (!number_of("--warp", 0, 3, o.warpMm)) return Fail("--warp must lie in 0 to 3 mm");
    if (!number_of("--blur", 0, 5, o.blurSigma)) return Fail("--blur must lie in 0 to 5 pixels");
    o.seed = static_cast<uint64_t>(seed);
    o.content = !args.Has("--no-content");
    o.minuteBand = args.Has("--minute-band");
    if (const std::string* d = args.Get("--depth")) {
        if (*d == "24") o.depth = synth::ScanDepth::Colour24;
        else if (*d == "8") o.depth = synth::ScanDepth::Grey8;
        else if (*d == "1") o.depth = synth::ScanDepth::Bilevel1;
        else if (*d == "palette") o.depth = synth::ScanDepth::Palette8;
        else return Fail("--depth must be 24, 8, 1 or palette");
    }
    if (spacing == 0) spacing = scale >= 100000 ? 10000 : scale == 1000 ? 100 : 1000;

    const CGaussProjection projection(static_cast<int>(datum));
    const double L0 = info.centralMeridian * M_PI / 180;
    synth::SheetSpec sheet;
    sheet.number = number;
    sheet.northLatitude = info.northLatitude;
    sheet.westLongitude = info.westLongitude;
    sheet.height = code->heightMinutes * M_PI / 10800;
    sheet.width = code->widthMinutes * M_PI / 10800;
    sheet.scaleDenominator = scale;
    sheet.gridSpacing = static_cast<int>(spacing);
    sheet.project = [projection, L0](double B, double L) {
        double x = 0, y = 0;
        projection.Forward(B, L, L0, 0, 500000, x, y);
        return synth::GroundXY{y, x};
    };

    Image image;
    synth::Truth truth;
    std::string error;
    if (!synth::RenderSheet(sheet, o, image, truth, error)) return Fail(error);

    const std::string out = *args.Get("-o");
    // Any name with an image extension (the system's own rule ignores a dot
    // among the first three characters, which would refuse "a.tif").
    std::string ext = out.rfind('.') == std::string::npos ? "" : out.substr(out.rfind('.'));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const ImageFormat format = FormatFromExtension(ext);
    if (format == ImageFormat::Unknown) return Fail("unknown image extension: " + out);
    if (!image.Save(out, format)) return Fail("cannot write " + out + ": " + image.LastError());

    using json = nlohmann::ordered_json;
    auto pt = [](const synth::TruthPoint& p) {
        return json{{"ground", {p.ground.X, p.ground.Y}}, {"image", {p.x, p.y}}};
    };
    json j;
    j["sheet"] = number;
    j["scale"] = scale;
    j["datum"] = static_cast<int>(datum);
    j["centralMeridian"] = info.centralMeridian;
    j["gridSpacing"] = sheet.gridSpacing;
    j["dpi"] = o.dpi;
    j["width"] = truth.width;
    j["height"] = truth.height;
    j["pixelCentres"] = "integer";
    j["distortion"] = {{"rotateDegrees", o.rotateDegrees}, {"shrinkPercent", o.shrinkPercent}, {"warpMm", o.warpMm}};
    j["corners"] = json::array();
    for (int i = 0; i < 4; ++i) {
        json c = pt(truth.corners[i]);
        c["longitude"] = truth.cornerLongitude[i] * 180 / M_PI;
        c["latitude"] = truth.cornerLatitude[i] * 180 / M_PI;
        j["corners"].push_back(c);
    }
    j["eastings"] = truth.eastings;
    j["northings"] = truth.northings;
    j["grid"] = json::array();
    for (const auto& g : truth.grid) {
        json p = pt(g.point);
        p["col"] = g.column;
        p["row"] = g.row;
        j["grid"].push_back(p);
    }
    j["border"] = json::array();
    for (const auto& b : truth.border) {
        json p = pt(b.point);
        p["side"] = std::string(1, b.side);
        p["line"] = b.vertical ? "easting" : "northing";
        j["border"].push_back(p);
    }
    if (!WriteBytesAtomically(*args.Get("--truth"), Readable(j)))
        return Fail("cannot write " + *args.Get("--truth"));
    std::fprintf(stderr, "%s: %d x %d pixels, %zu grid intersections\n", out.c_str(), truth.width, truth.height,
                 truth.grid.size());
    return 0;
}

CommandRegistrar reg("synth",
                     "synth --sheet NUMBER --dpi N [--scale N] [--datum 0|1] [--grid-spacing M] [--rotate DEG] "
                     "[--shrink PCT] [--depth 24|8|1|palette] [--noise LEVEL] [--seed S] [--warp MM] [--blur PX] "
                     "[--no-content] [--minute-band] -o SCAN --truth TRUTH.json",
                     &RunSynth);

} // namespace
} // namespace velmora::cli
