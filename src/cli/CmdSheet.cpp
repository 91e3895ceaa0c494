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

int UsageError(const std::string& what) {
    std::fprintf(stderr, "velmora-cli sheet: %s\nusage: velmora-cli %s\n", what.c_str(), kUsage);
    return 1;
}

std::string Quoted(const std::string& text) { return nlohmann::json(text).dump(); }

int RunSheet(const std::vector<std::string>& args) {
    std::optional<std::string> text;
    std::optional<double> scale;
    bool graticule = false, json = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--scale" || a == "--frame") {
            if (i + 1 >= args.size()) return UsageError(a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--scale") {
                scale = ParseNumber(v);
                if (!scale) return UsageError("not a number: " + v);
            } else if (v == "graticule" || v == "plane") {
                graticule = v == "graticule";
            } else {
                return UsageError("--frame is plane or graticule");
            }
        } else if (a.rfind("--", 0) == 0) {
            return UsageError("unknown option " + a);
        } else if (text) {
            return UsageError("one sheet number only");
        } else {
            text = a;
        }
    }
    if (!text) return UsageError("missing sheet number");

    ConsoleUserInterface ui;
    ui.quiet = true;  // messages are part of the output below
    CVelmoraApp app(ui);
    CDlgMapPara& panel = *app.GetMapPanel();
    CMapParaControls controls;
    controls.Attach(panel);
    if (scale) {
        controls.scaleDenominator = *scale;
        panel.OnScaleChanged();
    }
    if (graticule) {
        controls.frameKind = 0;
        panel.OnGraticuleClicked();
    }
    controls.sheetText = *text;
    const bool parsed = panel.OnSheetNumberChanged();

    const ControlPointSet& pts = app.GetCurrentDocument()->points;
    std::string out;
    if (json) {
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
    return parsed ? 0 : 2;
}

const CommandRegistrar reg("sheet", kUsage, &RunSheet);

} // namespace
} // namespace velmora::cli
