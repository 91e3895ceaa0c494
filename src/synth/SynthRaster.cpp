// Coverage rendering as a scanner sees it: the ideal stroke, blurred by the
// optics (a Gaussian), integrated over the pixel's square. For a straight
// stroke that is a function of the distance to its centre line alone, so it
// is tabulated once per stroke width; sampled line centres then agree with
// the ideal line to a few hundredths of a pixel even for strokes narrower
// than a pixel. Paper tone and noise follow, band by band to keep memory small.
#include "synth/SynthScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora::synth {

// ---- Scene -----------------------------------------------------------------

void Scene::Polyline(const std::vector<P2>& pts, double width, Layer layer, bool closed) {
    // With fewer than two points nothing is added. When closed, the extra edge from the last point
    // back to the first comes from the modulo index.
    const size_t n = pts.size();
    if (n < 2) return;
    const size_t count = closed ? n : n - 1;
    for (size_t i = 0; i < count; ++i) {
        const P2 a = pts[i], b = pts[(i + 1) % n];
        // Each edge is cut into equal pieces no longer than kMaxPiece. Example: a 5 mm edge gives
        // ceil(2.5) = 3 pieces of 1.67 mm. All pieces get round caps, which fills the joins.
        const int pieces = std::max(1, static_cast<int>(std::ceil(Norm(b - a) / kMaxPiece)));
        for (int k = 0; k < pieces; ++k)
            segs.push_back({a + (b - a) * (static_cast<double>(k) / pieces),
                            a + (b - a) * (static_cast<double>(k + 1) / pieces), static_cast<float>(width),
                            layer, kRound});
    }
}

void Scene::Bar(P2 a, P2 b, double width, Layer layer) {
    const int pieces = std::max(1, static_cast<int>(std::ceil(Norm(b - a) / kMaxPiece)));
    for (int k = 0; k < pieces; ++k) {
        // Only the first piece gets a flat start and only the last a flat end. Inner joints are
        // open, so RenderSeg stretches them past the blur and neighbours meet without a seam. A
        // single piece gets kButtStart | kButtEnd.
        uint8_t caps = (k == 0 ? kButtStart : kOpenStart) | (k == pieces - 1 ? kButtEnd : kOpenEnd);
        segs.push_back({a + (b - a) * (static_cast<double>(k) / pieces),
                        a + (b - a) * (static_cast<double>(k + 1) / pieces), static_cast<float>(width), layer,
                        caps});
    }
}

