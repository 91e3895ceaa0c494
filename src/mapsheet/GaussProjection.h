#pragma once
// Gauss-Krüger projection on the two datums' ellipsoids, with the classical
// truncated series (meridian arc to e^8, longitude terms to l^6), and the
// packed degrees-minutes-seconds (d.mmss) conversions.
namespace velmora {

struct Ellipsoid {
    double semiMajorAxis;
    double inverseFlattening;
};

inline constexpr Ellipsoid kKrasovsky{6378245.0, 298.3};     // datum 0, 1954 Beijing, and 2, 1942 Pulkovo
inline constexpr Ellipsoid kIag1975{6378140.0, 298.257};     // datum 1, 1980 Xi'an

// The ellipsoid of a datum index: 0 and 2 Krasovsky, anything else 1975 IAG.
inline constexpr Ellipsoid EllipsoidOfDatum(int datum) { return datum == 0 || datum == 2 ? kKrasovsky : kIag1975; }

class CGaussProjection {
public:
    CGaussProjection() { SetEllipsoid(kIag1975.semiMajorAxis, kIag1975.inverseFlattening); }
    explicit CGaussProjection(int datum) {
        const Ellipsoid e = EllipsoidOfDatum(datum);
        SetEllipsoid(e.semiMajorAxis, e.inverseFlattening);
    }

    void SetEllipsoid(double a, double inverseFlattening);

    // Geodetic (B, L) and central meridian L0 in radians to plane x (northing)
    // and y (easting), each with its false offset added.
    void Forward(double B, double L, double L0, double falseNorthing, double falseEasting, double& x,
                 double& y) const;
    // Plane (x northing, y easting) back to geodetic (B, L) in radians.
    void Inverse(double x, double y, double L0, double falseNorthing, double falseEasting, double& B,
                 double& L) const;

    // Meridian arc length from the equator to latitude phi.
    double MeridianArc(double phi) const;

private:
    double a_ = 0, f_ = 0, e2_ = 0, ep2_ = 0, c_ = 0;
    double A_ = 0, B_ = 0, C_ = 0, D_ = 0;  // arc series, times a(1 - e^2)
};

double DmsToRadians(double dms);
double DmsToDegrees(double dms);
double RadiansToDms(double radians);

} // namespace velmora
