#pragma once
// The map-parameter panel as a toolkit-free object: its fields, flows and
// messages. The Qt form shows the fields and calls the hooks.
#include "app/AppEvents.h"
#include "fitting/TransformCoefficients.h"
#include "mapsheet/MapParams.h"

#include <memory>
#include <string>

namespace velmora {

class CVelmoraApp;
struct CornerPositions;

class CDlgMapPara {
public:
    // Runs the dialog initialisation: the settings' scale, grid spacing and datum.
    explicit CDlgMapPara(CVelmoraApp& app);

    // Fields moved to and from the controls by ReadControls / ShowValues.
    bool standardSheet = true;        // 1027
    std::string sheetText;            // 1006, as typed (UTF-8)
    std::string newNumber;            // normalised new sheet number
    int scaleCode = -1;
    double northLatitude = 0.0;       // radians
    double westLongitude = 0.0;       // radians
    int datum = 1;                    // 1032: 0 1954 Beijing, 1 1980 Xi'an
    int frameKind = 1;                // 1011/1012: 0 graticule, 1 plane
    double scaleDenominator = 10000.0;  // 1024
    int gridSpacing = 1000;           // 1030, metres
    double centralMeridian = 111.0;   // 1013, d.mmss
    float scanDpi = 0.0f;             // 1010
    int rectangleWidth = 5000, rectangleHeight = 4000;
    MapParams params;
    TransformCoefficients coefficients;

    // Control states the form mirrors.
    std::string frameCaption = "单位：高斯投影(米)";  // group 1021
    bool meridianEnabled = false;       // 1050 and 1013
    bool sheetInputEnabled = true;      // 1006 and 1053
    bool rectangleButtonVisible = false;  // 1049

    // Controls -> members (the form hands over what it holds) and members ->
    // controls (the form shows the values): both through the app's channel.
    void ReadControls();
    void ShowValues();
    CVelmoraApp& App() { return app_; }

    // Dialog initialisation of the form.
    void OnInitDialog();
    void ResetPanel();
    void ApplyDefaults();
    void SetScanDpi(float dpi);
    double GetScale() const { return scaleDenominator; }
    float GetScanDpi() const { return scanDpi; }

    // Events of the form.
    void OnStandardSheetClicked();    // 1027: the standard-sheet rule
    bool OnSheetNumberChanged();      // 1006 lost the focus; true when a number parsed
    void OnScaleChanged();            // 1024 lost the focus
    void OnFieldChanged() { ReadControls(); }  // 1030, 1010, 1013 lost the focus
    void OnDatumChanged();            // 1032 selection changed
    void OnGraticuleClicked();        // 1011
    void OnPlaneClicked();            // 1012
    void OnCentralMeridianClicked();  // 1050
    bool OnRectangleClicked();        // 1049 (dialog 153); true when confirmed
    void OnShowSheetNumberArea();     // 1053
    void OnShowScaleArea();           // 1054

    // Flows shared by the events.
    void ComputeSheetCorners();
    void ScaleFromCode();
    bool ProjectCorners();

    // Checks the actions run first.
    bool ValidateMapParams();
    bool ValidateCorners();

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

private:
    void ApplyGridSpacingRule();
    void ShowCornersInTable(bool plane);
};

// The form's controls as plain values, for use without a window (tests and
// the command-line tool): Attach subscribes them to the panel's channel.
struct CMapParaControls : AppObserver {
    bool standardSheet = true;
    std::string sheetText;
    int datum = 1;
    int frameKind = 1;
    double scaleDenominator = 0.0;
    int gridSpacing = 0;
    double centralMeridian = 0.0;
    float scanDpi = 0.0f;

    CMapParaControls() = default;
    CMapParaControls(const CMapParaControls&) = delete;
    CMapParaControls& operator=(const CMapParaControls&) = delete;
    ~CMapParaControls() override;
    void Attach(CDlgMapPara& panel);
    void panelValuesChanged() override;
    void panelValuesNeeded() override;

private:
    CDlgMapPara* panel_ = nullptr;
    AppEvents* events_ = nullptr;
    std::weak_ptr<const int> eventsLifetime_;
};

inline constexpr int kRectangleDialogId = 153;  // "矩形分幅坐标快速输入"

// Content of the sheet-name example window (dialog 151 "图名示例").
struct SheetNameExample {
    const char* scale;
    const char* oldNumber;  // "旧图号"
    const char* newNumber;  // "新图号"
};
inline constexpr SheetNameExample kSheetNameExamples[] = {
    {"1:100万", "H-60", "H60"},
    {"1:50万", "H-60-D", "H60B002002"},
    {"1:25万", "H-60-[16]", "H60C004004"},
    {"1:20万", "H-60-(36)", "H60I006006"},
    {"1:10万", "H-60-144", "H60D012012"},
    {"1:5万", "H-60-144-D", "H60E024024"},
    {"1:2.5万", "H-60-144-D-4", "H60F048048"},
    {"1:1万", "H-60-144-64", "H60G096096"},
    {"1:5千", "H-60-144-64-D", "H60H192192"},
};
inline constexpr const char* kSheetNameNote = "注：由于旧图号不能唯一确定比例尺，请检查自动计算的比例尺是否正确。";

} // namespace velmora
