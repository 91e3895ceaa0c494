#pragma once
// The map-parameter panel as a toolkit-free object: its fields, flows and
// messages. The Qt form shows the fields and calls the hooks.
#include "app/AppEvents.h"
#include "app/LongJob.h"
#include "app/PanelValues.h"
#include "fitting/TransformCoefficients.h"
#include "mapsheet/MapParams.h"

#include <string>

namespace velmora {

class CVelmoraApp;
struct CornerPositions;
struct CornerInputs;
struct CornerExtraction;
struct GridLineEnds;

class CDlgMapPara {
public:
    // Runs the dialog initialisation: the settings' scale, grid spacing and datum.
    explicit CDlgMapPara(CVelmoraApp& app);

    // What the form shows: the sheet's description (its datum always set)
    // and how the corners are typed.
    SheetDescription sheet = PanelStartingSheet();
    CornerUnits cornerUnits = CornerUnits::Plane;
    std::string newNumber;            // normalised new sheet number
    int scaleCode = -1;
    double northLatitude = 0.0;       // radians
    double westLongitude = 0.0;       // radians
    int rectangleWidth = 5000, rectangleHeight = 4000;
    MapParams params;
    TransformCoefficients coefficients;

    // Control states the form mirrors.
    std::string frameCaption = "单位：高斯投影(米)";  // the corner units' caption
    bool meridianEnabled = false;       // the meridian's button and field
    bool sheetInputEnabled = true;      // the sheet number's field and button
    bool rectangleButtonVisible = false;  // "矩形"

    Datum SheetDatum() const { return sheet.datum.value_or(Datum::Xian1980); }
    PanelValues Values() const { return {sheet, cornerUnits}; }
    // The form hands over what it holds before each of its events; the panel
    // remembers what it held before, which the scale and frame events compare.
    void TakeFormValues(const PanelValues& values);
    // The form shows the values: announced on the app's channel.
    void ShowValues();
    CVelmoraApp& App() { return app_; }

    // Dialog initialisation of the form.
    void OnInitDialog();
    void ResetPanel();
    void ApplyDefaults();
    // The resolution the opened scan's file records (0 for none): the field
    // shows it until the user types another.
    void SetScanDpi(float dpi);
    bool ScanDpiIsTheFiles() const;
    // What the corner extraction starts from where the file records none.
    static constexpr float kStandInDpi = 300.0f;

    // Events of the form.
    void OnStandardSheetClicked();    // "标准图幅": the standard-sheet rule
    bool OnSheetNumberChanged();      // the sheet number left; true when a number parsed
    void OnScaleChanged();            // the scale left
    void OnDatumChanged();            // another datum chosen
    void OnGraticuleClicked();        // corners in longitude/latitude
    void OnPlaneClicked();            // corners in Gauss-Krüger metres
    void OnCentralMeridianClicked();  // "5.中央经线(度分秒)"
    bool OnRectangleClicked();        // "矩形" and its dialog; true when confirmed
    void OnShowSheetNumberArea();     // "1.输入图幅号"
    void OnShowScaleArea();           // "3.比例尺"

    // Flows shared by the events.
    void ComputeSheetCorners();
    void ScaleFromCode();
    bool ProjectCorners();

    // Checks the actions run first.
    bool ValidateMapParams();
    bool ValidateCorners();

    // Panel actions (its four buttons) and the row/column
    // re-fit; defined with the extraction in DlgMapParaActions.cpp.
    void ExtractCorners();
    void ExtractGrid();
    void ProjectInitialGrid();
    void StartRectify();
    void RefineGridRow(double x1, double y1, double x2, double y2, int row);
    void RefineGridColumn(double x1, double y1, double x2, double y2, int column);
    // The same, prepared to run elsewhere (see LongJob): nothing when a check
    // stopped it (its message shown).
    std::optional<LongJob> PrepareExtractCorners();
    std::optional<LongJob> PrepareExtractGrid();
    std::optional<LongJob> PrepareProjectInitialGrid();
    std::optional<LongJob> PrepareRectify();
    std::optional<LongJob> PrepareRefineLine(bool row, const GridLineEnds& ends);


protected:
    CVelmoraApp& app_;

private:
    void ScaleChanged(double before);
    void SwitchToPlane(const PanelValues& before);
    void ApplyGridSpacingRule();
    void ShowCornersInTable(bool plane);
    void ApplyCorners(const CornerInputs& in, const CornerExtraction& found, float shownDpi);

    PanelValues beforeForm_;  // what the panel held when the form last handed over
    float fileDpi_ = 0.0f;    // the opened scan's own resolution
    bool dpiFromFile_ = false;
};

// Content of the sheet-name example window "图名示例".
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
