// The map-parameter panel's free-text fields as the form reads them: lines
// of sheet number, scale, grid spacing, central meridian (d.mmss) and scan
// resolution, each handed to the panel's events in the order a user types.
#include "app/DlgMapPara.h"
#include "app/PanelValues.h"
#include "app/ParamDialogs.h"
#include "app/SilentUserInterface.h"
#include "app/VelmoraApp.h"
#include "mapsheet/GaussProjection.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A number edit as the form converts it: the C library's strtod.
double Real(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') lines.emplace_back();
        else lines.back().push_back(static_cast<char>(data[i]));
    }
    lines.resize(6);
    velmora::SilentUserInterface ui(false);  // every dialog cancelled
    velmora::CVelmoraApp app(ui);
    velmora::CDlgMapPara& panel = *app.GetMapPanel();
    // The form hands its values over before each of its events, as the window does.
    auto type = [&](auto&& edit) {
        velmora::PanelValues v = panel.Values();
        edit(v);
        panel.TakeFormValues(v);
    };

    const int flags = lines[5].empty() ? 0 : static_cast<unsigned char>(lines[5][0]);
    type([&](velmora::PanelValues& v) {
        v.sheet.standardSheet = (flags & 1) == 0;
        v.cornerUnits = static_cast<velmora::CornerUnits>((flags >> 1) & 1);
        v.sheet.datum = static_cast<velmora::Datum>((flags >> 2) & 1);
        v.sheet.sheetNumber = lines[0];
    });
    panel.OnSheetNumberChanged();
    type([&](velmora::PanelValues& v) { v.sheet.scaleDenominator = Real(lines[1]); });
    panel.OnScaleChanged();
    type([&](velmora::PanelValues& v) {
        if (const auto spacing = velmora::ParseDialogInteger(lines[2])) v.sheet.gridSpacing = *spacing;
        v.sheet.centralMeridian = Real(lines[3]);
        v.sheet.scanDpi = static_cast<float>(Real(lines[4]));
    });
    velmora::DmsToRadians(panel.sheet.centralMeridian);
    if (flags & 8) panel.OnCentralMeridianClicked();
    if (flags & 16) panel.OnGraticuleClicked();
    if (flags & 32) panel.OnPlaneClicked();
    if (flags & 64) panel.OnDatumChanged();
    panel.ValidateMapParams();
    panel.ProjectCorners();
    return 0;
}
