#include "app/DlgMapPara.h"

#include "app/DiagnosticMessages.h"
#include "app/GridView.h"
#include "app/ParamDialogs.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/VelmoraView.h"
#include "base/Format.h"
#include "base/UserInterface.h"
#include "mapsheet/GaussProjection.h"
#include "mapsheet/MapChecks.h"
#include "mapsheet/SheetNumber.h"

#include <cmath>

namespace velmora {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kPerArcMinute = 9.259259259259259e-05;  // 1/10800
constexpr const char* kCaptionGraticule = "单位：经纬度(度.分秒)";
constexpr const char* kCaptionPlane = "单位：高斯投影(米)";

} // namespace

CMapParaControls::~CMapParaControls() {
    if (events_ && !eventsLifetime_.expired()) events_->Unsubscribe(this);
}

void CMapParaControls::Attach(CDlgMapPara& panel) {
    if (events_ && !eventsLifetime_.expired()) events_->Unsubscribe(this);
    panel_ = &panel;
    events_ = &panel.App().Events();
    eventsLifetime_ = events_->Lifetime();
    events_->Subscribe(this);
    panelValuesChanged();
}

void CMapParaControls::panelValuesNeeded() {
    if (!panel_) return;
    CDlgMapPara& panel = *panel_;
    panel.standardSheet = standardSheet;
    panel.sheetText = sheetText;
    panel.datum = datum;
    panel.frameKind = frameKind;
    panel.scaleDenominator = scaleDenominator;
    panel.gridSpacing = gridSpacing;
    panel.centralMeridian = centralMeridian;
    panel.scanDpi = scanDpi;
}

void CMapParaControls::panelValuesChanged() {
    if (!panel_) return;
    const CDlgMapPara& panel = *panel_;
    standardSheet = panel.standardSheet;
    sheetText = panel.sheetText;
    datum = panel.datum;
    frameKind = panel.frameKind;
    scaleDenominator = panel.scaleDenominator;
    gridSpacing = panel.gridSpacing;
    centralMeridian = panel.centralMeridian;
    scanDpi = panel.scanDpi;
}

void CDlgMapPara::ReadControls() { app_.Events().PanelValuesNeeded(); }

void CDlgMapPara::ShowValues() {
    app_.Events().PanelValuesChanged();
    app_.Events().CommandStatesChanged();
}

CDlgMapPara::CDlgMapPara(CVelmoraApp& app) : app_(app) { OnInitDialog(); }

void CDlgMapPara::OnInitDialog() {
    datum = app_.Params().datum;
    OnStandardSheetClicked();
    frameCaption = kCaptionPlane;
    meridianEnabled = false;
    ReadControls();
    rectangleButtonVisible = !standardSheet;
    gridSpacing = app_.Params().gridSpacing;
    scaleDenominator = app_.Params().scaleDenominator;
    if (CVelmoraDoc* doc = app_.GetCurrentDocument()) doc->standardSheet = standardSheet;
    ShowValues();
}

void CDlgMapPara::OnStandardSheetClicked() {
    ReadControls();
    sheetInputEnabled = standardSheet;
    rectangleButtonVisible = !standardSheet;
    if (CVelmoraDoc* doc = app_.GetCurrentDocument()) doc->standardSheet = standardSheet;
}

void CDlgMapPara::ResetPanel() {
    sheetText.clear();
    newNumber.clear();
    centralMeridian = 111.0;
    scaleDenominator = app_.Params().scaleDenominator;
    gridSpacing = app_.Params().gridSpacing;
    datum = app_.Params().datum;
    frameKind = 1;
    scanDpi = 0.0f;
    ShowValues();
    OnStandardSheetClicked();
}

void CDlgMapPara::ApplyDefaults() {
    gridSpacing = app_.Params().gridSpacing;
    scaleDenominator = app_.Params().scaleDenominator;
    datum = app_.Params().datum;
    ShowValues();
}

void CDlgMapPara::SetScanDpi(float dpi) {
    scanDpi = dpi;
    ShowValues();
}

bool CDlgMapPara::ValidateMapParams() {
    ReadControls();
    MapParamInputs in;
    in.scanDpi = scanDpi;
    in.scaleDenominator = scaleDenominator;
    in.datum = datum;
    in.gridSpacing = gridSpacing;
    in.centralMeridian = centralMeridian;
    Diagnostics why;
    const bool ok = velmora::ValidateMapParams(in, params, &why);
    ShowDiagnostics(app_.UI(), why);
    if (!ok) return false;
    if (CVelmoraDoc* doc = app_.GetCurrentDocument()) doc->pixelSize = params.pixelSize;
    return true;
}

