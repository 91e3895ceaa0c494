#include "app/DlgMapPara.h"

#include "app/GridView.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "base/UserInterface.h"
#include "mapsheet/MapChecks.h"

namespace velmora {

CDlgMapPara::CDlgMapPara(CVelmoraApp& app) : app_(app) { OnInitDialog(); }

void CDlgMapPara::OnInitDialog() {
    datum = app_.Params().datum;
    OnStandardSheetClicked();
    frameCaption = "单位：高斯投影(米)";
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
    if (!velmora::ValidateMapParams(app_.UI(), in, params)) return false;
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
    return velmora::ValidateCorners(app_.UI(), scanDpi, gridSpacing, c);
}

} // namespace velmora
