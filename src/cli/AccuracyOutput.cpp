#include "cli/AccuracyOutput.h"

#include "cli/ConsoleUserInterface.h"

#include "app/RectificationAccuracy.h"
#include "workflow/AccuracyJson.h"

#include <cstdio>

namespace velmora::cli {

void PrintAccuracy(const Assessment& a, double scale) {
    ConsoleUserInterface::ClearProgress();
    if (HasAccuracyFigures(a, scale))
        std::fputs(AccuracyText(a.points, a.figures).c_str(), stdout);
    else
        std::printf("accuracy: %s\n", kNoAccuracyFigures);
    std::fflush(stdout);
}

} // namespace velmora::cli
