#pragma once
// Inside the generator: the sheet as vector strokes on paper (millimetres,
// v pointing down), the paper-to-scan mapping and the band renderer.
#include "synth/SynthSheet.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace velmora::synth {

struct P2 {
    double x = 0, y = 0;
};
inline P2 operator+(P2 a, P2 b) { return {a.x + b.x, a.y + b.y}; }
inline P2 operator-(P2 a, P2 b) { return {a.x - b.x, a.y - b.y}; }
inline P2 operator*(P2 a, double s) { return {a.x * s, a.y * s}; }
inline double Dot(P2 a, P2 b) { return a.x * b.x + a.y * b.y; }
inline double Norm(P2 a) { return std::sqrt(Dot(a, a)); }

// Deterministic random numbers (splitmix64), the same on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
    int Int(int lo, int hi) { return lo + static_cast<int>(Uniform() * (hi - lo + 1)) % (hi - lo + 1); }

private:
    uint64_t state_;
};

// Ink layers, composed multiplicatively in this order onto the paper.
enum Layer : uint8_t { kGreenTint, kWaterTint, kBuiltTint, kRoadFill, kBrown, kBlue, kBlack, kLayerCount };

enum Cap : uint8_t {
    kRound = 0,      // capsule: round ends and joins
    kButtStart = 1,  // flat start
    kButtEnd = 2,    // flat end
    kOpenStart = 4,  // flat, continued by the previous piece
    kOpenEnd = 8,
};

// One straight piece of ink on paper.
struct PaperSeg {
    P2 a, b;
    float width;  // mm
    uint8_t layer;
    uint8_t caps;
};

// A smooth tint area: where the sum of bumps exceeds 1.
struct Bump {
    P2 centre;
    double radius;  // mm
    double weight;
};
struct TintArea {
    Layer layer;
    std::vector<Bump> bumps;
};

struct Scene {
    std::vector<PaperSeg> segs;
    std::vector<TintArea> tints;

    // Polyline with round joins, cut into pieces of at most `maxPiece` mm so
    // the paper warp stays straight within each piece.
    void Polyline(const std::vector<P2>& pts, double width, Layer layer, bool closed = false);
    // Straight bar with flat ends (frame bar, minute blocks, buildings).
    void Bar(P2 a, P2 b, double width, Layer layer);
    static constexpr double kMaxPiece = 2.0;
};

// Paper millimetres (origin at the frame centre, v down) to scan pixels:
// smooth warp, shrink, rotation, resolution, offset.
class PaperToImage {
public:
    PaperToImage() = default;
    PaperToImage(const ScanOptions& o, double frameWidthMm, double frameHeightMm, uint64_t seed);
    void SetOffset(double ox, double oy) { ox_ = ox, oy_ = oy; }
    P2 Map(P2 p) const;
    P2 MapAffine(P2 p) const;  // without the warp
    P2 Unmap(P2 q) const;
    double PixelsPerMm() const { return k_; }

private:
    P2 Warp(P2 p) const;
    double a_ = 0, wu_ = 1, wv_ = 1, ph_[4] = {0, 0, 0, 0};
    double sx_ = 1, sy_ = 1, c_ = 1, s_ = 0, k_ = 1, ox_ = 0, oy_ = 0;
};

// Glyphs drawn from strokes in a box of `size` mm height; `along` and `down`
// are unit vectors of the text's baseline and of its down direction.
// Returns the advance in mm.
double DrawText(Scene& scene, const std::string& text, P2 origin, P2 along, P2 down, double size,
                double strokeWidth, Layer layer, Random& rng);
double TextAdvance(const std::string& text, double size);
// A pseudo-Chinese word of `count` characters.
void DrawWord(Scene& scene, int count, P2 origin, P2 along, P2 down, double size, double strokeWidth,
              Layer layer, Random& rng);

// Map content inside the frame polygon (paper mm).
void AddContent(Scene& scene, const std::vector<P2>& frame, const std::vector<double>& eastLinesMm,
                const std::vector<double>& northLinesMm, Random& rng);

// Large fills that cover many kilometre lines: woodland, water, built-up.
void AddFills(Scene& scene, const std::vector<P2>& frame, Random& rng);

// Numbers and names printed across kilometre lines (paper mm of the lines:
// each as its two ends).
void AddLineLabels(Scene& scene, const std::vector<std::pair<P2, P2>>& lines, Random& rng);

// Renders the scene into an image of the requested depth.
bool Rasterize(const Scene& scene, const PaperToImage& map, const ScanOptions& options, int width, int height,
               Image& out, std::string& error);

bool PointInPolygon(const std::vector<P2>& poly, P2 p);

} // namespace velmora::synth
