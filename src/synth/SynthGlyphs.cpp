// A tiny stroke font: digits and signs drawn from polylines, letters and
// Chinese-looking characters from seeded strokes. Only the ink matters.
#include "synth/SynthScene.h"

#include <string_view>

namespace velmora::synth {
namespace {

using Path = std::vector<P2>;
// kCharWidth is the width of the glyph box in units of the glyph height. kAdvance is the pen step
// for each ASCII character, so a 0.25 gap follows every 0.6-wide glyph.
constexpr double kCharWidth = 0.6, kAdvance = 0.85;

// Coordinates are in units of the glyph height, with x to the right and y down from 0 at the top
// to 1 at the bottom. A space returns no paths, and so does the default branch for any character
// not listed.
std::vector<Path> DigitPaths(char c) {
    const double w = kCharWidth;
    switch (c) {
    case '0': return {{{0, 0}, {w, 0}, {w, 1}, {0, 1}, {0, 0}}};
    case '1': return {{{0.12, 0.2}, {0.3, 0}, {0.3, 1}}};
    case '2': return {{{0, 0}, {w, 0}, {w, 0.5}, {0, 0.5}, {0, 1}, {w, 1}}};
    case '3': return {{{0, 0}, {w, 0}, {w, 1}, {0, 1}}, {{0.1, 0.5}, {w, 0.5}}};
    case '4': return {{{0, 0}, {0, 0.6}, {w, 0.6}}, {{0.45, 0.2}, {0.45, 1}}};
    case '5': return {{{w, 0}, {0, 0}, {0, 0.5}, {w, 0.5}, {w, 1}, {0, 1}}};
    case '6': return {{{w, 0}, {0, 0}, {0, 1}, {w, 1}, {w, 0.5}, {0, 0.5}}};
    case '7': return {{{0, 0}, {w, 0}, {0.25, 1}}};
    case '8': return {{{0, 0}, {w, 0}, {w, 1}, {0, 1}, {0, 0}}, {{0, 0.5}, {w, 0.5}}};
    case '9': return {{{w, 0.5}, {0, 0.5}, {0, 0}, {w, 0}, {w, 1}, {0, 1}}};
    case ':': return {{{0.3, 0.3}, {0.3, 0.36}}, {{0.3, 0.74}, {0.3, 0.8}}};
    case '-': return {{{0.1, 0.5}, {0.5, 0.5}}};
    case '.': return {{{0.3, 0.94}, {0.3, 1.0}}};
    case '\'': return {{{0.3, 0}, {0.22, 0.3}}};
    case '"': return {{{0.2, 0}, {0.14, 0.3}}, {{0.42, 0}, {0.36, 0.3}}};
    case ' ': return {};
    default: return {};
    }
}

// Strokes on a 4 x 4 lattice of the character box, chosen by the seed.
std::vector<Path> SeededPaths(uint64_t seed, double w, int strokes) {
    // A given seed always yields the same strokes, which keeps a repeated character identical.
    Random r(seed);
    std::vector<Path> out;
    for (int i = 0; i < strokes; ++i) {
        const int kind = r.Int(0, 9);
        const double a = r.Int(0, 3) / 3.0, b = r.Int(0, 3) / 3.0, c = r.Int(1, 3) / 3.0;
        if (kind < 4) out.push_back({{a * 0.3 * w, b}, {w * (0.5 + 0.5 * c), b}});           // horizontal
        else if (kind < 7) out.push_back({{a * w, b * 0.3}, {a * w, std::min(1.0, b * 0.3 + 0.4 + 0.6 * c)}});  // vertical
        else if (kind == 7) out.push_back({{w * 0.5, b * 0.5}, {w * 0.1, b * 0.5 + 0.5}});   // left-falling
        else if (kind == 8) out.push_back({{w * 0.45, b * 0.5}, {w * 0.95, b * 0.5 + 0.5}}); // right-falling
        else out.push_back({{a * w, b}, {a * w + 0.1 * w, b + 0.1}});                        // dot
    }
    return out;
}

// Next code point of a UTF-8 text.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
    // Requires i < s.size(). It reads the lead byte and moves i past it.
    const auto c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    // The lead byte decides how many continuation bytes follow, and the mask keeps only its
    // payload bits. For the degree sign C2 B0: extra is 1, cp starts at 0x02, then becomes (0x02
    // << 6) | 0x30 = 0xB0. The loop stops at the end of the text, so a truncated sequence returns
    // a partial value without reading past the end.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    uint32_t cp = c & (0x3F >> extra);
    while (extra-- > 0 && i < s.size()) cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

// Places glyph point (x, y) at origin + along·x·size + down·y·size, so text can run in any
// direction. Each path becomes one round-joined polyline.
void Emit(Scene& scene, const std::vector<Path>& paths, P2 origin, P2 along, P2 down, double size, double stroke,
          Layer layer) {
    for (const Path& p : paths) {
        std::vector<P2> q;
        for (const P2& v : p) q.push_back(origin + along * (v.x * size) + down * (v.y * size));
        scene.Polyline(q, stroke, layer);
    }
}

} // namespace

// Uses the same widths as DrawText: 0.85 for ASCII, 0.45 for U+00B0 and 1.15 for any other code
// point. Example: "12°" at size 2 gives 2·0.85·2 + 0.45·2 = 4.3 mm.
double TextAdvance(const std::string& text, double size) {
    double adv = 0;
    for (size_t i = 0; i < text.size();) {
        const uint32_t cp = NextCodePoint(text, i);
        adv += (cp < 0x80 ? kAdvance : (cp == 0xB0 ? 0.45 : 1.15)) * size;
    }
    return adv;
}

double DrawText(Scene& scene, const std::string& text, P2 origin, P2 along, P2 down, double size,
                double strokeWidth, Layer layer, Random& rng) {
    (void)rng;
    // x is the distance drawn so far along the baseline, in mm.
    double x = 0;
    for (size_t i = 0; i < text.size();) {
        const uint32_t cp = NextCodePoint(text, i);
        const P2 o = origin + along * x;
        if (cp == 0xB0) {  // degree sign: a small ring at the top
            Emit(scene, {{{0.05, 0}, {0.3, 0}, {0.3, 0.25}, {0.05, 0.25}, {0.05, 0}}}, o, along, down, size,
                 strokeWidth, layer);
            x += 0.45 * size;
        } else if (cp < 0x80 && ((cp >= '0' && cp <= '9') || std::string_view(":-.'\" ").find(static_cast<char>(cp)) !=
                                                                   std::string_view::npos)) {
            Emit(scene, DigitPaths(static_cast<char>(cp)), o, along, down, size, strokeWidth, layer);
            x += kAdvance * size;
        } else if (cp < 0x80) {  // a letter: three strokes that stay the same for the letter
            // The prime spreads the seeds of neighbouring letters apart. The strokes stay within
            // the 0.6-wide box.
            Emit(scene, SeededPaths(cp * 7919ull, kCharWidth, 3), o, along, down, size, strokeWidth, layer);
            x += kAdvance * size;
        } else {
            // Non-ASCII code points use a full-width box and six strokes, seeded by the code point
            // itself.
            Emit(scene, SeededPaths(cp, 1.0, 6), o, along, down, size, strokeWidth, layer);
            x += 1.15 * size;
        }
    }
    return x;
}

// Each character takes a fresh seed and 5 to 9 strokes from rng, so every call draws different
// characters and advances rng. Characters step 1.15·size apart, the same step DrawText uses for
// non-ASCII characters.
void DrawWord(Scene& scene, int count, P2 origin, P2 along, P2 down, double size, double strokeWidth, Layer layer,
              Random& rng) {
    for (int i = 0; i < count; ++i)
        Emit(scene, SeededPaths(rng.Next(), 1.0, rng.Int(5, 9)), origin + along * (1.15 * size * i), along, down,
             size, strokeWidth, layer);
}

} // namespace velmora::synth
