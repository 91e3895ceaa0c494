#pragma once
// The rectification report: corners, image parameters, the method with its
// fitted expressions, the mean square errors, every valid grid point and
// every free point, and a UTC time stamp. GBK, CR LF.
#include "fitting/LeastSquares.h"
#include "fitting/TransformCoefficients.h"
#include "workflow/Assessment.h"
#include "workflow/SheetDescription.h"
#include "workflow/RectificationMethod.h"

#include <map>
#include <string>

namespace velmora {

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

// Writes the report atomically; false when the file cannot be written.
bool WriteReport(const std::string& path, const ReportInputs& inputs);

// Whether there is anything to report: valid grid points or free points, and a lattice.
bool HasReportContent(const ControlPointSet& points);
// The report as it goes into the file: GBK bytes, CR LF line ends.
std::string FormatReport(const ReportInputs& inputs);
// The report of a rectification run: the sheet's resolution, scale and
// datum, and the residuals and σ of its assessment.
ReportInputs ReportOfRun(const ControlPointSet& points, const SheetDescription& sheet, RectificationMethod method,
                         const TransformCoefficients& coefficients, const Assessment& assessment,
                         const ReportTime& time);

} // namespace velmora
