// EPSG codes of the Chinese Gauss-Krüger systems, and their WKT from PROJ.
#include "mapsheet/Crs.h"

#include "base/Format.h"
#include "mapsheet/GaussProjection.h"

#include <proj.h>
#include <proj_experimental.h>

#include <cmath>
#include <memory>

namespace velmora {
namespace {

// First code (central meridian 75E) of each "CM" family; the codes run in
// steps of one zone up to 135E.
constexpr int kFirstMeridian = 75, kLastMeridian = 135;
// Each family's code for the first meridian. The code for meridian cm is the value plus the number
// of zone steps from 75E.
constexpr int kBeijingSix = 21453, kBeijingThree = 2422;
constexpr int kXianSix = 2338, kXianThree = 2370;
constexpr int kBeijingGeographic = 4214, kXianGeographic = 4610, kPulkovoGeographic = 4284;
// Pulkovo 1942 "CM" codes: six-degree zones from 21E on (those of 9E and 15E
// are deprecated), three-degree zones from 21E in two runs (no code at 75E's
// place in the first).
constexpr int kPulkovoSixFirst = 21, kPulkovoSix = 2494, kPulkovoLast = 189;
// Example: a three-degree zone at 60E gives 2582 + (60-21)/3 = 2582 + 13. At 75E and above, the
// codes restart at kPulkovoThreeSecond.
constexpr int kPulkovoThree = 2582, kPulkovoThreeSecondFirst = 75, kPulkovoThreeSecond = 2601, kPulkovoThreeLast = 192;

// Datum 0 and 2 are named as shown. Any other value is named Xian 1980, matching how ChooseMapCrs
// normalises it.
const char* DatumName(int datum) { return datum == 0 ? "Beijing 1954" : datum == 2 ? "Pulkovo 1942" : "Xian 1980"; }

// Returns 0 when the meridian is off the zone grid or out of range. Example: six-degree 117E gives
// 2494 + (117-21)/6 = 2494 + 16.
int PulkovoEpsg(int cm, int zoneWidth) {
    if (zoneWidth == 6) {
        if (cm < kPulkovoSixFirst || cm > kPulkovoLast || (cm - kPulkovoSixFirst) % 6 != 0) return 0;
        return kPulkovoSix + (cm - kPulkovoSixFirst) / 6;
    }
    if (cm < kPulkovoSixFirst || cm > kPulkovoThreeLast || cm % 3 != 0) return 0;
    if (cm < kPulkovoThreeSecondFirst) return kPulkovoThree + (cm - kPulkovoSixFirst) / 3;
    return kPulkovoThreeSecond + (cm - kPulkovoThreeSecondFirst) / 3;
}

// Lets unique_ptr release PROJ objects on every return path.
struct ContextDeleter {
    void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
};
struct PjDeleter {
    void operator()(PJ* p) const { proj_destroy(p); }
};
using Context = std::unique_ptr<PJ_CONTEXT, ContextDeleter>;
using Pj = std::unique_ptr<PJ, PjDeleter>;

// PROJ's message is appended only when the context holds an error code.
std::string LastError(PJ_CONTEXT* ctx, const char* what) {
    const int code = proj_context_errno(ctx);
    return std::string(what) + (code ? std::string(": ") + proj_context_errno_string(ctx, code) : "");
}

} // namespace

// Scales of 1:25000 and smaller get six-degree zones. For example, 1:10000 gets three-degree
// zones.
int ZoneWidthForScale(double scaleDenominator) { return scaleDenominator >= 25000 ? 6 : 3; }

// Example: Xian three-degree at 117E gives step (117-75)/3 = 14, so the code is kXianThree + 14. A
// six-degree 120E is rejected because (120-75) % 6 = 3.
int GaussKrugerEpsg(int datum, int cm, int zoneWidth) {
    if (zoneWidth != 3 && zoneWidth != 6) return 0;
    if (datum == 2) return PulkovoEpsg(cm, zoneWidth);
    if (cm < kFirstMeridian || cm > kLastMeridian || (cm - kFirstMeridian) % zoneWidth != 0) return 0;
    const int step = (cm - kFirstMeridian) / zoneWidth;
    if (datum == 0) return (zoneWidth == 6 ? kBeijingSix : kBeijingThree) + step;
    return (zoneWidth == 6 ? kXianSix : kXianThree) + step;
}

MapCrs ChooseMapCrs(int datum, double centralMeridianDms, double scaleDenominator) {
    MapCrs crs;
    crs.datum = datum == 0 || datum == 2 ? datum : 1;
    crs.geographicEpsg = crs.datum == 0 ? kBeijingGeographic : crs.datum == 2 ? kPulkovoGeographic : kXianGeographic;
    // d.mmss decoding leaves a guard of 1e-12 in the last places.
    crs.centralMeridian = std::round(DmsToDegrees(centralMeridianDms) * 1e9) / 1e9;
    crs.zoneWidth = ZoneWidthForScale(scaleDenominator);
    const double whole = std::round(crs.centralMeridian);
    // Only whole-degree meridians can carry an EPSG code. Fractional ones fall through to the
    // custom-named system.
    if (std::fabs(crs.centralMeridian - whole) < 1e-9) {
        const int cm = static_cast<int>(whole);
        crs.epsg = GaussKrugerEpsg(crs.datum, cm, crs.zoneWidth);
        // A six-degree scale whose meridian lies only on the three-degree grid, such as 120E, is
        // switched to the three-degree system rather than left without a code.
        if (!crs.epsg && crs.zoneWidth == 6 && GaussKrugerEpsg(crs.datum, cm, 3)) {
            crs.zoneWidth = 3;
            crs.epsg = GaussKrugerEpsg(crs.datum, cm, 3);
        }
    }
    if (crs.epsg) {
        // Meridians past 180E are named west, as the EPSG names them.
        const int cm = static_cast<int>(whole);
        // For example, Pulkovo's 189E is named CM 171W.
        crs.name = Format("%s / %sGauss-Kruger CM %d%c", DatumName(crs.datum), crs.zoneWidth == 3 ? "3-degree " : "",
                          cm > 180 ? 360 - cm : cm, cm > 180 ? 'W' : 'E');
    }
    else
        crs.name = Format("%s / Gauss-Kruger CM %.6gE", DatumName(crs.datum), crs.centralMeridian);
    return crs;
}

// Each call creates its own context and frees it on return. Logging is off, so failures reach the
// caller only through `error`.
std::string MapCrsWkt(const MapCrs& crs, WktFlavour flavour, std::string& error) {
    Context ctx(proj_context_create());
    if (!ctx) {
        error = "PROJ context";
        return {};
    }
    proj_log_level(ctx.get(), PJ_LOG_NONE);
    Pj pj;
    if (crs.epsg) {
        pj.reset(proj_create_from_database(ctx.get(), "EPSG", std::to_string(crs.epsg).c_str(), PJ_CATEGORY_CRS, 0,
                                           nullptr));
    } else {
        Pj geographic(proj_create_from_database(ctx.get(), "EPSG", std::to_string(crs.geographicEpsg).c_str(),
                                                PJ_CATEGORY_CRS, 0, nullptr));
        // Without a code, a transverse Mercator is built on the datum's geographic system. It has
        // latitude of origin 0, scale 1, false easting 500000 and false northing 0.
        Pj conversion(proj_create_conversion_transverse_mercator(ctx.get(), 0.0, crs.centralMeridian, 1.0, 500000.0,
                                                                 0.0, "Degree", 0.0174532925199433, "metre", 1.0));
        Pj cs(proj_create_cartesian_2D_cs(ctx.get(), PJ_CART2D_EASTING_NORTHING, "metre", 1.0));
        // If any part failed, pj stays null and the error branch below reports it.
        if (geographic && conversion && cs)
            pj.reset(proj_create_projected_crs(ctx.get(), crs.name.c_str(), geographic.get(), conversion.get(),
                                               cs.get()));
    }
    if (!pj) {
        error = LastError(ctx.get(), "PROJ cannot build the coordinate system");
        return {};
    }
    const char* wkt = proj_as_wkt(ctx.get(), pj.get(), flavour == WktFlavour::Esri ? PJ_WKT1_ESRI : PJ_WKT2_2019,
                                  nullptr);
    if (!wkt) {
        error = LastError(ctx.get(), "PROJ cannot write the coordinate system");
        return {};
    }
    // The text belongs to pj. It is copied into the returned string before pj and the context are
    // destroyed.
    return wkt;
}

} // namespace velmora
