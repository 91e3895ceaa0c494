#pragma once
// The map-parameter panel as a toolkit-free object: its fields, flows and
// messages. The Qt form shows the fields and calls the hooks.
#include "fitting/TransformCoefficients.h"
#include "mapsheet/MapParams.h"

namespace velmora {

class CVelmoraApp;

class CDlgMapPara {
public:
    explicit CDlgMapPara(CVelmoraApp& app) : app_(app) {}

    float scanDpi = 300.0f;
    double scaleDenominator = 50000.0;
    int datum = 1;
    bool standardSheet = false;
    MapParams params;
    TransformCoefficients coefficients;

    void ResetPanel();
    void SetScanDpi(float dpi);

    // Panel actions (buttons 1022, 1020, 1056, 1019) and the row/column
    // re-fit; defined with the extraction in DlgMapParaActions.cpp.
    void ExtractCorners();
    void ExtractGrid();
    void ProjectInitialGrid();
    void StartRectify();
    void RefineGridRow(double x1, double y1, double x2, double y2, int row);
    void RefineGridColumn(double x1, double y1, double x2, double y2, int column);

protected:
    CVelmoraApp& app_;
};

} // namespace velmora
