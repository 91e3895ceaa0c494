// Sub-pixel line centres from grey values.
#include "extract/GreyRefine.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Darkness a stroke needs over its surroundings to count, grey levels.
constexpr int kMinContrast = 28;
// Pixels of the stroke: darker than its surroundings by this part of its contrast.
constexpr double kStrokePart = 0.12;

} // namespace

GreyScan::GreyScan(const MeasuredScan& scan) {
    if (!scan.image || !scan.image->IsValid()) return;
    const int bpp = scan.image->Bpp();
    if (bpp != 1 && bpp != 8 && bpp != 24) return;
    image_ = scan.image;
    width_ = image_->Width();
    height_ = image_->Height();
    bpp_ = bpp;
    const bool indexed = bpp == 8 && scan.imageKind == 2;
    const std::vector<Rgb>& palette =
        (scan.sourcePalette && scan.sourcePalette->size() >= 256) ? *scan.sourcePalette : image_->Palette();
    for (int i = 0; i < 256; ++i) {
        if (indexed && i < static_cast<int>(palette.size())) {
            const Rgb& c = palette[static_cast<size_t>(i)];
            table_[i] = GrayOf(c.red, c.green, c.blue);
        } else {
            table_[i] = static_cast<uint8_t>(i);
        }
    }
}

int GreyScan::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 255;
    const uint8_t* row = image_->Row(y);
    switch (bpp_) {
    case 24: {
        const uint8_t* p = row + 3 * static_cast<size_t>(x);
        return GrayOf(p[2], p[1], p[0]);
    }
    case 8: return table_[row[x]];
    default: return ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 255;
    }
}

namespace {

// Centre of the darkest stroke of profile v (n values from position `first`)
// within halfWidth of its middle, darker than both sides by `minContrast`.
bool ProfileCentre(const double* v, int n, int first, int halfWidth, double minContrast, double& out) {
    const int mid = n / 2;
    int darkest = mid;
    for (int j = std::max(0, mid - halfWidth); j <= std::min(n - 1, mid + halfWidth); ++j)
        if (v[j] < v[darkest]) darkest = j;
    // The paper on each side on its own: a fill may lie along one side only.
    double leftPaper = 0, rightPaper = 0;
    for (int j = 0; j < darkest; ++j) leftPaper = std::max(leftPaper, v[j]);
    for (int j = darkest + 1; j < n; ++j) rightPaper = std::max(rightPaper, v[j]);
    const double ink = v[darkest];
    if (std::min(leftPaper, rightPaper) - ink < minContrast) return false;
    int lo = darkest, hi = darkest;
    while (lo > 0 && leftPaper - v[lo - 1] > kStrokePart * (leftPaper - ink)) --lo;
    while (hi < n - 1 && rightPaper - v[hi + 1] > kStrokePart * (rightPaper - ink)) ++hi;
    // A stroke filling the whole window is a blot or a crossing, not a line.
    if (lo == 0 || hi == n - 1 || hi - lo + 1 > 2 * halfWidth + 1) return false;
    // Each pixel weighs the part of it the stroke covers.
    double sum = 0.0, moment = 0.0;
    for (int j = lo; j <= hi; ++j) {
        const double paper = j < darkest ? leftPaper : j > darkest ? rightPaper : std::max(leftPaper, rightPaper);
        const double w = j == darkest ? 1.0 : std::max(0.0, (paper - v[j]) / (paper - ink));
        sum += w;
        moment += w * j;
    }
    if (sum <= 0.0) return false;
    out = first + moment / sum;
    return true;
}

} // namespace

bool StrokeCentre(const GreyScan& grey, bool horizontal, int t, double centre, int halfWidth, double& out) {
    // Profile across the line: rows for a horizontal line, columns for a vertical one.
    const int reach = halfWidth + 3;
    const int p = static_cast<int>(std::lround(centre));
    double v[64];
    const int n = std::min(2 * reach + 1, 64);
    const int first = p - n / 2;
    for (int j = 0; j < n; ++j) v[j] = horizontal ? grey.At(t, first + j) : grey.At(first + j, t);
    return ProfileCentre(v, n, first, halfWidth, kMinContrast, out);
}

namespace {

// The stroke centre on the mean profile of samples t..t+count-1 across the
// line, taken at the line's place in their middle: a hairline on a coarse
// JPEG stands a grey level or two above the noise in one sample, clearly in
// the mean of a few. The line moves a fraction of a pixel over the bin.
bool MeanStrokeCentre(const GreyScan& grey, bool horizontal, int t, int count, double centre, int halfWidth,
                      double& out) {
    const int reach = halfWidth + 3;
    const int p = static_cast<int>(std::lround(centre));
    double v[64] = {};
    const int n = std::min(2 * reach + 1, 64);
    const int first = p - n / 2;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < n; ++j) v[j] += horizontal ? grey.At(t + i, first + j) : grey.At(first + j, t + i);
    for (int j = 0; j < n; ++j) v[j] /= count;
    // The mean halves the noise of four samples and more: half the contrast still stands out.
    return ProfileCentre(v, n, first, halfWidth, 0.5 * kMinContrast, out);
}

} // namespace

