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
    "gk forward|inverse [--datum 0|1] --cm DMS A B   (forward: LAT LON in degrees -> northing easting; "
    "inverse: NORTHING EASTING -> lat lon)";
// Degrees to radians (pi/180): forward converts its input with it, and inverse converts its output
// back to degrees.
constexpr double kDegToRad = 0.017453292519943295;

// One set of values serves both subcommands: a and b are latitude and longitude for forward,
// northing and easting for inverse.
struct Options {
    int datum = 1;
    double meridian = 0;
    double a = 0, b = 0;
};

// Both directions use a false northing of 0 and a false easting of 500000. Inverse therefore
// expects an easting that already carries the 500000 m offset, and forward returns one with it.
int RunGk(bool forward, const Options& o) {
    const CGaussProjection gk(o.datum);
    // The --cm value is read as d.mmss, not decimal degrees, and turned into radians here.
    const double L0 = DmsToRadians(o.meridian);
    if (forward) {
        double x = 0, y = 0;
        gk.Forward(o.a * kDegToRad, o.b * kDegToRad, L0, 0, 500000, x, y);
        std::fputs(Format("%.4f %.4f\n", x, y).c_str(), stdout);
    } else {
        double B = 0, L = 0;
        // Inverse takes the metres as given. Only the latitude and longitude it returns are in
        // radians, and they are printed in degrees to ten decimals.
        gk.Inverse(o.a, o.b, L0, 0, 500000, B, L);
        std::fputs(Format("%.10f %.10f\n", B / kDegToRad, L / kDegToRad).c_str(), stdout);
    }
    return 0;
}

CommandRunner SetUp(CLI::App& command) {
    // Exactly one of forward or inverse must be given, so the runner below always sees a single
    // parsed subcommand.
    command.require_subcommand(1, 1);
    auto o = std::make_shared<Options>();
    CLI::App* forward = command.add_subcommand("forward", "latitude and longitude in degrees to northing and easting");
    CLI::App* inverse = command.add_subcommand("inverse", "northing and easting to latitude and longitude in degrees");
    SetUsage(*forward, "gk forward [--datum 0|1] --cm DMS LAT LON");
    SetUsage(*inverse, "gk inverse [--datum 0|1] --cm DMS NORTHING EASTING");
    for (CLI::App* sub : {forward, inverse}) {
        sub->add_option("--datum", o->datum, "0 = 1954 (Krasovsky), 1 = 1980 (default)")->check(WholeIn(0, 1));
        sub->add_option("--cm", o->meridian, "central meridian, d.mmss")->required()->check(NumberIn(-180, 180));
    }
    forward->add_option("LAT", o->a, "latitude in degrees")->required()->check(NumberIn(-90, 90));
    forward->add_option("LON", o->b, "longitude in degrees")->required()->check(NumberIn(-180, 180));
    inverse->add_option("NORTHING", o->a, "northing in metres")->required()->check(NumberIn(-1e8, 1e8));
    inverse->add_option("EASTING", o->b, "easting in metres, with the 500000 m false easting")
        ->required()
        ->check(NumberIn(-1e8, 1e8));
    // The direction is chosen after parsing: forward->parsed() is true only when forward was
    // given, and otherwise inverse was.
    return [o, forward] { return RunGk(forward->parsed(), *o); };
}

const CommandRegistrar reg("gk", kUsage, "The Gauss-Krüger projection of the map-sheet code, either way.", &SetUp);

} // namespace
} // namespace velmora::cli
