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

} // namespace velmora
