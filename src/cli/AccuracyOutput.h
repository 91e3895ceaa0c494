#pragma once
// The accuracy figures of a rectification on the terminal.
#include "workflow/Assessment.h"

namespace velmora::cli {

// Prints the figures of an assessment to stdout; figures that cannot be
// computed (too few points, no scale) are said instead.
void PrintAccuracy(const Assessment& assessment, double scaleDenominator);

} // namespace velmora::cli
