// velmora-cli synth: a synthetic scanned sheet and its exact control points.
#include "base/FileUtil.h"
#include "cli/Command.h"
#include "imagekit/Image.h"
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

// ---- sheet geometry (stand-in until the map-sheet module offers it) ----

struct SheetGeo {
    double north = 0, west = 0, height = 0, width = 0;  // radians
    int scaleCode = -1;
    double centralMeridian = 0;                          // whole degrees
    int datum = 1;
};

constexpr double kHeightMin[9] = {240, 120, 60, 20, 10, 5, 2.5, 1.25, 40};
constexpr double kWidthMin[9] = {360, 180, 90, 30, 15, 7.5, 3.75, 1.875, 60};
constexpr int kDivisions[9] = {1, 2, 4, 12, 24, 48, 96, 192, 6};
constexpr double kScales[9] = {1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000, 200000};

bool ParseNewNumber(std::string t, SheetGeo& g) {
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (t.size() != 3 && t.size() != 10) return false;
    if (t[0] < 'A' || t[0] > 'N') return false;
    const int R = t[0] - 'A' + 1, C = std::atoi(t.substr(1, 2).c_str());
    if (C < 1 || C > 80) return false;
    const double north = 4.0 * R, west = 6.0 * (C - 31);
    g.scaleCode = 0;
    g.north = north * M_PI / 180, g.west = west * M_PI / 180;
    if (t.size() == 10) {
        const int code = t[3] - 'A';
        if (code < 1 || code > 8) return false;
        const int r = std::atoi(t.substr(4, 3).c_str()), c = std::atoi(t.substr(7, 3).c_str());
        if (r < 1 || c < 1 || r > kDivisions[code] || c > kDivisions[code]) return false;
        g.scaleCode = code;
        g.north = (north - (r - 1) * kHeightMin[code] / 60) * M_PI / 180;
        g.west = (c - 1) * kWidthMin[code] * M_PI / 10800 + g.west;
    }
    g.height = kHeightMin[g.scaleCode] * M_PI / 10800;
    g.width = kWidthMin[g.scaleCode] * M_PI / 10800;
    const double centre = kWidthMin[g.scaleCode] / 120 + g.west * 180 / M_PI;
    g.centralMeridian = (g.scaleCode == 6 || g.scaleCode == 7) ? 3 + 3 * std::trunc((centre - 1.5) / 3)
                                                               : 3 + 6 * std::trunc(centre / 6);
    return true;
}

