// POINTS.json: parsed, and what parsed written back and parsed again.
#include "workflow/PointsJson.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    velmora::ControlPointSet points;
    std::string error;
    if (!velmora::ParsePointsJson(text, points, error)) return 0;
    velmora::ControlPointSet again;
    // A set it wrote itself the parser must take back.
    if (!velmora::ParsePointsJson(velmora::PointsToJson(points), again, error)) std::abort();
    return 0;
}