bool CDlgMapPara::ValidateCorners() {
    CVelmoraDoc* doc = app_.GetCurrentDocument();
    if (!doc || !doc->sourceImage) return false;
    ReadControls();
    CornerPositions c;
    const ControlPointSet& pts = doc->points;
    for (int i = 0; i < 4; ++i) {
        c.X[i] = pts.cornerGround[i].X;
        c.Y[i] = pts.cornerGround[i].Y;
        c.x[i] = pts.cornerImage[i].x;
        c.y[i] = pts.cornerImage[i].y;
    }
    Diagnostics why;
    const bool ok = velmora::ValidateCorners(scanDpi, gridSpacing, c, &why);
    ShowDiagnostics(app_.UI(), why);
    return ok;
}

void CDlgMapPara::ShowCornersInTable(bool plane) {
    if (CGridView* table = app_.GetPointTableView()) table->ShowCorners(plane);
}

bool CDlgMapPara::OnSheetNumberChanged() {
    ReadControls();
    if (sheetText.empty()) return false;
    SheetInfo info;
    info.newNumber = newNumber;
    info.scaleCode = scaleCode;
    info.datum = datum;
    Diagnostics why;
    const bool ok = ParseSheetNumber(sheetText, scaleDenominator, info, &why);
    ShowDiagnostics(app_.UI(), why);
    newNumber = info.newNumber;
    scaleCode = info.scaleCode;
    datum = info.datum;
    ShowValues();
    if (!ok) return false;
    northLatitude = info.northLatitude;
    westLongitude = info.westLongitude;
    centralMeridian = info.centralMeridian;
    ComputeSheetCorners();
    ShowCornersInTable(frameKind == 1);
    ScaleFromCode();
    ShowValues();
    return true;
}

void CDlgMapPara::ComputeSheetCorners() {
    const CGaussProjection gk(datum);
    const ScaleCodeInfo* code = ScaleCode(scaleCode);
    if (!code) {
        app_.UI().message("不知道地图比例，不能计算图幅坐标");
        return;
    }
    const double h = code->heightMinutes * kPi * kPerArcMinute;
    const double w = code->widthMinutes * kPi * kPerArcMinute;
    const double L0 = DmsToRadians(centralMeridian);
    const double north = northLatitude, south = northLatitude - h;
    const double west = westLongitude, east = westLongitude + w;
    const double lat[4] = {north, north, south, south};
    const double lon[4] = {west, east, east, west};
    ControlPointSet& pts = app_.GetCurrentDocument()->points;
    for (int i = 0; i < 4; ++i) {
        double x = 0, y = 0;
        gk.Forward(lat[i], lon[i], L0, 0, 500000, x, y);
        pts.cornerGround[i].X = y;
        pts.cornerGround[i].Y = x;
        pts.cornerLatitude[i] = RadiansToDms(lat[i]);
        pts.cornerLongitude[i] = RadiansToDms(lon[i]);
    }
}

void CDlgMapPara::ScaleFromCode() {
    if (const ScaleCodeInfo* code = ScaleCode(scaleCode)) scaleDenominator = code->scaleDenominator;
    ShowValues();
    OnScaleChanged();
}

void CDlgMapPara::ApplyGridSpacingRule() {
    if (scaleDenominator > 1000 && scaleDenominator < 100000)
        gridSpacing = 1000;
    else if (scaleDenominator == 1000)
        gridSpacing = 100;
    else if (scaleDenominator >= 100000)
        gridSpacing = 10000;
}

void CDlgMapPara::OnScaleChanged() {
    const double old = scaleDenominator;
    ReadControls();
    ApplyGridSpacingRule();
    ShowValues();
    // An old sheet number is re-read with the new scale as its hint.
    if (scaleDenominator != old && centralMeridian > 72 && centralMeridian < 138) OnSheetNumberChanged();
}

bool CDlgMapPara::ProjectCorners() {
    if (frameKind != 0) return false;
    if (!(centralMeridian >= 72 && centralMeridian <= 138)) {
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
    const CGaussProjection gk(datum);
    const double L0 = DmsToRadians(centralMeridian);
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
    return pts.cornerLongitude[0] == ControlPointSet::kUnsetLongitude &&
           pts.cornerLongitude[1] == ControlPointSet::kUnsetLongitude &&
           pts.cornerLatitude[0] == ControlPointSet::kUnsetLatitude &&
           pts.cornerLatitude[1] == ControlPointSet::kUnsetLatitude;
}

// Corners 0 and 1 carry geographic positions the user or a sheet number gave.
bool HasGeographicCorners(const ControlPointSet& pts) {
    const double a = pts.cornerLongitude[0], b = pts.cornerLongitude[1];
    const double p = pts.cornerLatitude[0], q = pts.cornerLatitude[1];
    if (!(a > 50 && b > 50 && p > 10 && q > 10)) return false;
    return !CornersNeverPlaced(pts);
}

} // namespace

