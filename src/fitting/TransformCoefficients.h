#pragma once
// A fitted global transform: four terms (constant, dx, dy, dx*dy), each a
// pair of values for image x and image y.
namespace velmora {

struct CoefficientPair {
    double x = 0.0, y = 0.0;
};

struct TransformCoefficients {
    CoefficientPair term[4];
};

// Which terms a transform uses: the affine one leaves term 3 out.
enum class TransformKind { Affine, Bilinear };

// The image position the transform gives ground position (X, Y).
inline CoefficientPair Apply(const TransformCoefficients& t, TransformKind kind, double X, double Y) {
    CoefficientPair p{t.term[0].x + t.term[1].x * X + t.term[2].x * Y,
                      t.term[0].y + t.term[1].y * X + t.term[2].y * Y};
    if (kind == TransformKind::Bilinear) {
        p.x += t.term[3].x * X * Y;
        p.y += t.term[3].y * X * Y;
    }
    return p;
}

} // namespace velmora
