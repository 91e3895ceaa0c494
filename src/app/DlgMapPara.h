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

protected:
    CVelmoraApp& app_;
};

} // namespace velmora
