// The sheet number read as the panel reads it, the corners projected with the
// datum and central meridian, then the map parameters checked.
#include "workflow/Describe.h"

#include "mapsheet/GaussProjection.h"
#include "mapsheet/MapChecks.h"
#include "mapsheet/SheetNumber.h"

namespace velmora {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kPerArcMinute = 9.259259259259259e-05;  // 1/10800

} // namespace

// Picks a grid spacing from the scale band. For example, 1:50000 gives 1000, exactly 1:1000 gives
// 100, and 1:100000 or smaller scales give 10000. Any denominator below 1000, and any non-positive
// one, keeps `current`.
int GridSpacingForScale(double scaleDenominator, int current) {
    if (scaleDenominator > 1000 && scaleDenominator < 100000) return 1000;
    if (scaleDenominator == 1000) return 100;
    if (scaleDenominator >= 100000) return 10000;
    return current;
}

DescribedSheet Describe(const SheetDescription& in) {
    DescribedSheet out;
    out.sheet = in;
    SheetInfo info;
    // The hint only guides how the sheet number is read; kDefaultScaleHint is used when the
    // description has no positive scale.
    const double hint = in.scaleDenominator > 0 ? in.scaleDenominator : kDefaultScaleHint;
    if (!ParseSheetNumber(in.sheetNumber, hint, info, &out.diagnostics) || !ScaleCode(info.scaleCode)) {
        // The parser's own messages are kept. A general rejection is added only if the parser said
        // nothing, so a rejected number always carries at least one diagnostic.
        if (out.diagnostics.empty())
            out.diagnostics.Add(DiagnosticCode::SheetNumberRejected, Severity::Error, kSheetGeneralMessage);
        return out;
    }
    const ScaleCodeInfo& code = *ScaleCode(info.scaleCode);
    out.newNumber = info.newNumber;
    out.scaleCode = info.scaleCode;
    SheetDescription& s = out.sheet;
    const int seriesDatum = DatumIndexOf(info.numberForm.value_or(NumberForm::New));
    // Fields the description leaves empty (no datum, or a non-positive scale, spacing or meridian)
    // are filled from the sheet number; values that were given are kept.
    if (!s.datum) s.datum = static_cast<Datum>(seriesDatum);
    if (!(s.scaleDenominator > 0)) s.scaleDenominator = code.scaleDenominator;
    if (s.gridSpacing <= 0) s.gridSpacing = GridSpacingForScale(s.scaleDenominator, 1000);
    if (!(s.centralMeridian > 0)) s.centralMeridian = info.centralMeridian;

    // The range check reads the input's meridian, so a meridian filled in from the sheet number is
    // not checked here.
    if (in.centralMeridian > 0 && !(in.centralMeridian >= 72 && in.centralMeridian <= 138)) {
        out.diagnostics.Add(DiagnosticCode::ParametersRejected, Severity::Error, "中央经线已经超出国界!");
        return out;
    }
    // Sheet extent in radians is minutes times π/10800; a sheet 15 minutes high gives h ≈ 0.00436.
    const double h = code.heightMinutes * kPi * kPerArcMinute;
    const double w = code.widthMinutes * kPi * kPerArcMinute;
    const double north = info.northLatitude, south = north - h;
    const double west = info.westLongitude, east = west + w;
    const double lat[4] = {north, north, south, south};
    const double lon[4] = {west, east, east, west};
    // A datum or meridian of the user's own projects the corners again from
    // their d.mmss longitudes and latitudes, as the panel's plane switch does.
    const bool reprojected = in.centralMeridian > 0 || static_cast<int>(*s.datum) != seriesDatum;
    const CGaussProjection gk(static_cast<int>(*s.datum));
    const double L0 = DmsToRadians(s.centralMeridian);
    for (int i = 0; i < 4; ++i) {
        out.cornerLatitude[i] = RadiansToDms(lat[i]);
        out.cornerLongitude[i] = RadiansToDms(lon[i]);
        // Reprojection reads the corners back from their d.mmss form, so they carry that form's
        // rounding.
        const double B = reprojected ? DmsToRadians(out.cornerLatitude[i]) : lat[i];
        const double L = reprojected ? DmsToRadians(out.cornerLongitude[i]) : lon[i];
        double x = 0, y = 0;
        gk.Forward(B, L, L0, 0, 500000, x, y);
        // The projection's x and y are stored swapped into the ground pair.
        out.cornerGround[i] = {y, x};
    }

    MapParamInputs checks;
    checks.scanDpi = s.scanDpi;
    checks.scaleDenominator = s.scaleDenominator;
    checks.datum = static_cast<int>(*s.datum);
    checks.gridSpacing = s.gridSpacing;
    checks.centralMeridian = s.centralMeridian;
    // ok reflects only the parameter check; the early returns above leave it false.
    out.ok = ValidateMapParams(checks, out.params, &out.diagnostics);
    return out;
}

} // namespace velmora
