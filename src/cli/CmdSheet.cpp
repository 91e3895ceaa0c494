// velmora-cli sheet: the panel's sheet-number flow as a user typing TEXT.
#include "app/DlgMapPara.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "base/Format.h"
#include "cli/Command.h"
#include "cli/ConsoleUserInterface.h"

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
    ConsoleUserInterface ui;
    ui.quiet = true;  // messages are part of the output below
    CVelmoraApp app(ui);
    CDlgMapPara& panel = *app.GetMapPanel();
    CMapParaControls controls;
    controls.Attach(panel);
    if (o.scale) {
        controls.scaleDenominator = *o.scale;
        panel.OnScaleChanged();
    }
    if (o.frame == "graticule") {
        controls.frameKind = 0;
        panel.OnGraticuleClicked();
    }
    controls.sheetText = o.text;
    const bool parsed = panel.OnSheetNumberChanged();

    // A rejected number has no record: the panel's defaults would read as one.
    if (!parsed) {
        // The first message is the particular reason; the general rule follows it.
        const std::string why = ui.messages.empty() ? std::string() : ui.messages.front();
        std::fprintf(stderr, "velmora-cli sheet: '%s' is not a sheet number%s%s\n", o.text.c_str(),
                     why.empty() ? "" : ": ", why.c_str());
        return 2;
    }
    const ControlPointSet& pts = app.GetCurrentDocument()->points;
    std::string out;
    if (o.json) {
        out += "{\"newNumber\": " + Quoted(panel.newNumber);
        out += Format(", \"scaleCode\": %d, \"scaleDenominator\": %.10g, \"datum\": %d", panel.scaleCode,
                      panel.scaleDenominator, panel.datum);
        out += Format(", \"centralMeridian\": %.6f, \"gridSpacing\": %d, \"corners\": [", panel.centralMeridian,
                      panel.gridSpacing);
        for (int i = 0; i < 4; ++i)
            out += Format("%s{\"longitude\": %.6f, \"latitude\": %.6f, \"X\": %.4f, \"Y\": %.4f}", i ? ", " : "",
                          pts.cornerLongitude[i], pts.cornerLatitude[i], pts.cornerGround[i].X,
                          pts.cornerGround[i].Y);
        out += "], \"messages\": [";
        for (size_t i = 0; i < ui.messages.size(); ++i) out += (i ? ", " : "") + Quoted(ui.messages[i]);
        out += "]}\n";
    } else {
        out += "newNumber " + panel.newNumber + "\n";
        out += Format("scaleCode %d\nscaleDenominator %.10g\ndatum %d\ncentralMeridian %.6f\ngridSpacing %d\n",
                      panel.scaleCode, panel.scaleDenominator, panel.datum, panel.centralMeridian,
                      panel.gridSpacing);
        static const char* const kNames[4] = {"左上", "右上", "右下", "左下"};
        for (int i = 0; i < 4; ++i)
            out += Format("corner %d %s %.6f %.6f %.4f %.4f\n", i, kNames[i], pts.cornerLongitude[i],
                          pts.cornerLatitude[i], pts.cornerGround[i].X, pts.cornerGround[i].Y);
        for (const std::string& m : ui.messages) out += "message " + m + "\n";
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
