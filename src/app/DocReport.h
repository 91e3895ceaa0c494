#pragma once
// The rectification report (command 32786): corners, image parameters, the
// method with its fitted expressions, the mean square errors, every valid
// grid point and every free point, and a UTC time stamp. GBK, CR LF.
#include "app/SystemParameters.h"
#include "fitting/LeastSquares.h"
#include "fitting/TransformCoefficients.h"

#include <map>
#include <string>

namespace velmora {

class CVelmoraApp;
class ControlPointSet;

struct ReportTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The system clock now, in Coordinated Universal Time.
ReportTime CurrentUtcTime();

struct ReportInputs {
    const ControlPointSet* points = nullptr;
    float scanDpi = 0.0f;
    double scaleDenominator = 0.0;
    int datum = 1;
    RectificationMethod rectificationMethod = RectificationMethod::Grid;
    TransformCoefficients coefficients;
    double sigmaX = 0.0, sigmaY = 0.0;
    // ΔX, ΔY in scan pixels (fitted minus measured) by point number; 0 for a point without one.
    std::map<int, Point2d> residuals;
    ReportTime time;
};

// Whether there is anything to report: valid grid points or free points, and a lattice.
bool HasReportContent(const ControlPointSet& points);
// The report as it goes into the file: GBK bytes, CR LF line ends.
std::string FormatReport(const ReportInputs& inputs);
// The inputs as the application holds them now: the document's points, the
// panel's resolution, scale, datum and coefficients, the system's method, and
// the residuals the last assessment left on the document (the table's columns) with their σ.
ReportInputs CollectReportInputs(CVelmoraApp& app, const ReportTime& time);
// Writes the report atomically; false when the file cannot be written.
bool WriteReport(const std::string& path, const ReportInputs& inputs);
// For a run without a window (velmora-cli rectify --report): lists the points
// in the table, computes the residuals for the system's rectification method
// as "计算误差" does, and writes the report of the current state.
bool WriteRunReport(const std::string& path, CVelmoraApp& app, const ReportTime& time);

} // namespace velmora
