/*
 * Handles the map-parameter panel's events without a UI toolkit: it keeps the sheet description
 * and corner units, takes defaults from the app's settings, and writes corner positions into the
 * current document's point set. A parsed sheet number gives the north-west corner and a scale
 * code, and ComputeSheetCorners projects all four corners with Gauss-Krüger from those. Switching
 * corners from degrees to metres reprojects them through ProjectCorners, which only runs while the
 * units are Graticule, so callers briefly swap the units or restore earlier values around it.
 * Every change ends in ShowValues, which also resets beforeForm_, the baseline for the scale and
 * plane events. Most handlers expect a document to be open.
 */
#include "app/DlgMapPara.h"

#include "app/DiagnosticMessages.h"
#include "app/PointTable.h"
#include "app/ParamDialogs.h"
#include "app/UserInterface.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "base/Format.h"
#include "mapsheet/GaussProjection.h"
#include "mapsheet/MapChecks.h"
#include "mapsheet/SheetNumber.h"

#include <cmath>

namespace velmora {

namespace {

constexpr double kPi = 3.141592653589793;
// Multiplied by pi this gives radians per arc-minute, for example 30 minutes × pi / 10800 ≈
// 0.008727 rad, which is half a degree.
constexpr double kPerArcMinute = 9.259259259259259e-05;  // 1/10800
constexpr const char* kCaptionGraticule = "单位：经纬度(度.分秒)";
constexpr const char* kCaptionPlane = "单位：高斯投影(米)";

} // namespace

// Records the current values before overwriting them, so that OnScaleChanged and OnPlaneClicked
// can compare against what the panel held before this hand-over.
void CDlgMapPara::TakeFormValues(const PanelValues& values) {
    beforeForm_ = Values();
    sheet = values.sheet;
    cornerUnits = values.cornerUnits;
}

// Makes what was just shown the new baseline, so a later event only sees changes made after this
// point.
void CDlgMapPara::ShowValues() {
    beforeForm_ = Values();
    app_.Events().PanelValuesChanged();
    app_.Events().CommandStatesChanged();
}

CDlgMapPara::CDlgMapPara(CVelmoraApp& app) : app_(app) { OnInitDialog(); }

void CDlgMapPara::OnInitDialog() {
    sheet.datum = static_cast<Datum>(app_.Params().datum);
    OnStandardSheetClicked();
    frameCaption = kCaptionPlane;
    meridianEnabled = false;
    rectangleButtonVisible = !sheet.standardSheet;
    sheet.gridSpacing = app_.Params().gridSpacing;
    sheet.scaleDenominator = app_.Params().scaleDenominator;
    if (CVelmoraDoc* doc = app_.GetCurrentDocument()) doc->standardSheet = sheet.standardSheet;
    ShowValues();
}

void CDlgMapPara::OnStandardSheetClicked() {
    sheetInputEnabled = sheet.standardSheet;
    rectangleButtonVisible = !sheet.standardSheet;
    if (CVelmoraDoc* doc = app_.GetCurrentDocument()) doc->standardSheet = sheet.standardSheet;
}

// Uses a relative tolerance with a floor of 1. With fileDpi_ 300 the tolerance is 0.003, so a form
// value of 300.001 still counts as the file's own; with fileDpi_ 0 the tolerance is 1e-5.
bool CDlgMapPara::ScanDpiIsTheFiles() const {
    // The form shows six digits: what it hands back may differ in the last bits.
    return dpiFromFile_ && std::fabs(sheet.scanDpi - fileDpi_) <= 1e-5f * std::fmax(1.0f, fileDpi_);
}

void CDlgMapPara::ResetPanel() {
    // Forgets the file's resolution, so ScanDpiIsTheFiles is false until SetScanDpi runs again.
    dpiFromFile_ = false;
    sheet.sheetNumber.clear();
    newNumber.clear();
    sheet.centralMeridian = 111.0;
    sheet.scaleDenominator = app_.Params().scaleDenominator;
    sheet.gridSpacing = app_.Params().gridSpacing;
    sheet.datum = static_cast<Datum>(app_.Params().datum);
    cornerUnits = CornerUnits::Plane;
    sheet.scanDpi = 0.0f;
    ShowValues();
    OnStandardSheetClicked();
}

void CDlgMapPara::ApplyDefaults() {
    sheet.gridSpacing = app_.Params().gridSpacing;
    sheet.scaleDenominator = app_.Params().scaleDenominator;
    sheet.datum = static_cast<Datum>(app_.Params().datum);
    ShowValues();
}

void CDlgMapPara::SetScanDpi(float dpi) {
    // Both fields take the same value, so ScanDpiIsTheFiles holds until the user types a different
    // resolution.
    sheet.scanDpi = fileDpi_ = dpi;
    dpiFromFile_ = true;
    ShowValues();
}

// Diagnostics are shown even when the check passes. The document's pixel size is updated only on
// success.
bool CDlgMapPara::ValidateMapParams() {
    MapParamInputs in;
    in.scanDpi = sheet.scanDpi;
    in.scaleDenominator = sheet.scaleDenominator;
    in.datum = static_cast<int>(SheetDatum());
    in.gridSpacing = sheet.gridSpacing;
    in.centralMeridian = sheet.centralMeridian;
    Diagnostics why;
    const bool ok = velmora::ValidateMapParams(in, params, &why);
    ShowDiagnostics(app_.UI(), why);
    if (!ok) return false;
    if (CVelmoraDoc* doc = app_.GetCurrentDocument()) doc->pixelSize = params.pixelSize;
    return true;
}

bool CDlgMapPara::ValidateCorners() {
    CVelmoraDoc* doc = app_.GetCurrentDocument();
    // Returns false without a message when there is no document or no scan.
    if (!doc || !doc->sourceImage) return false;
    CornerPositions c;
    const ControlPointSet& pts = doc->points;
    for (int i = 0; i < 4; ++i) {
        c.X[i] = pts.cornerGround[i].X;
        c.Y[i] = pts.cornerGround[i].Y;
        c.x[i] = pts.cornerImage[i].x;
        c.y[i] = pts.cornerImage[i].y;
    }
    Diagnostics why;
    const bool ok = velmora::ValidateCorners(sheet.scanDpi, sheet.gridSpacing, c, &why);
    ShowDiagnostics(app_.UI(), why);
    return ok;
}

void CDlgMapPara::ShowCornersInTable(bool plane) {
    if (PointTable* table = app_.GetPointTableView()) table->ShowCorners(plane);
}

bool CDlgMapPara::OnSheetNumberChanged() {
    // An empty number returns false without a message and changes nothing.
    if (sheet.sheetNumber.empty()) return false;
    SheetInfo info;
    info.newNumber = newNumber;
    info.scaleCode = scaleCode;
    Diagnostics why;
    const bool ok = ParseSheetNumber(sheet.sheetNumber, sheet.scaleDenominator, info, &why);
    ShowDiagnostics(app_.UI(), why);
    // These values, the datum and the shown values are taken back even when parsing failed, so the
    // panel reflects whatever the parser recognised.
    newNumber = info.newNumber;
    scaleCode = info.scaleCode;
    // The form the number was read in sets the datum; a text too short to
    // choose one keeps the panel's.
    sheet.datum = info.numberForm ? static_cast<Datum>(DatumIndexOf(*info.numberForm)) : SheetDatum();
    ShowValues();
    if (!ok) return false;
    northLatitude = info.northLatitude;
    westLongitude = info.westLongitude;
    sheet.centralMeridian = info.centralMeridian;
    // Order matters: the corners need the latitude and longitude set just above, and the table is
    // refreshed only after the corners are computed.
    ComputeSheetCorners();
    ShowCornersInTable(cornerUnits == CornerUnits::Plane);
    ScaleFromCode();
    ShowValues();
    return true;
}

void CDlgMapPara::ComputeSheetCorners() {
    // Writes corners clockwise from the north-west: 0 NW, 1 NE, 2 SE, 3 SW. If the scale code is
    // unknown, only a message appears and the corners stay as they were.
    const CGaussProjection gk(static_cast<int>(SheetDatum()));
    const ScaleCodeInfo* code = ScaleCode(scaleCode);
    if (!code) {
        app_.UI().message("不知道地图比例，不能计算图幅坐标");
        return;
    }
    // For example, a code with heightMinutes 10 gives h = 10 × pi / 10800 ≈ 0.002909 rad.
    const double h = code->heightMinutes * kPi * kPerArcMinute;
    const double w = code->widthMinutes * kPi * kPerArcMinute;
    const double L0 = DmsToRadians(sheet.centralMeridian);
    const double north = northLatitude, south = northLatitude - h;
    const double west = westLongitude, east = westLongitude + w;
    const double lat[4] = {north, north, south, south};
    const double lon[4] = {west, east, east, west};
    ControlPointSet& pts = app_.GetCurrentDocument()->points;
    for (int i = 0; i < 4; ++i) {
        double x = 0, y = 0;
        gk.Forward(lat[i], lon[i], L0, 0, 500000, x, y);
        // Forward returns x then y, and they are stored crossed: the ground X takes y and the
        // ground Y takes x.
        pts.cornerGround[i].X = y;
        pts.cornerGround[i].Y = x;
        // The corners' geographic positions are stored back in the degrees.minutes-seconds form
        // that ProjectCorners and OnCentralMeridianClicked read.
        pts.cornerLatitude[i] = RadiansToDms(lat[i]);
        pts.cornerLongitude[i] = RadiansToDms(lon[i]);
    }
}

void CDlgMapPara::ScaleFromCode() {
    // An unknown code leaves the current denominator in place.
    if (const ScaleCodeInfo* code = ScaleCode(scaleCode)) sheet.scaleDenominator = code->scaleDenominator;
    ShowValues();
    // The denominator just set is passed as "before", so ScaleChanged never re-reads the sheet
    // number from here, which prevents re-entering OnSheetNumberChanged.
    ScaleChanged(sheet.scaleDenominator);
}

// For example, 50000 gives 1000, 1000 gives 100 and 250000 gives 10000. Denominators below 1000
// keep the current spacing.
void CDlgMapPara::ApplyGridSpacingRule() {
    if (sheet.scaleDenominator > 1000 && sheet.scaleDenominator < 100000)
        sheet.gridSpacing = 1000;
    else if (sheet.scaleDenominator == 1000)
        sheet.gridSpacing = 100;
    else if (sheet.scaleDenominator >= 100000)
        sheet.gridSpacing = 10000;
}

// Compares against the scale the panel held before the form handed over its new values.
void CDlgMapPara::OnScaleChanged() { ScaleChanged(beforeForm_.sheet.scaleDenominator); }

void CDlgMapPara::ScaleChanged(double before) {
    ApplyGridSpacingRule();
    ShowValues();
    // An old sheet number is re-read with the new scale as its hint.
    if (sheet.scaleDenominator != before && sheet.centralMeridian > 72 && sheet.centralMeridian < 138)
        OnSheetNumberChanged();
}

bool CDlgMapPara::ProjectCorners() {
    // Outside Graticule units this returns false and leaves the corners untouched. Every range
    // check runs before any projection, so a failure also changes nothing.
    if (cornerUnits != CornerUnits::Graticule) return false;
    // The negated form also rejects NaN.
    if (!(sheet.centralMeridian >= 72 && sheet.centralMeridian <= 138)) {
        app_.UI().message("中央经线已经超出国界!");
        return false;
    }
    ControlPointSet& pts = app_.GetCurrentDocument()->points;
    for (int i = 0; i < 4; ++i) {
        if (!(pts.cornerLongitude[i] >= 72 && pts.cornerLongitude[i] <= 138)) {
            app_.UI().message(Format("第%d点输入的经度超出国界!", i));
            return false;
        }
        if (!(pts.cornerLatitude[i] >= 3 && pts.cornerLatitude[i] <= 56)) {
            app_.UI().message(Format("第%d点输入的纬度超出国界!", i));
            return false;
        }
    }
    const CGaussProjection gk(static_cast<int>(SheetDatum()));
    const double L0 = DmsToRadians(sheet.centralMeridian);
    for (int i = 0; i < 4; ++i) {
        double x = 0, y = 0;
        gk.Forward(DmsToRadians(pts.cornerLatitude[i]), DmsToRadians(pts.cornerLongitude[i]), L0, 0, 500000, x, y);
        pts.cornerGround[i].X = y;
        pts.cornerGround[i].Y = x;
    }
    return true;
}

namespace {

// Corners 0 and 1 still hold the longitude and latitude they start with.
bool CornersNeverPlaced(const ControlPointSet& pts) {
    // Exact comparison against the sentinel values the point set starts with.
    return pts.cornerLongitude[0] == ControlPointSet::kUnsetLongitude &&
           pts.cornerLongitude[1] == ControlPointSet::kUnsetLongitude &&
           pts.cornerLatitude[0] == ControlPointSet::kUnsetLatitude &&
           pts.cornerLatitude[1] == ControlPointSet::kUnsetLatitude;
}

// Corners 0 and 1 carry geographic positions the user or a sheet number gave.
bool HasGeographicCorners(const ControlPointSet& pts) {
    const double a = pts.cornerLongitude[0], b = pts.cornerLongitude[1];
    const double p = pts.cornerLatitude[0], q = pts.cornerLatitude[1];
    // Requires both longitudes above 50 and both latitudes above 10, and the values must not be
    // the unset sentinels.
    if (!(a > 50 && b > 50 && p > 10 && q > 10)) return false;
    return !CornersNeverPlaced(pts);
}

} // namespace

void CDlgMapPara::OnDatumChanged() {
    // The combo holds the new datum; the corners are projected with it.
    // Corners never given geographically (a rectangle sheet typed in metres)
    // keep their plane positions instead of all becoming one projected point.
    if (!CornersNeverPlaced(app_.GetCurrentDocument()->points)) {
        // ProjectCorners only runs in Graticule units, so the units are switched just for the call
        // and the degree corners are reprojected with the new datum.
        if (cornerUnits == CornerUnits::Plane) {
            cornerUnits = CornerUnits::Graticule;
            ProjectCorners();
            cornerUnits = CornerUnits::Plane;
        } else {
            ProjectCorners();
        }
    }
    // Passing the current values means any reprojection inside SwitchToPlane also uses the new
    // datum.
    SwitchToPlane(Values());
    cornerUnits = CornerUnits::Plane;
    ShowValues();
    ShowCornersInTable(true);
    if (PointTable* table = app_.GetPointTableView()) table->SetCoordinateMode(1);
    ScaleFromCode();
}

void CDlgMapPara::OnGraticuleClicked() {
    frameCaption = kCaptionGraticule;
    meridianEnabled = true;
    ShowCornersInTable(false);
    if (PointTable* table = app_.GetPointTableView()) {
        table->SetCoordinateMode(static_cast<int>(cornerUnits));
        table->SetCornerEditing(true);
    }
}

void CDlgMapPara::OnPlaneClicked() {
    // The form has switched already: the corners were typed in the frame before.
    SwitchToPlane(beforeForm_);
    beforeForm_ = Values();
}

void CDlgMapPara::SwitchToPlane(const PanelValues& before) {
    frameCaption = kCaptionPlane;
    meridianEnabled = false;
    // A switch from the graticule projects the corners typed in it.
    if (HasGeographicCorners(app_.GetCurrentDocument()->points)) {
        // The earlier sheet and units are restored only for the projection, then the current ones
        // are put back.
        const PanelValues now = Values();
        sheet = before.sheet;
        cornerUnits = before.cornerUnits;
        ProjectCorners();
        sheet = now.sheet;
        cornerUnits = now.cornerUnits;
    }
    ShowCornersInTable(true);
    if (PointTable* table = app_.GetPointTableView()) {
        table->SetCoordinateMode(static_cast<int>(cornerUnits));
        table->SetCornerEditing(true);
    }
}

void CDlgMapPara::OnCentralMeridianClicked() {
    // A meridian set by a parsed sheet number is kept.
    if (sheet.centralMeridian > 1 && !sheet.sheetNumber.empty()) return;  // the sheet number has set it
    const ControlPointSet& pts = app_.GetCurrentDocument()->points;
    const double a = pts.cornerLongitude[0], b = pts.cornerLongitude[1];
    // Needs both longitudes at 50 or more and the east one not west of the west one.
    if (!(a >= 50 && b >= 50 && b - a >= 0)) return;
    const double c = (DmsToDegrees(a) + DmsToDegrees(b)) * 0.5;
    // Worked example with c = 113.5. Six-degree zones: 113.5 × −1/6 = −18.92, which truncates to
    // −18, giving 3 + 108 = 111. Three-degree zones: (112) × −1/3 = −37.33, which truncates to
    // −37, giving 38 × 3 = 114.
    if (b - a >= 0.073)  // at least 7'30": six-degree zones
        sheet.centralMeridian = 3 - 6 * std::trunc(c * -0.16666666666666666);
    else
        sheet.centralMeridian = (1 - std::trunc((c - 1.5) * -0.3333333333333333)) * 3;
    // Succeeds only in Graticule units, so the panel then turns to plane units.
    if (ProjectCorners()) {
        cornerUnits = CornerUnits::Plane;
        ShowValues();
        SwitchToPlane(Values());
    }
}

bool CDlgMapPara::OnRectangleClicked() {
    struct Field {
        const char* key;
        const char* label;
        int value, low, high;
    };
    constexpr int kAny = 0;
    Field fields[] = {
        {"width", "地图宽", rectangleWidth, 100, 100000000},
        {"height", "地图高", rectangleHeight, 100, 10000000},
        {"easting", "左下横坐标", 1000, kAny, kAny},
        {"northing", "左下纵坐标", 1000, kAny, kAny},
        {"sheet.gridSpacing", "格网间距", sheet.gridSpacing, 1, 1000000},
        {"scale", "比例尺1:", static_cast<int>(std::trunc(std::fmin(std::fmax(sheet.scaleDenominator, -2e9), 2e9))), 1, 1000000},
    };
    DialogForm form;
    form.id = DialogId::RectangleSheet;
    form.caption = "矩形分幅坐标快速输入";
    for (const Field& f : fields) {
        DialogField d;
        d.key = f.key;
        d.label = f.label;
        d.kind = DialogField::Kind::Integer;
        d.text = std::to_string(f.value);
        form.fields.push_back(d);
    }
    form.buttons = {"确定", "取消"};
    int values[6] = {};
    // The dialog reopens until all six fields parse and lie in range. Cancelling returns false
    // with nothing changed.
    for (bool accepted = false; !accepted;) {
        if (!app_.UI().editDialog(form)) return false;
        accepted = true;
        // Stops at the first bad field, so only one message is shown per attempt. Easting and
        // northing have no range check.
        for (int i = 0; i < 6 && accepted; ++i) {
            const auto v = ParseDialogInteger(form.fields[i].text);
            if (!v) {
                app_.UI().message(kIntegerRequiredMessage);
                accepted = false;
            } else if (fields[i].low != kAny && (*v < fields[i].low || *v > fields[i].high)) {
                app_.UI().message(IntegerRangeMessage(fields[i].low, fields[i].high));
                accepted = false;
            } else {
                values[i] = *v;
            }
        }
    }
    const double width = values[0], height = values[1], E = values[2], N = values[3];
    sheet.gridSpacing = values[4];
    sheet.scaleDenominator = values[5];
    ShowValues();
    ControlPointSet& pts = app_.GetCurrentDocument()->points;
    // For example, width 5000, height 4000 and E = N = 1000 put corner 3 at (1000, 1000) and
    // corner 1 at (6000, 5000).
    pts.cornerGround[3] = {E, N};
    pts.cornerGround[2] = {E + width, N};
    pts.cornerGround[1] = {E + width, N + height};
    pts.cornerGround[0] = {E, N + height};
    cornerUnits = CornerUnits::Plane;
    ShowCornersInTable(true);
    // A known scale code replaces the typed scale, and the grid-spacing rule in ScaleChanged can
    // replace the typed spacing.
    ScaleFromCode();
    ShowValues();
    return true;
}

void CDlgMapPara::OnShowSheetNumberArea() {
    const Image* scan = app_.GetCurrentDocument()->sourceImage.get();
    if (!scan) return;
    const int W = static_cast<int>(scan->Width()), H = static_cast<int>(scan->Height());
    // For a 4000 × 3200 scan this centres the view on (1865, 200), near the top.
    app_.GetImageView()->CentreOnPosition(W / 2 - 135, H / 16);
}

void CDlgMapPara::OnShowScaleArea() {
    const Image* scan = app_.GetCurrentDocument()->sourceImage.get();
    if (!scan) return;
    const int W = static_cast<int>(scan->Width()), H = static_cast<int>(scan->Height());
    // For a 4000 × 3200 scan this centres the view on (2000, 3000), near the bottom.
    app_.GetImageView()->CentreOnPosition(W / 2, 15 * H / 16);
}

} // namespace velmora
