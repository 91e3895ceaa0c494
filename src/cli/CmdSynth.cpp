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

// One field per line, one point per line: small enough to read, easy to diff.
std::string Readable(const nlohmann::ordered_json& j) {
    // Each top-level key gets its own line. An array of objects puts one object on each line, and
    // every other value is dumped compactly.
    std::string out = "{\n";
    // left counts the keys still to come, so the last one gets no trailing comma.
    size_t left = j.size();
    for (const auto& [key, value] : j.items()) {
        out += "  " + nlohmann::json(key).dump() + ": ";
        // An empty array, or one of numbers or strings, stays on a single line.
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

// Every failure here exits with status 2.
int Fail(const std::string& text) {
    std::fprintf(stderr, "velmora-cli synth: %s\n", text.c_str());
    return 2;
}

// An empty depth matches no branch in RunSynth, so the depth already set in scan is kept. A
// spacing of 0 means the panel's rule picks one.
struct Options {
    std::string sheet, output, truth, depth, frame = "bar";
    int jpegQuality = 90;
    synth::ScanOptions scan;
    std::optional<double> scale, datum;
    double spacing = 0, seed = 1;
    bool noContent = false;
};

int RunSynth(const Options& opts) {
    // The sheet as the panel reads it: a new or an old number.
    ConsoleUserInterface ui;
    SheetInfo info;
    const std::string& number = opts.sheet;
    Diagnostics why;
    // Each diagnostic from the parser is shown before the failure message.
    if (!ParseSheetNumber(number, 0, info, &why)) {
        for (const Diagnostic& d : why) ui.message(d.text);
        return Fail("not a sheet number: " + number);
    }
    const ScaleCodeInfo* code = ScaleCode(info.scaleCode);
    if (!code) return Fail("not a sheet number: " + number);

    synth::ScanOptions o = opts.scan;
    // The --scale and --datum values override what the sheet number gives. The datum otherwise
    // comes from the number's form, taken as New when the form is not known.
    const double scale = opts.scale.value_or(code->scaleDenominator);
    const double datum = opts.datum.value_or(DatumIndexOf(info.numberForm.value_or(NumberForm::New)));
    double spacing = opts.spacing;
    // The seed is truncated to an integer: 1.9 gives 1.
    o.seed = static_cast<uint64_t>(opts.seed);
    o.content = !opts.noContent;
    if (opts.depth == "24") o.depth = synth::ScanDepth::Colour24;
    else if (opts.depth == "8") o.depth = synth::ScanDepth::Grey8;
    else if (opts.depth == "1") o.depth = synth::ScanDepth::Bilevel1;
    else if (opts.depth == "palette") o.depth = synth::ScanDepth::Palette8;
    o.outerFrame = opts.frame == "double" ? synth::OuterFrame::Double
                   : opts.frame == "ornate" ? synth::OuterFrame::Ornate
                                            : synth::OuterFrame::Bar;
    // A scale of 100000 or more gets 10000 m, exactly 1000 gets 100 m, and all others 1000 m:
    // 1:50000 gives 1000.
    if (spacing == 0) spacing = scale >= 100000 ? 10000 : scale == 1000 ? 100 : 1000;

    const CGaussProjection projection(static_cast<int>(datum));
    // The central meridian is converted from degrees to radians.
    const double L0 = info.centralMeridian * M_PI / 180;
    synth::SheetSpec sheet;
    sheet.number = number;
    sheet.northLatitude = info.northLatitude;
    sheet.westLongitude = info.westLongitude;
    // An arc minute is π/10800 radians, so the minutes from the scale code become radians.
    sheet.height = code->heightMinutes * M_PI / 10800;
    sheet.width = code->widthMinutes * M_PI / 10800;
    sheet.scaleDenominator = scale;
    sheet.gridSpacing = static_cast<int>(spacing);
    sheet.project = [projection, L0](double B, double L) {
        double x = 0, y = 0;
        projection.Forward(B, L, L0, 0, 500000, x, y);
        // The pair is stored swapped, with the projection's y first.
        return synth::GroundXY{y, x};
    };

    Image image;
    synth::Truth truth;
    std::string error;
    if (!synth::RenderSheet(sheet, o, image, truth, error)) return Fail(error);

    const std::string& out = opts.output;
    // Any name with an image extension (the system's own rule ignores a dot
    // among the first three characters, which would refuse "a.tif").
    std::string ext = out.rfind('.') == std::string::npos ? "" : out.substr(out.rfind('.'));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const ImageFormat format = FormatFromExtension(ext);
    if (format == ImageFormat::Unknown) return Fail("unknown image extension: " + out);
    // The quality is set for every format, but only a JPEG scan uses it.
    image.SetJpegQuality(opts.jpegQuality);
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
        // The corner angles are given in radians and written out in degrees.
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
    // The truth file is written only after the image is saved, so a failure here leaves a scan
    // without its truth file.
    if (!WriteBytesAtomically(opts.truth, Readable(j))) return Fail("cannot write " + opts.truth);
    std::fprintf(stderr, "%s: %d x %d pixels, %zu grid intersections\n", out.c_str(), truth.width, truth.height,
                 truth.grid.size());
    return 0;
}

CommandRunner SetUp(CLI::App& command) {
    auto o = std::make_shared<Options>();
    synth::ScanOptions& scan = o->scan;
    command.add_option("--sheet", o->sheet, "sheet number, new or old form")->required();
    command.add_option("--dpi", scan.dpi, "scan resolution")->required()->check(NumberIn(50, 1200));
    AddOptional(command, "--scale", o->scale, "scale denominator (default: from the sheet number)")
        ->check(NumberIn(500, 1000000));
    AddOptional(command, "--datum", o->datum, "0 = 1954, 1 = 1980, 2 = 1942 Pulkovo (default: from the sheet number)")
        ->check(WholeIn(0, 2));
    command.add_option("--grid-spacing", o->spacing, "kilometre-grid spacing in metres (default: the panel's rule)")
        ->check(NumberIn(10, 100000));
    command.add_option("--rotate", scan.rotateDegrees, "rotation in degrees, counter-clockwise on screen")
        ->check(NumberIn(-10, 10));
    command.add_option("--shrink", scan.shrinkPercent, "paper shrink across the sheet in percent")
        ->check(NumberIn(-3, 3));
    command.add_option("--depth", o->depth, "24-bit colour (default), 8-bit grey, 1-bit or 8-bit palette")
        ->check(OneOf({"24", "8", "1", "palette"}));
    command.add_option("--noise", scan.noise, "grey-level standard deviation")->check(NumberIn(0, 60));
    command.add_option("--seed", o->seed, "the same seed gives the same scan")->check(NumberIn(0, 1e15));
    command.add_option("--warp", scan.warpMm, "smooth paper warp in mm")->check(NumberIn(0, 3));
    command.add_option("--blur", scan.blurSigma, "optical blur in pixels")->check(NumberIn(0, 5));
    command.add_option("--grid-width", scan.gridLineMm, "printed width of the kilometre lines in mm (default 0.12)")
        ->check(NumberIn(0.02, 2));
    command.add_option("--illumination", scan.illumination,
                       "uneven scanner light: the part of the light lost at the darkest side")
        ->check(NumberIn(0, 0.8));
    command.add_option("--margin", scan.marginMm, "paper beyond the outer frame in mm, 0 cuts at the frame")
        ->check(NumberIn(0, 200));
    command.add_option("--frame", o->frame, "outer frame: the bar alone, with a hairline, or a patterned border")
        ->check(OneOf({"bar", "double", "ornate"}));
    command.add_option("--cut-sides", scan.cutSides, "sides (t, r, b, l) where the scan ends 5 mm outside the inner frame, "
                                                    "the outer frame cut off")
        ->check([](const std::string& v) {
            return v.find_first_not_of("tlbr") == std::string::npos ? std::string() : std::string("sides are t, r, b, l");
        });
    command.add_flag("--fills", scan.fills, "woodland, water and built-up fills across the grid");
    command.add_flag("--labels-on-lines", scan.labelsOnLines, "numbers and names printed across kilometre lines");
    command.add_flag("--shuffle-palette", scan.shufflePalette, "palette entries in a random order (with --depth palette)");
    command.add_option("--jpeg-quality", o->jpegQuality, "quality of a JPEG scan")->check(WholeIn(1, 100));
    command.add_flag("--no-content", o->noContent, "only frame, grid and margin, no map content");
    command.add_flag("--minute-band", scan.minuteBand, "draw the band of alternate filled minutes");
    command.add_option("-o", o->output, "the scan to write, format by extension")->required();
    command.add_option("--truth", o->truth, "TRUTH.json with the exact control points")->required();
    return [o] { return RunSynth(*o); };
}

const CommandRegistrar reg("synth",
                           "synth --sheet NUMBER --dpi N [--scale N] [--datum 0|1|2] [--grid-spacing M] [--rotate DEG] "
                           "[--shrink PCT] [--depth 24|8|1|palette] [--noise LEVEL] [--seed S] [--warp MM] "
                           "[--blur PX] [--grid-width MM] [--illumination F] [--margin MM] [--cut-sides SIDES] [--frame bar|double|ornate] [--fills] "
                           "[--labels-on-lines] [--shuffle-palette] [--jpeg-quality Q] [--no-content] [--minute-band] "
                           "-o SCAN --truth TRUTH.json",
                           "A synthetic scanned sheet and its exact control points.", &SetUp);

} // namespace
} // namespace velmora::cli