// Even-odd ray test: the point is inside when a ray towards +x crosses the polygon's edges an odd
// number of times. The crossing test runs only when a.y and b.y differ, so the division always has
// a nonzero divisor.
bool PointInPolygon(const std::vector<P2>& poly, P2 p) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const P2 a = poly[i], b = poly[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

// ---- Paper to scan -----------------------------------------------------------

PaperToImage::PaperToImage(const ScanOptions& o, double frameWidthMm, double frameHeightMm, uint64_t seed) {
    // Draws from its own stream of the seed, which keeps the warp phases independent of other
    // random draws.
    Random rng(seed * 31 + 7);
    a_ = o.warpMm;
    // Sizes are floored at 1 mm because Warp divides by them.
    wu_ = std::max(1.0, frameWidthMm);
    wv_ = std::max(1.0, frameHeightMm);
    for (double& p : ph_) p = rng.Uniform(0, 2 * M_PI);
    // The vertical shrink is 70% of the horizontal one. Example: 1% shrink gives sx 0.99 and sy
    // 0.993.
    sx_ = 1.0 - o.shrinkPercent / 100.0;
    sy_ = 1.0 - 0.7 * o.shrinkPercent / 100.0;
    const double th = o.rotateDegrees * M_PI / 180.0;
    c_ = std::cos(th);
    s_ = std::sin(th);
    // Pixels per millimetre: 300 dpi gives 11.81.
    k_ = o.dpi / 25.4;
}

P2 PaperToImage::Warp(P2 p) const {
    if (a_ == 0) return {0, 0};
    // u and v run over π across the frame, so the displacement is a half-period sine pattern with
    // random phases. It is at most a_ mm on each axis.
    const double u = M_PI * p.x / wu_, v = M_PI * p.y / wv_;
    return {a_ * std::sin(u + ph_[0]) * std::cos(v + ph_[1]), a_ * std::cos(u + ph_[2]) * std::sin(v + ph_[3])};
}

P2 PaperToImage::MapAffine(P2 p) const {
    const double u = p.x * sx_, v = p.y * sy_;
    // Applies the shrink, then rotation by θ, then mm-to-pixel scaling, then the offset.
    return {(u * c_ + v * s_) * k_ + ox_, (-u * s_ + v * c_) * k_ + oy_};
}

P2 PaperToImage::Map(P2 p) const { return MapAffine(p + Warp(p)); }

P2 PaperToImage::Unmap(P2 q) const {
    // Undoing the offset, scale, rotation and shrink leaves w = p + Warp(p). Six fixed-point steps
    // p = w − Warp(p) then solve for p, which converges while the warp varies slowly across the
    // frame.
    const double x = (q.x - ox_) / k_, y = (q.y - oy_) / k_;
    const P2 w{(x * c_ - y * s_) / sx_, (x * s_ + y * c_) / sy_};
    P2 p = w;
    for (int i = 0; i < 6; ++i) p = w - Warp(p);
    return p;
}

// ---- Raster ------------------------------------------------------------------

namespace {

struct Rgbf {
    float r, g, b;
};
// Paper colour and per-layer ink colours are linear RGB factors. Full coverage multiplies the
// paper by the ink colour.
constexpr Rgbf kPaper{0.965f, 0.950f, 0.900f};
constexpr Rgbf kInk[kLayerCount] = {
    {0.80f, 0.92f, 0.72f},  // green tint
    {0.72f, 0.86f, 0.96f},  // water tint
    {0.80f, 0.72f, 0.70f},  // built-up tint
    {0.98f, 0.72f, 0.35f},  // road fill
    {0.66f, 0.42f, 0.22f},  // brown
    {0.15f, 0.45f, 0.85f},  // blue
    {0.10f, 0.10f, 0.12f},  // black
};

// Segment in image pixels. (ax, ay) is the start point, (dx, dy) the unit direction, len the
// length and hw the half width. x0..y1 is an inclusive box that reaches past the profile's reach.
// profile indexes the shared profile tables.
struct Seg {
    float ax, ay, dx, dy, len, hw;
    int x0, x1, y0, y1;
    uint8_t layer, caps;
    uint16_t profile;
};

// Antiderivative of the blurred step: integral of Phi(x / sigma).
double StepIntegral(double x, double sigma) {
    // With no blur the blurred step is a plain step, and its integral is the ramp max(x, 0).
    if (sigma < 1e-6) return std::max(x, 0.0);
    const double z = x / sigma;
    // Closed form x·Φ(x/σ) + σ·φ(x/σ), where erfc(−z/√2)/2 equals Φ(z).
    return x * 0.5 * std::erfc(-z / std::sqrt(2.0)) + sigma * std::exp(-0.5 * z * z) / std::sqrt(2 * M_PI);
}
// Pixel value of a stroke of half width hw at distance d of its centre line.
double LineCoverage(double d, double hw, double sigma) {
    // A band 2·hw wide, blurred and integrated over the pixel [d − 0.5, d + 0.5], is a difference
    // of four antiderivatives. Example with σ = 0, hw = 0.25, d = 0: 0.75 − 0 − 0.25 + 0 = 0.5.
    return StepIntegral(d + 0.5 + hw, sigma) - StepIntegral(d - 0.5 + hw, sigma) -
           StepIntegral(d + 0.5 - hw, sigma) + StepIntegral(d - 0.5 - hw, sigma);
}
// Pixel value of a half plane whose edge lies x pixels outside the pixel centre
// (x negative: the centre is inside).
double EdgeCoverage(double x, double sigma) {
    // Example: σ = 0 and x = 0 give 0.5 − 0 = 0.5, since the edge halves the pixel.
    return StepIntegral(0.5 - x, sigma) - StepIntegral(-0.5 - x, sigma);
}

// Tabulated coverage against distance, 1/32 pixel steps.
class Profile {
public:
    Profile(double hw, double sigma) {
        // Past hw + 0.5 + 4σ the coverage is taken as zero. The 0.1 is extra margin.
        reach_ = static_cast<float>(hw + 0.5 + 4 * sigma + 0.1);
        // Two extra entries keep the lookup of values_[i + 1] in range. The last entry is forced
        // to zero so the table ends at no ink.
        values_.resize(static_cast<size_t>(reach_ * kSteps) + 2);
        for (size_t i = 0; i < values_.size(); ++i)
            values_[i] = static_cast<float>(LineCoverage(static_cast<double>(i) / kSteps, hw, sigma));
        values_.back() = 0;
    }
    float operator()(float d) const {
        // d must be non-negative.
        if (d >= reach_) return 0;
        const float f = d * kSteps;
        const auto i = static_cast<size_t>(f);
        const float t = f - static_cast<float>(i);
        return values_[i] * (1 - t) + values_[i + 1] * t;
    }
    float Reach() const { return reach_; }

private:
    static constexpr int kSteps = 32;
    float reach_;
    std::vector<float> values_;
};

inline uint64_t Hash(uint64_t a, uint64_t b) {
    // Mixes both inputs into one word, then applies the splitmix64 finalizer.
    uint64_t z = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Roughly standard normal from a pixel's hash (sum of four uniforms),
// independent of band order.
inline float Gauss(uint64_t seed, int x, int y, int channel) {
    // Adding the channel to the seed makes R, G and B independent. The hash depends only on seed,
    // pixel and channel, so the noise is the same whatever the band order.
    const uint64_t h = Hash(seed + static_cast<uint64_t>(channel), (static_cast<uint64_t>(y) << 32) | static_cast<uint32_t>(x));
    // Four 16-bit uniforms sum to a mean of 2·65535 with a variance of 4/12 in units of 65535.
    // Centring by 2 and multiplying by √3 gives unit variance, within ±3.46.
    const float sum = static_cast<float>((h & 0xFFFF) + ((h >> 16) & 0xFFFF) + ((h >> 32) & 0xFFFF) + (h >> 48));
    return (sum / 65535.0f - 2.0f) * 1.7320508f;
}

void RenderSeg(const Seg& s, const Profile& prof, const std::vector<float>& edge, float sigma, int r0, int r1,
               int width, float* layer) {
    // Clips the segment's box to the band rows [r0, r1) and the image columns.
    const int ya = std::max(s.y0, r0), yb = std::min(s.y1, r1 - 1);
    const int xa = std::max(s.x0, 0), xb = std::min(s.x1, width - 1);
    // Zero-length segments are always drawn as discs.
    const bool round = s.caps == kRound || s.len < 1e-6f;
    // Open ends reach past the blur so the neighbouring piece covers the joint.
    const float open = 1.0f + 4 * sigma;
    // Flat ends stop exactly at t = 0 or t = len. Open ends extend by 1 + 4σ px.
    const float lo = (s.caps & kButtStart) ? 0.0f : -open;
    const float hi = (s.caps & kButtEnd) ? s.len : s.len + open;
    // Table index (x + 4)·32: below −4 px the pixel counts as fully inside, and off the top end of
    // the table it counts as fully outside.
    auto edgeAt = [&](float x) {  // coverage of the half line beyond an end, x = distance outside
        const float f = (x + 4.0f) * 32.0f;
        if (f <= 0) return 1.0f;
        const auto i = static_cast<size_t>(f);
        if (i + 1 >= edge.size()) return 0.0f;
        const float t = f - static_cast<float>(i);
        return edge[i] * (1 - t) + edge[i + 1] * t;
    };
    for (int y = ya; y <= yb; ++y) {
        float* row = layer + static_cast<size_t>(y - r0) * width;
        const float py = static_cast<float>(y) - s.ay;
        for (int x = xa; x <= xb; ++x) {
            const float px = static_cast<float>(x) - s.ax;
            // t is the projection along the segment, in pixels from its start.
            const float t = px * s.dx + py * s.dy;
            float cov;
            if (round) {
                float d;
                // Capsule distance: to the nearer endpoint beyond either end, otherwise
                // perpendicular to the centre line.
                if (s.len < 1e-6f || t <= 0) d = std::sqrt(px * px + py * py);
                else if (t >= s.len) {
                    const float qx = px - s.dx * s.len, qy = py - s.dy * s.len;
                    d = std::sqrt(qx * qx + qy * qy);
                } else d = std::fabs(px * s.dy - py * s.dx);
                cov = prof(d);
            } else {
                // Flat or open ends take the cross profile times the along-edge coverage of both
                // ends, which treats a corner as separable.
                const float along = edgeAt(lo - t) * edgeAt(t - hi);
                cov = along > 0 ? prof(std::fabs(px * s.dy - py * s.dx)) * along : 0.0f;
            }
            // Taking the maximum rather than the sum keeps overlapping pieces of one layer from
            // darkening at joints.
            if (cov > row[x]) row[x] = cov;
        }
    }
}

// Signed distance (mm, positive inside) to the edge of a tint area.
float TintDistance(const TintArea& area, P2 p) {
    // f sums Gaussian bumps and (gx, gy) is their gradient. (f − 1)/|g| is the first-order
    // distance to the f = 1 contour.
    double f = 0, gx = 0, gy = 0;
    for (const Bump& b : area.bumps) {
        const P2 d = p - b.centre;
        const double r2 = b.radius * b.radius, q = Dot(d, d) / (2 * r2);
        // Beyond q = 18 a bump adds less than exp(−18) ≈ 1.5e−8 of its weight.
        if (q > 18) continue;
        const double e = b.weight * std::exp(-q);
        f += e;
        gx -= e * d.x / r2;
        gy -= e * d.y / r2;
    }
    const double g = std::sqrt(gx * gx + gy * gy);
    // Where the field is flat, the sign of f − 1 picks ±10 mm.
    if (g < 1e-9) return f > 1 ? 10.0f : -10.0f;
    return static_cast<float>(std::clamp((f - 1.0) / g, -10.0, 10.0));
}

// The 6x7x6 colour cube and four greys, in a shuffled order on request;
// `entryOf` maps a cube index to its palette entry.
void SetScanPalette(const ScanOptions& o, Image& out, uint8_t entryOf[256]) {
    // Cube index r·42 + g·6 + b covers entries 0..251. r and b take levels 0..5 in steps of 51, g
    // takes levels 0..6 in steps of 255/6.
    std::vector<Rgb> pal(256);
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b)
                pal[r * 42 + g * 6 + b] = {static_cast<uint8_t>(b * 51), static_cast<uint8_t>(g * 255 / 6),
                                           static_cast<uint8_t>(r * 51), 0};
    // Entries 252 to 255 hold greys 51, 102, 153 and 204.
    for (int i = 252; i < 256; ++i) {
        const auto v = static_cast<uint8_t>((i - 251) * 51);
        pal[i] = {v, v, v, 0};
    }
    for (int i = 0; i < 256; ++i) entryOf[i] = static_cast<uint8_t>(i);
    // Fisher–Yates shuffle on its own stream, so entryOf stays a permutation.
    if (o.shufflePalette) {
        Random order(o.seed * 17 + 11);
        for (int i = 255; i > 0; --i) std::swap(entryOf[i], entryOf[order.Int(0, i)]);
    }
    std::vector<Rgb> placed(256);
    // Cube colour i goes to entry entryOf[i]. QuantizeRow's lookup through the same table
    // therefore lands on the matching colour.
    for (int i = 0; i < 256; ++i) placed[entryOf[i]] = pal[i];
    out.SetPalette(placed);
}

// The scene's strokes in image pixels with their bounding boxes, each
// with the cross profile of its width; strokes off the image are left out.
std::vector<Seg> MapStrokes(const Scene& scene, const PaperToImage& map, float k, float sigma, int width,
                            int height, std::vector<float>& profileWidths, std::vector<Profile>& profiles) {
    std::vector<Seg> segs;
    segs.reserve(scene.segs.size());
    for (const PaperSeg& ps : scene.segs) {
        // Pieces are at most kMaxPiece mm, so mapping only the endpoints through the warp stays
        // close to the curved image of each piece.
        const P2 a = map.Map(ps.a), b = map.Map(ps.b);
        Seg s{};
        s.ax = static_cast<float>(a.x), s.ay = static_cast<float>(a.y);
        const double len = Norm(b - a);
        s.len = static_cast<float>(len);
        // A zero-length segment gets an arbitrary direction. RenderSeg draws it as a disc anyway.
        s.dx = len > 0 ? static_cast<float>((b.x - a.x) / len) : 1.0f;
        s.dy = len > 0 ? static_cast<float>((b.y - a.y) / len) : 0.0f;
        // Half width in pixels is mm · pixels per mm / 2.
        s.hw = ps.width * k * 0.5f;
        size_t pi = 0;
        while (pi < profileWidths.size() && profileWidths[pi] != s.hw) ++pi;
        if (pi == profileWidths.size()) profileWidths.push_back(s.hw), profiles.emplace_back(s.hw, sigma);
        s.profile = static_cast<uint16_t>(pi);
        // The box margin is the profile reach plus one pixel.
        const double m = profiles[pi].Reach() + 1.0;
        s.x0 = static_cast<int>(std::floor(std::min(a.x, b.x) - m));
        s.x1 = static_cast<int>(std::ceil(std::max(a.x, b.x) + m));
        s.y0 = static_cast<int>(std::floor(std::min(a.y, b.y) - m));
        s.y1 = static_cast<int>(std::ceil(std::max(a.y, b.y) + m));
        // Segments wholly off the image are dropped. Partly visible ones are clipped in RenderSeg.
        if (s.x1 < 0 || s.y1 < 0 || s.x0 >= width || s.y0 >= height) continue;
        s.layer = ps.layer, s.caps = ps.caps;
        segs.push_back(s);
    }
    return segs;
}

// One composed row of linear RGB as the scan's depth stores it, with the
// scanner's noise.
void QuantizeRow(const float* rgbRow, int y, int width, const ScanOptions& o, const uint8_t* paletteOrder,
                 uint8_t* out8) {
    const float noise = static_cast<float>(o.noise);
    for (int x = 0; x < width; ++x) {
        const float* v = rgbRow + 3 * static_cast<size_t>(x);
        uint8_t q[3];
        for (int c = 0; c < 3; ++c) {
            // Colour and palette depths get independent noise per channel. Grey and bilevel get
            // one sample, added to the grey value below.
            const float n = noise > 0 && o.depth != ScanDepth::Grey8 && o.depth != ScanDepth::Bilevel1
                                ? noise * Gauss(o.seed, x, y, c)
                                : 0.0f;
            // Adding 0.5 before truncation rounds to the nearest level.
            q[c] = static_cast<uint8_t>(std::clamp(v[c] * 255.0f + n + 0.5f, 0.0f, 255.0f));
        }
        switch (o.depth) {
        case ScanDepth::Colour24:
            // Stores the channels in the order q[2], q[1], q[0].
            out8[3 * x] = q[2], out8[3 * x + 1] = q[1], out8[3 * x + 2] = q[0];
            break;
        case ScanDepth::Palette8: {
            // Rounds to the nearest cube level. Example: q = 200 gives (1000 + 127)/255 = 4.
            const int ri = (q[0] * 5 + 127) / 255, gi = (q[1] * 6 + 127) / 255, bi = (q[2] * 5 + 127) / 255;
            out8[x] = paletteOrder[ri * 42 + gi * 6 + bi];
            break;
        }
        default: {
            // The integer weights sum to 1024, close to 0.299, 0.587 and 0.114.
            const float grey = (306.0f * v[0] + 601.0f * v[1] + 117.0f * v[2]) / 1024.0f * 255.0f +
                               (noise > 0 ? noise * Gauss(o.seed, x, y, 0) : 0.0f);
            const int gv = static_cast<int>(std::clamp(grey + 0.5f, 0.0f, 255.0f));
            // Bilevel packs 8 pixels per byte, most significant bit first. Bits are set or cleared
            // explicitly, so earlier row contents never leak through.
            if (o.depth == ScanDepth::Grey8) out8[x] = static_cast<uint8_t>(gv);
            else if (gv > o.bilevelThreshold) out8[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            else out8[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
        }
        }
    }
}

} // namespace

bool Rasterize(const Scene& scene, const PaperToImage& map, const ScanOptions& o, int width, int height, Image& out,
               std::string& error) {
    // 24 bits per pixel for colour, 1 for bilevel and 8 otherwise.
    const int bpp = o.depth == ScanDepth::Colour24 ? 24 : o.depth == ScanDepth::Bilevel1 ? 1 : 8;
    if (!out.Create(width, height, bpp)) {
        error = out.LastError();
        return false;
    }
    out.SetXDpi(static_cast<float>(o.dpi));
    out.SetYDpi(static_cast<float>(o.dpi));
    // Zero-filled; only the palette depth reads it.
    uint8_t paletteOrder[256] = {};
    if (o.depth == ScanDepth::Palette8) SetScanPalette(o, out, paletteOrder);

    const float k = static_cast<float>(map.PixelsPerMm());
    const float sigma = static_cast<float>(std::max(0.0, o.blurSigma));
    std::vector<float> profileWidths;
    std::vector<Profile> profiles;
    // x = i/32 − 4 spans −4 to just over +4 px. The two spare entries serve edgeAt's i + 1 lookup.
    std::vector<float> edge(8 * 32 + 2);  // half-plane coverage for x in [-4, 4) px, 1/32 steps
    for (size_t i = 0; i < edge.size(); ++i) edge[i] = static_cast<float>(EdgeCoverage(i / 32.0 - 4.0, sigma));
    std::vector<Seg> segs = MapStrokes(scene, map, k, sigma, width, height, profileWidths, profiles);
    // Sorting by top row lets the band loop admit segments with one forward cursor.
    std::sort(segs.begin(), segs.end(), [](const Seg& a, const Seg& b) { return a.y0 < b.y0; });

    // Slowly varying fields on a coarse lattice: tint distances and paper tone.
    constexpr int kStep = 8;
    // The +2 keeps lerp's i + 1 and j + 1 in range at the last pixel.
    const int gw = width / kStep + 2, gh = height / kStep + 2;
    const size_t nt = scene.tints.size();
    std::vector<float> tintGrid(nt * gw * gh), tone(static_cast<size_t>(gw) * gh);
    Random toneRng(o.seed * 13 + 5);
    const double tp[4] = {toneRng.Uniform(0, 6.3), toneRng.Uniform(0, 6.3), toneRng.Uniform(0, 6.3),
                          toneRng.Uniform(0, 6.3)};
    for (int j = 0; j < gh; ++j)
        for (int i = 0; i < gw; ++i) {
            // Grid nodes are taken back to paper mm, so tints and tone follow the paper through
            // warp and rotation.
            const P2 p = map.Unmap({static_cast<double>(i * kStep), static_cast<double>(j * kStep)});
            for (size_t t = 0; t < nt; ++t) tintGrid[(t * gh + j) * gw + i] = TintDistance(scene.tints[t], p);
            // The scanner's lamp falls off towards one side and both ends.
            const double fx = static_cast<double>(i * kStep) / width, fy = 2.0 * j * kStep / height - 1.0;
            // Light falls linearly to the right and quadratically towards top and bottom. Example:
            // illumination 0.1 at the middle of the right edge gives 1 − 0.065 = 0.935.
            const double light = 1.0 - o.illumination * (0.65 * fx + 0.35 * fy * fy);
            tone[static_cast<size_t>(j) * gw + i] = static_cast<float>(
                light * (1.0 + 0.012 * std::sin(p.x / 97.0 + tp[0]) * std::cos(p.y / 71.0 + tp[1]) +
                         0.008 * std::sin(p.x / 23.0 + p.y / 31.0 + tp[2])));
        }
    // Bilinear interpolation of a coarse grid at pixel (x, y), where x and y are non-negative.
    auto lerp = [&](const float* grid, int x, int y) {
        const int i = x / kStep, j = y / kStep;
        const float fx = static_cast<float>(x % kStep) / kStep, fy = static_cast<float>(y % kStep) / kStep;
        const float* r0 = grid + static_cast<size_t>(j) * gw + i;
        const float* r1 = r0 + gw;
        return (r0[0] * (1 - fx) + r0[1] * fx) * (1 - fy) + (r1[0] * (1 - fx) + r1[1] * fx) * fy;
    };

    constexpr int kBand = 128;
    const size_t W = static_cast<size_t>(width);
    // One float plane per layer for a band of kBand rows, plus the composed RGB band.
    std::vector<float> layers(kLayerCount * kBand * W);
    std::vector<float> rgb(3 * kBand * W);
    std::vector<size_t> active;
    // dirty marks the layers written in the current band. Only those are cleared and composed.
    bool dirty[kLayerCount] = {};
    size_t next = 0;

    for (int y0 = 0; y0 < height; y0 += kBand) {
        const int y1 = std::min(height, y0 + kBand);
        const int r0 = y0, r1 = y1;
        for (int l = 0; l < kLayerCount; ++l)
            if (dirty[l]) std::fill_n(layers.begin() + static_cast<ptrdiff_t>(l * kBand * W), kBand * W, 0.0f);
        std::fill(std::begin(dirty), std::end(dirty), false);
        while (next < segs.size() && segs[next].y0 < r1) active.push_back(next++);
        std::erase_if(active, [&](size_t i) { return segs[i].y1 < r0; });
        for (size_t i : active) {
            const Seg& s = segs[i];
            dirty[s.layer] = true;
            RenderSeg(s, profiles[s.profile], edge, sigma, r0, r1, width,
                      layers.data() + static_cast<size_t>(s.layer) * kBand * W);
        }
        // Tints, only in the coarse cells near or inside an area.
        for (size_t ti = 0; ti < nt; ++ti) {
            const float* grid = tintGrid.data() + ti * gw * gh;
            float* layer = layers.data() + static_cast<size_t>(scene.tints[ti].layer) * kBand * W;
            for (int j = r0 / kStep; j * kStep < r1; ++j)
                for (int i = 0; i * kStep < width; ++i) {
                    const float* g = grid + static_cast<size_t>(j) * gw + i;
                    // Skips a cell when all four corners lie more than 1.5 px outside the area.
                    if (std::max({g[0], g[1], g[gw], g[gw + 1]}) * k < -1.5f) continue;
                    dirty[scene.tints[ti].layer] = true;
                    for (int y = std::max(r0, j * kStep); y < std::min(r1, (j + 1) * kStep); ++y) {
                        float* row = layer + static_cast<size_t>(y - r0) * W;
                        for (int x = i * kStep; x < std::min(width, (i + 1) * kStep); ++x)
                            row[x] = std::max(row[x], std::clamp(lerp(grid, x, y) * k / (1.0f + 2 * sigma) + 0.5f, 0.0f, 1.0f));
                    }
                }
        }
        // Compose onto the paper.
        for (int y = r0; y < r1; ++y) {
            const size_t row = static_cast<size_t>(y - r0) * W;
            for (int x = 0; x < width; ++x) {
                // Paper tone at the pixel scales the paper colour.
                const float t = lerp(tone.data(), x, y);
                float r = kPaper.r * t, g = kPaper.g * t, b = kPaper.b * t;
                for (int l = 0; l < kLayerCount; ++l) {
                    if (!dirty[l]) continue;
                    const float c = layers[static_cast<size_t>(l) * kBand * W + row + x];
                    if (c <= 0) continue;
                    // Each layer multiplies by 1 − c·(1 − ink): coverage 0 leaves the colour and
                    // coverage 1 applies the ink fully.
                    r *= 1 - c * (1 - kInk[l].r);
                    g *= 1 - c * (1 - kInk[l].g);
                    b *= 1 - c * (1 - kInk[l].b);
                }
                float* p = rgb.data() + 3 * (row + x);
                p[0] = r, p[1] = g, p[2] = b;
            }
        }
        // Each composed row is quantized straight into the image row.
        for (int y = y0; y < y1; ++y)
            QuantizeRow(rgb.data() + 3 * static_cast<size_t>(y - r0) * W, y, width, o, paletteOrder, out.Row(y));
    }
    return true;
}

} // namespace velmora::synth
