#pragma once
// The rectification report command (32786): the report's inputs as the
// window holds them; the text and the writer are the workflow's.
#include "workflow/Report.h"

#include <string>

namespace velmora {

class CVelmoraApp;

// The inputs as the application holds them now: the document's points, the
// panel's resolution, scale, datum and coefficients, the system's method, and
// the residuals the last assessment left on the document (the table's columns) with their σ.
ReportInputs CollectReportInputs(CVelmoraApp& app, const ReportTime& time);
// For a run without a window (velmora-cli rectify --report): lists the points
// in the table, computes the residuals for the system's rectification method
// as "计算误差" does, and writes the report of the current state.
bool WriteRunReport(const std::string& path, CVelmoraApp& app, const ReportTime& time);

} // namespace velmora
