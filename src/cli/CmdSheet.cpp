// velmora-cli sheet: what a sheet number describes, as the panel reads it.
#include "base/Format.h"
#include "cli/Command.h"
#include "cli/Messages.h"
#include "mapsheet/SheetNumber.h"
#include "workflow/Describe.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

constexpr const char* kUsage = "sheet TEXT [--scale N] [--frame plane|graticule] [--json]";

std::string Quoted(const std::string& text) { return nlohmann::json(text).dump(); }

struct Options {
    std::string text, frame = "plane";
    std::optional<double> scale;
    bool json = false;
};

int RunSheet(const Options& o) {
    // The corners come out in both units, so the frame the panel would show
    // them in changes nothing here.
    SheetDescription d;
    d.sheetNumber = o.text;
    if (o.scale) d.scaleDenominator = *o.scale;  // the hint that reads a short old number
    d.scanDpi = 300;  // any resolution the checks take: none is printed
    const DescribedSheet described = Describe(d);
    const ScaleCodeInfo* code = ScaleCode(described.scaleCode);
    std::vector<std::string> messages;
    for (const Diagnostic& m : described.diagnostics)
        if (m.code != DiagnosticCode::ParametersRejected) messages.push_back(Say(m.text));

    // A rejected number has no record: the panel's defaults would read as one.
    if (o.text.empty() || !code || described.diagnostics.Has(DiagnosticCode::SheetNumberRejected)) {
        // The first message is the particular reason; the general rule follows it.
        const std::string why = o.text.empty() || messages.empty() ? std::string() : messages.front();
        std::fprintf(stderr, "velmora-cli sheet: '%s' is not a sheet number%s%s\n", o.text.c_str(),
                     why.empty() ? "" : ": ", why.c_str());
        return 2;
    }
    // The panel shows the scale of the number, whatever hint read it.
    const double scale = code->scaleDenominator;
    const int gridSpacing = GridSpacingForScale(scale, 1000);
    const int datum = static_cast<int>(described.sheet.datum.value_or(Datum::Xian1980));
    const double meridian = described.sheet.centralMeridian;
    std::string out;
    if (o.json) {
        out += "{\"newNumber\": " + Quoted(described.newNumber);
        out += Format(", \"scaleCode\": %d, \"scaleDenominator\": %.10g, \"datum\": %d", described.scaleCode, scale,
                      datum);
        out += Format(", \"centralMeridian\": %.6f, \"gridSpacing\": %d, \"corners\": [", meridian, gridSpacing);
        for (int i = 0; i < 4; ++i)
            out += Format("%s{\"longitude\": %.6f, \"latitude\": %.6f, \"X\": %.4f, \"Y\": %.4f}", i ? ", " : "",
                          described.cornerLongitude[i], described.cornerLatitude[i], described.cornerGround[i].X,
                          described.cornerGround[i].Y);
        out += "], \"messages\": [";
        for (size_t i = 0; i < messages.size(); ++i) out += (i ? ", " : "") + Quoted(messages[i]);
        out += "]}\n";
    } else {
        out += "newNumber " + described.newNumber + "\n";
        out += Format("scaleCode %d\nscaleDenominator %.10g\ndatum %d\ncentralMeridian %.6f\ngridSpacing %d\n",
                      described.scaleCode, scale, datum, meridian, gridSpacing);
        static const char* const kNames[4] = {"左上", "右上", "右下", "左下"};
        for (int i = 0; i < 4; ++i)
            out += Format("corner %d %s %.6f %.6f %.4f %.4f\n", i, kNames[i], described.cornerLongitude[i],
                          described.cornerLatitude[i], described.cornerGround[i].X, described.cornerGround[i].Y);
        for (const std::string& m : messages) out += "message " + m + "\n";
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

CommandRunner SetUp(CLI::App& command) {
    auto o = std::make_shared<Options>();
    command.add_option("TEXT", o->text, "sheet number, old or new national numbering")->required();
    AddOptional(command, "--scale", o->scale, "scale denominator typed into the scale field first")
        ->check(NumberIn(0.0001, 1000000));
    command.add_option("--frame", o->frame, "corners as plane coordinates or longitude/latitude (default plane)")
        ->check(OneOf({"plane", "graticule"}));
    command.add_flag("--json", o->json, "print one JSON object");
    return [o] { return RunSheet(*o); };
}

const CommandRegistrar reg("sheet", kUsage, "What a sheet number describes: scale, datum, meridian and corners.",
                           &SetUp);

} // namespace
} // namespace velmora::cli
