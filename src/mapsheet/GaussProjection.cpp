/*
 * Converts between geodetic latitude and longitude and Gauss-Krüger northing and easting on one
 * ellipsoid, and between radians, degrees and the packed d.mmss form. SetEllipsoid, called by both
 * constructors, derives every coefficient that Forward, Inverse and MeridianArc read, so a later
 * SetEllipsoid changes all of their results. Inverse undoes MeridianArc by fixed-point iteration
 * and then applies the inverse series.
 */
#include "mapsheet/GaussProjection.h"

#include <cmath>

namespace velmora {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kInvPi = 0.3183098861837907;

} // namespace

void CGaussProjection::SetEllipsoid(double a, double inverseFlattening) {
    a_ = a;
    f_ = 1.0 / inverseFlattening;
    e2_ = f_ * (2.0 - f_);
    const double e4 = e2_ * e2_, e6 = e2_ * e4, e8 = e4 * e4;
    const double k = a_ * (1.0 - e2_);
    // The four arc coefficients form the truncated series in e^2 that MeridianArc evaluates and
    // that Inverse reuses through A_ and its lambda.
    A_ = k * (1.0 + 0.75 * e2_ + 0.703125 * e4 + 0.68359375 * e6 + 0.67291259765625 * e8);
    B_ = k * (0.75 * e2_ + 0.9375 * e4 + 1.025390625 * e6 + 1.07666015625 * e8);
    C_ = k * (0.234375 * e4 + 0.41015625 * e6 + 0.538330078125 * e8);
    D_ = k * (0.068359375 * e6 + 0.15380859375 * e8);
    // c_ is the polar radius of curvature a/(1 - f) and ep2_ the second eccentricity squared,
    // e^2/(1 - e^2); Forward and Inverse form N = c/sqrt(1 + ep2 cos^2 B) from them.
    c_ = a_ / (1.0 - f_);
    ep2_ = 1.0 / (1.0 - e2_) - 1.0;
}

double CGaussProjection::MeridianArc(double phi) const {
    return A_ * phi - B_ * 0.5 * std::sin(2 * phi) + C_ * 0.25 * std::sin(4 * phi) - D_ / 6.0 * std::sin(6 * phi);
}

void CGaussProjection::Forward(double B, double L, double L0, double falseNorthing, double falseEasting, double& x,
                               double& y) const {
    const double l = L - L0;
    const double cosB = std::cos(B);
    const double t = std::tan(B), t2 = t * t;
    const double n2 = ep2_ * cosB * cosB;
    const double N = c_ / std::sqrt(1.0 + n2);
    const double cl2 = cosB * cosB * l * l;  // (l cos B)^2

    // On the central meridian l is zero, so cl2 vanishes: x is just MeridianArc(B) plus the false
    // northing, and y is the false easting.
    x = MeridianArc(B) + t * N * cl2 * (0.5 + cl2 * (5.0 - t2 + 9.0 * n2 + 4.0 * n2 * n2) / 24.0) +
        t * N * cl2 * cl2 * cl2 * (61.0 - 58.0 * t2 + t2 * t2) / 720.0;
    y = N * cosB * l *
        (1.0 + cl2 * ((1.0 - t2 + n2) / 6.0 + cl2 * (5.0 - 18.0 * t2 + t2 * t2 + 14.0 * n2 - 58.0 * n2 * t2) / 120.0));
    x += falseNorthing;
    y += falseEasting;
}

void CGaussProjection::Inverse(double x, double y, double L0, double falseNorthing, double falseEasting, double& B,
                               double& L) const {
    // S is MeridianArc minus its linear term, so MeridianArc(phi) = A_ phi + S(phi); repeating bf
    // = b0 - S(bf)/A_ finds the footpoint latitude whose arc equals the northing.
    auto S = [this](double phi) {
        return -B_ * 0.5 * std::sin(2 * phi) + C_ * 0.25 * std::sin(4 * phi) - D_ / 6.0 * std::sin(6 * phi);
    };
    const double b0 = (x - falseNorthing) / A_;
    double bf = b0 - S(b0) / A_;
    double previous = b0;
    // Converges in a handful of steps; the cap only guards against odd input.
    for (int i = 0; i < 100 && std::fabs(bf - previous) > 1e-12; ++i) {
        previous = bf;
        bf = b0 - S(bf) / A_;
    }
    const double cosBf = std::cos(bf);
    const double t = std::tan(bf), t2 = t * t;
    const double n2 = ep2_ * cosBf * cosBf;
    const double N = c_ / std::sqrt(1.0 + n2);
    // G is the easting, less its false offset, in units of N at the footpoint; B and L follow as
    // power series in G.
    const double G = (y - falseEasting) / N, G2 = G * G;

    B = bf - t * (1.0 + n2) * G2 * 0.5 *
                 (1.0 - G2 / 12.0 * (5.0 + 3.0 * t2 + n2 - 9.0 * n2 * t2) +
                  G2 * G2 / 360.0 * (61.0 + 90.0 * t2 + 45.0 * t2 * t2));
    L = L0 + G / cosBf *
                 (1.0 - G2 / 6.0 * (1.0 + 2.0 * t2 + n2) +
                  G2 * G2 / 120.0 * (5.0 + 28.0 * t2 + 24.0 * t2 * t2 + 6.0 * n2 + 8.0 * n2 * t2) -
                  G2 * G2 * G2 / 5040.0 * (61.0 + 662.0 * t2 + 1320.0 * t2 * t2 + 720.0 * t2 * t2 * t2));
}

double DmsToDegrees(double v) {
    const double s = v < 0 ? -1.0 : 1.0;
    // The guard reads 116.3 as 116°30', not 116°29'99.99...".
    const double w = std::fabs(v) + 1e-12;
    const double d = std::trunc(w);
    const double r = w - d;
    const double m = std::trunc(100.0 * r);
    // (r - 0.01 m) leaves the seconds in the third and fourth decimals, and 2.777... is
    // 10000/3600, which turns them into degrees. Example: 116.3015 gives d 116, m 30 and 15
    // seconds, so 116 + 0.5 + 0.0041667 = 116.5041667.
    return s * (d + (r - 0.01 * m) * 2.7777777777777777 + m * 0.016666666666666666);
}

double DmsToRadians(double v) { return DmsToDegrees(v) * kDegToRad; }

double RadiansToDms(double r) {
    const double b = r * 180.0 * kInvPi;
    // The 1e-10 nudges stop a value such as 116.99999999999, meant as 117, from truncating to 116.
    // Example: 116.5 degrees gives d 116, m 30 and no seconds, and packs as 116.30.
    const double d = std::trunc(b + 1e-10);
    const double q = b - d;
    const double m = std::trunc(60.0 * q + 1e-10);
    return d + m * 0.01 + (q - m * 0.016666666666666666) * 3600.0 * 0.0001;
}

} // namespace velmora