// Gauss-Krüger forward projection (series to the sixth order).
synth::GroundXY GaussForward(double a, double invf, double B, double L, double L0) {
    const double f = 1 / invf, e2 = f * (2 - f), e4 = e2 * e2, e6 = e2 * e4, e8 = e4 * e4;
    const double m = a * (1 - e2);
    const double A = m * (1 + 0.75 * e2 + 0.703125 * e4 + 0.68359375 * e6 + 0.67291259765625 * e8);
    const double Bc = m * (0.75 * e2 + 0.9375 * e4 + 1.025390625 * e6 + 1.07666015625 * e8);
    const double Cc = m * (0.234375 * e4 + 0.41015625 * e6 + 0.538330078125 * e8);
    const double Dc = m * (0.068359375 * e6 + 0.15380859375 * e8);
    const double X = A * B - Bc / 2 * std::sin(2 * B) + Cc / 4 * std::sin(4 * B) - Dc / 6 * std::sin(6 * B);
    const double c = a / (1 - f), ep2 = 1 / (1 - e2) - 1;
    const double t = std::tan(B), cb = std::cos(B), n2 = ep2 * cb * cb, N = c / std::sqrt(1 + n2);
    const double l = L - L0, t2 = t * t, cl2 = cb * cb * l * l;
    const double x = X + t * N * cl2 * (0.5 + cl2 * (5 - t2 + 9 * n2 + 4 * n2 * n2) / 24) +
                     t * N * std::pow(cb * l, 6) * (61 - 58 * t2 + t2 * t2) / 720;
    const double y = N * (cb * l + std::pow(cb * l, 3) * ((1 - t2 + n2) / 6 +
                                                         cl2 * (5 - 18 * t2 + t2 * t2 + 14 * n2 - 58 * n2 * t2) / 120));
    return {y + 500000.0, x};
}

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
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return !s.empty() && end && *end == 0 && std::isfinite(v);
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
        if (a == "--no-content") args.options.push_back({a, ""});
        else if (std::find(kValued.begin(), kValued.end(), a) != kValued.end()) {
            if (i + 1 >= argv.size()) return Fail("missing value after " + a);
            args.options.push_back({a, argv[++i]});
        } else return Fail("unknown argument " + a);
    }
    if (!args.Get("--sheet") || !args.Get("--dpi") || !args.Get("-o") || !args.Get("--truth"))
        return Fail("--sheet, --dpi, -o and --truth are required");

    SheetGeo geo;
    const std::string number = *args.Get("--sheet");
    if (!ParseNewNumber(number, geo)) return Fail("not a sheet number of the new system: " + number);

    synth::ScanOptions o;
    double v = 0;
    auto number_of = [&](const char* name, double lo, double hi, double& out) -> bool {
        const std::string* s = args.Get(name);
        if (!s) return true;
        if (!ToDouble(*s, v) || v < lo || v > hi) return false;
        out = v;
        return true;
    };
    double scale = kScales[geo.scaleCode], datum = 1, spacing = 0, seed = 1;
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
    if (const std::string* d = args.Get("--depth")) {
        if (*d == "24") o.depth = synth::ScanDepth::Colour24;
        else if (*d == "8") o.depth = synth::ScanDepth::Grey8;
        else if (*d == "1") o.depth = synth::ScanDepth::Bilevel1;
        else if (*d == "palette") o.depth = synth::ScanDepth::Palette8;
        else return Fail("--depth must be 24, 8, 1 or palette");
    }
    if (spacing == 0) spacing = scale >= 100000 ? 10000 : scale == 1000 ? 100 : 1000;

    const bool krasovsky = datum == 0;
    const double a = krasovsky ? 6378245.0 : 6378140.0, invf = krasovsky ? 298.3 : 298.257;
    const double L0 = geo.centralMeridian * M_PI / 180;
    synth::SheetSpec sheet;
    sheet.number = number;
    sheet.northLatitude = geo.north;
    sheet.westLongitude = geo.west;
    sheet.height = geo.height;
    sheet.width = geo.width;
    sheet.scaleDenominator = scale;
    sheet.gridSpacing = static_cast<int>(spacing);
    sheet.project = [=](double B, double L) { return GaussForward(a, invf, B, L, L0); };

    Image image;
    synth::Truth truth;
    std::string error;
    if (!synth::RenderSheet(sheet, o, image, truth, error)) return Fail(error);

    const std::string out = *args.Get("-o");
    const ImageFormat format = FormatFromExtension(PathExtension(out));
    if (format == ImageFormat::Unknown) return Fail("unknown image extension: " + out);
    if (!image.Save(out, format)) return Fail("cannot write " + out + ": " + image.LastError());

    using nlohmann::json;
    auto pt = [](const synth::TruthPoint& p) {
        return json{{"ground", {p.ground.X, p.ground.Y}}, {"image", {p.x, p.y}}};
    };
    json j;
    j["sheet"] = number;
    j["scale"] = scale;
    j["datum"] = static_cast<int>(datum);
    j["centralMeridian"] = geo.centralMeridian;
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
    if (!WriteBytesAtomically(*args.Get("--truth"), j.dump(1) + "\n"))
        return Fail("cannot write " + *args.Get("--truth"));
    std::fprintf(stderr, "%s: %d x %d pixels, %zu grid intersections\n", out.c_str(), truth.width, truth.height,
                 truth.grid.size());
    return 0;
}

CommandRegistrar reg("synth",
                     "synth --sheet NUMBER --dpi N [--scale N] [--datum 0|1] [--grid-spacing M] [--rotate DEG] "
                     "[--shrink PCT] [--depth 24|8|1|palette] [--noise LEVEL] [--seed S] [--warp MM] [--blur PX] "
                     "[--no-content] -o SCAN --truth TRUTH.json",
                     &RunSynth);

} // namespace
} // namespace velmora::cli