namespace {

// RefineLineOnGrey with one centre per `bin` samples along the line.
bool RefineLineBinned(const GreyScan& grey, const RefineWindow& window, GreyLine& line, double* rms, int bin) {
    const int t0 = static_cast<int>(std::ceil(window.from)), t1 = static_cast<int>(std::floor(window.to));
    if (t1 - t0 < 4 * bin) return false;
    std::vector<double> ts, cs;
    GreyLine current = line;
    double scatter = 0.0;
    const size_t total = static_cast<size_t>((t1 - t0 + 1) / bin);
    auto skipped = [&](int t) {
        for (const auto& s : window.skip)
            if (t >= s.first && t <= s.second) return true;
        return false;
    };
    // Three passes, each sampling around the last fit: a start whose slope is
    // off meets the stroke only near where it crosses it.
    for (int pass = 0; pass < 3; ++pass) {
        ts.clear();
        cs.clear();
        for (int t = t0; t + bin - 1 <= t1; t += bin) {
            if (skipped(t) || skipped(t + bin - 1)) continue;
            const double middle = t + 0.5 * (bin - 1);
            double c;
            const bool shown = bin == 1 ? StrokeCentre(grey, line.horizontal, t, current.At(t), window.halfWidth, c)
                                        : MeanStrokeCentre(grey, line.horizontal, t, bin, current.At(middle),
                                                           window.halfWidth, c);
            if (!shown) continue;
            ts.push_back(middle);
            cs.push_back(c);
        }
        const size_t n = ts.size();
        if (n < 8) return false;
        // The line through two centres that most centres agree with: other
        // strokes met along the way (labels, contours touching) do not agree.
        std::vector<char> keep(n, 0);
        size_t bestCount = 0;
        double a = current.slope, b = current.intercept;
        const size_t third = std::max<size_t>(1, n / 3);
        const size_t stride = std::max<size_t>(1, third / 8);
        for (size_t i = 0; i < third; i += stride)
            for (size_t j = n - third; j < n; j += stride) {
                if (ts[j] - ts[i] < 4) continue;
                const double sa = (cs[j] - cs[i]) / (ts[j] - ts[i]), sb = cs[i] - sa * ts[i];
                size_t count = 0;
                for (size_t q = 0; q < n; ++q) count += std::fabs(cs[q] - sa * ts[q] - sb) < 0.8 ? 1 : 0;
                if (count > bestCount) {
                    bestCount = count;
                    a = sa;
                    b = sb;
                }
            }
        for (size_t q = 0; q < n; ++q) keep[q] = std::fabs(cs[q] - a * ts[q] - b) < 0.8 ? 1 : 0;
        // Least squares over the agreeing centres, far ones dropped again.
        const double tm = 0.5 * (t0 + t1);
        for (int round = 0; round < 4; ++round) {
            double m = 0, st = 0, sc = 0, stt = 0, stc = 0;
            for (size_t i = 0; i < n; ++i) {
                if (!keep[i]) continue;
                const double x = ts[i] - tm;
                m += 1;
                st += x;
                sc += cs[i];
                stt += x * x;
                stc += x * cs[i];
            }
            const double d = m * stt - st * st;
            if (m < 8 || d <= 0) return false;
            const double slope = (m * stc - st * sc) / d;
            const double mid = (sc - slope * st) / m;
            a = slope;
            b = mid - slope * tm;
            double ss = 0;
            for (size_t i = 0; i < n; ++i)
                if (keep[i]) ss += (cs[i] - a * ts[i] - b) * (cs[i] - a * ts[i] - b);
            scatter = std::sqrt(ss / m);
            const double cut = std::clamp(2.5 * scatter, 0.6, 1.0);
            bool changed = false;
            for (size_t i = 0; i < n; ++i) {
                const bool k = std::fabs(cs[i] - a * ts[i] - b) <= cut;
                if (k != static_cast<bool>(keep[i])) changed = true;
                keep[i] = k;
            }
            if (!changed) break;
        }
        size_t kept = 0;
        for (char k : keep) kept += k ? 1 : 0;
        if (kept < 8) return false;
        current.slope = a;
        current.intercept = b;
        if (pass == 2 && kept * 4 < total) return false;
    }
    line = current;
    if (rms) *rms = scatter;
    return true;
}

} // namespace

bool RefineLineOnGrey(const GreyScan& grey, const RefineWindow& window, GreyLine& line, double* rms) {
    if (!grey.Valid() || !(window.to > window.from)) return false;
    if (RefineLineBinned(grey, window, line, rms, 1)) return true;
    return window.meanOf > 1 && RefineLineBinned(grey, window, line, rms, window.meanOf);
}

double ScanPixelsPerMapMm(const ImagePoint cornerImage[4], const GroundXY cornerGround[4], double scaleDenominator) {
    if (!(scaleDenominator > 0)) return 0.0;
    double pixels = 0, metres = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        if (!(cornerImage[i].x >= 0 && cornerImage[i].y >= 0 && cornerImage[j].x >= 0 && cornerImage[j].y >= 0)) return 0.0;
        pixels += std::hypot(cornerImage[i].x - cornerImage[j].x, cornerImage[i].y - cornerImage[j].y);
        metres += std::hypot(cornerGround[i].X - cornerGround[j].X, cornerGround[i].Y - cornerGround[j].Y);
    }
    if (!(metres > 0) || !std::isfinite(pixels)) return 0.0;
    return pixels / (metres * 1000.0 / scaleDenominator);
}

} // namespace velmora
