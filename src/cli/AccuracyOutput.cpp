/*
 * Prints an assessment's accuracy text to stdout, or the fixed notice when HasAccuracyFigures says
 * there are none, after clearing any progress line.
 */
#include "cli/AccuracyOutput.h"

#include "cli/Console.h"

#include "workflow/AccuracyText.h"
#include "workflow/AccuracyJson.h"

#include <cstdio>

namespace velmora::cli {

void PrintAccuracy(const Assessment& a, double scale) {
    Console::ClearProgress();
    if (HasAccuracyFigures(a, scale))
        std::fputs(AccuracyText(a.points, a.figures).c_str(), stdout);
    else
        std::printf("accuracy: %s\n", kNoAccuracyFigures);
    std::fflush(stdout);
}

} // namespace velmora::cli
