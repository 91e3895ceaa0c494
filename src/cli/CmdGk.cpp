// velmora-cli gk: the Gauss-Krüger projection of the map-sheet code.
#include "base/Format.h"
#include "cli/Command.h"
#include "mapsheet/GaussProjection.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

constexpr const char* kUsage =
    "gk forward|inverse --datum 0|1 --cm DMS A B   (forward: LAT LON in degrees -> northing easting; "
    "inverse: NORTHING EASTING -> lat lon)";
constexpr double kDegToRad = 0.017453292519943295;

int UsageError(const std::string& what) {
    std::fprintf(stderr, "velmora-cli gk: %s\nusage: velmora-cli %s\n", what.c_str(), kUsage);
    return 1;
}

int RunGk(const std::vector<std::string>& args) {
    if (args.empty() || (args[0] != "forward" && args[0] != "inverse")) return UsageError("forward or inverse?");
    const bool forward = args[0] == "forward";
    std::optional<double> datum = 1.0, meridian;
    std::vector<double> values;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--datum" || a == "--cm") {
            if (i + 1 >= args.size()) return UsageError(a + " needs a value");
            const auto v = ParseNumber(args[++i]);
            if (!v) return UsageError("not a number: " + args[i]);
            (a == "--datum" ? datum : meridian) = v;
        } else if (const auto v = ParseNumber(a)) {
            values.push_back(*v);
        } else {
            return UsageError("unexpected argument " + a);
        }
    }
    if (!meridian) return UsageError("missing --cm");
    if (*datum != 0 && *datum != 1) return UsageError("--datum is 0 or 1");
    if (values.size() != 2) return UsageError("two coordinates expected");

    const CGaussProjection gk(static_cast<int>(*datum));
    const double L0 = DmsToRadians(*meridian);
    if (forward) {
        double x = 0, y = 0;
        gk.Forward(values[0] * kDegToRad, values[1] * kDegToRad, L0, 0, 500000, x, y);
        std::fputs(Format("%.4f %.4f\n", x, y).c_str(), stdout);
    } else {
        double B = 0, L = 0;
        gk.Inverse(values[0], values[1], L0, 0, 500000, B, L);
        std::fputs(Format("%.10f %.10f\n", B / kDegToRad, L / kDegToRad).c_str(), stdout);
    }
    return 0;
}

const CommandRegistrar reg("gk", kUsage, &RunGk);

} // namespace
} // namespace velmora::cli