void CDlgMapPara::OnDatumChanged() {
    // The combo holds the new datum; the corners are projected with it.
    ReadControls();
    // Corners never given geographically (a rectangle sheet typed in metres)
    // keep their plane positions instead of all becoming one projected point.
    if (!CornersNeverPlaced(app_.GetCurrentDocument()->points)) {
        if (frameKind == 1) {
            frameKind = 0;
            ProjectCorners();
            frameKind = 1;
        } else {
            ProjectCorners();
        }
    }
    OnPlaneClicked();
    frameKind = 1;
    ShowValues();
    ShowCornersInTable(true);
    if (CGridView* table = app_.GetPointTableView()) table->SetCoordinateMode(1);
    ScaleFromCode();
}

void CDlgMapPara::OnGraticuleClicked() {
    frameCaption = kCaptionGraticule;
    meridianEnabled = true;
    ReadControls();
    ShowCornersInTable(false);
    if (CGridView* table = app_.GetPointTableView()) {
        table->SetCoordinateMode(frameKind);
        table->SetCornerEditing(true);
    }
}

void CDlgMapPara::OnPlaneClicked() {
    frameCaption = kCaptionPlane;
    meridianEnabled = false;
    // frameKind still holds the previous choice: a switch from the graticule projects.
    if (HasGeographicCorners(app_.GetCurrentDocument()->points)) ProjectCorners();
    ReadControls();
    ShowCornersInTable(true);
    if (CGridView* table = app_.GetPointTableView()) {
        table->SetCoordinateMode(frameKind);
        table->SetCornerEditing(true);
    }
}

void CDlgMapPara::OnCentralMeridianClicked() {
    ReadControls();
    if (centralMeridian > 1 && !sheetText.empty()) return;  // the sheet number has set it
    const ControlPointSet& pts = app_.GetCurrentDocument()->points;
    const double a = pts.cornerLongitude[0], b = pts.cornerLongitude[1];
    if (!(a >= 50 && b >= 50 && b - a >= 0)) return;
    const double c = (DmsToDegrees(a) + DmsToDegrees(b)) * 0.5;
    if (b - a >= 0.073)  // at least 7'30": six-degree zones
        centralMeridian = 3 - 6 * std::trunc(c * -0.16666666666666666);
    else
        centralMeridian = (1 - std::trunc((c - 1.5) * -0.3333333333333333)) * 3;
    if (ProjectCorners()) {
        frameKind = 1;
        ShowValues();
        OnPlaneClicked();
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
        {"gridSpacing", "格网间距", gridSpacing, 1, 1000000},
        {"scale", "比例尺1:", static_cast<int>(std::trunc(std::fmin(std::fmax(scaleDenominator, -2e9), 2e9))), 1, 1000000},
    };
    DialogForm form;
    form.id = kRectangleDialogId;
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
    for (bool accepted = false; !accepted;) {
        if (!app_.UI().editDialog(form)) return false;
        accepted = true;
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
    gridSpacing = values[4];
    scaleDenominator = values[5];
    ShowValues();
    ControlPointSet& pts = app_.GetCurrentDocument()->points;
    pts.cornerGround[3] = {E, N};
    pts.cornerGround[2] = {E + width, N};
    pts.cornerGround[1] = {E + width, N + height};
    pts.cornerGround[0] = {E, N + height};
    frameKind = 1;
    ShowCornersInTable(true);
    ScaleFromCode();
    ShowValues();
    return true;
}

void CDlgMapPara::OnShowSheetNumberArea() {
    const Image* scan = app_.GetCurrentDocument()->sourceImage.get();
    if (!scan) return;
    const int W = static_cast<int>(scan->Width()), H = static_cast<int>(scan->Height());
    app_.GetImageView()->CentreOnPosition(W / 2 - 135, H / 16);
    ReadControls();
}

void CDlgMapPara::OnShowScaleArea() {
    const Image* scan = app_.GetCurrentDocument()->sourceImage.get();
    if (!scan) return;
    const int W = static_cast<int>(scan->Width()), H = static_cast<int>(scan->Height());
    app_.GetImageView()->CentreOnPosition(W / 2, 15 * H / 16);
}

} // namespace velmora
