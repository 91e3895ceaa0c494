/*
 * Turns an image into a 1-bit black-and-white image with a threshold that varies across it,
 * interpolated from sample points that each carry a grey value. For each 16-column block, a
 * threshold is blended from the two nearest samples by inverse distance. That value is then
 * interpolated linearly across the block and raised by 10. A pixel whose grey is at or below its
 * threshold becomes index 1, black. Rows are walked from the bottom up, with distance measured in
 * rows from the bottom, and the thresholds are recomputed every 8 rows.
 */
#include "imageprep/Binarization.h"

#include "base/ProgressBar.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora {

// Computes grey as the samples measure it, truncated and kept to 8 bits; the tables in Binarize
// reproduce the same value.
int SampleGrey(Rgb c) { return static_cast<int>(0.11 * c.red + 0.59 * c.green + 0.30 * c.blue) & 0xFF; }

std::vector<double> BlockThresholds(const std::vector<BinarizationSample>& samples, int width, int row) {
    std::vector<double> t;
    if (samples.empty() || width <= 0) return t;
    t.reserve(static_cast<size_t>(width) / 16 + 2);
    // Produces one threshold per 16 columns, measured at the block's first column.
    for (int c = 0; c < width; c += 16) {
        if (samples.size() == 1) {
            t.push_back(samples[0].grey);
            continue;
        }
        // Nearest and second nearest; strict comparisons keep the lower number on ties.
        int first = -1, second = -1;
        double d1 = 0, d2 = 0;
        for (int i = 0; i < static_cast<int>(samples.size()); ++i) {
            const double dx = static_cast<double>(samples[i].x) - c;
            const double dy = static_cast<double>(samples[i].yFromBottom) - row;
            const double d = dx * dx + dy * dy;
            if (first < 0 || d < d1) {
                second = first;
                d2 = d1;
                first = i;
                d1 = d;
            } else if (second < 0 || d < d2) {
                second = i;
                d2 = d;
            }
        }
        const double g = std::sqrt(d1), h = std::sqrt(d2);
        const double s = samples[first].grey, v = samples[second].grey;
        // The nearer sample counts more. For example, nearest grey 100 at distance 1 and next grey
        // 200 at distance 3 give (200*1 + 100*3)/4 = 125; when both distances are 0, the nearest
        // sample's grey is used.
        t.push_back(g + h == 0.0 ? s : (v * g + s * h) / (g + h));
    }
    // The last value is repeated so that Binarize can read t[k+1] for the final block.
    t.push_back(t.back());
    return t;
}

bool Binarize(const Image& source, const std::vector<BinarizationSample>& samples, Image& result,
              ProgressSink* progress) {
    // With no samples there is no threshold, and result is left untouched.
    if (!source.IsValid() || samples.empty()) return false;
    const int w = source.Width(), h = source.Height();
    Image out;
    if (!out.Create(w, h, 1)) {
        result.SetLastError(out.LastError());
        return false;
    }
    // Index 0 is white and index 1 is black.
    out.SetPaletteEntry(0, {255, 255, 255, 0});
    out.SetPaletteEntry(1, {0, 0, 0, 0});

    CProgressBar bar(progress);
    bar.SetCaption("二值化...");

    // The weighted sum is evaluated as in SampleGrey, term by term, so the
    // tables give bit-identical grey values.
    std::array<double, 256> wr, wg, wb;
    for (int v = 0; v < 256; ++v) {
        wr[v] = 0.11 * v;
        wg[v] = 0.59 * v;
        wb[v] = 0.30 * v;
    }
    std::array<uint8_t, 256> paletteGrey{};
    // Entries past the colour count stay 0.
    for (int i = 0; i < source.ColorCount(); ++i) paletteGrey[i] = static_cast<uint8_t>(SampleGrey(source.PaletteEntry(i)));

    std::vector<int> local(static_cast<size_t>(w));
    auto localThresholds = [&](int referenceRow) {
        const std::vector<double> t = BlockThresholds(samples, w, referenceRow);
        for (int i = 0; i < w; ++i) {
            const int k = i / 16, e = i - 16 * k;
            // The threshold is linear between block values, plus 10, then truncated. For example,
            // column 20 has k=1 and e=4, giving (12*t[1] + 4*t[2])/16 + 10.
            local[i] = static_cast<int>(((16 - e) * t[k] + e * t[k + 1]) / 16 + 10);
        }
    };
    // The first thresholds are measured at row 1 from the bottom for images under 11 rows, and at
    // row 8 otherwise.
    localThresholds(h < 11 ? 1 : 8);

    std::vector<uint8_t> grey(static_cast<size_t>(w));
    double sum = 0.0;
    for (int d = 1; d < h; ++d) {
        if (d % 8 == 0) localThresholds(d);
        const int y = h - 1 - d;
        const uint8_t* s = source.Row(y);
        switch (source.Bpp()) {
        case 24:
            for (int i = 0; i < w; ++i, s += 3)
                grey[i] = static_cast<uint8_t>(static_cast<int>(wr[s[2]] + wg[s[1]] + wb[s[0]]) & 0xFF);
            break;
        case 8:
            for (int i = 0; i < w; ++i) grey[i] = paletteGrey[s[i]];
            break;
        default:
            for (int i = 0; i < w; ++i) grey[i] = paletteGrey[source.GetPixelIndex(i, y)];
            break;
        }
        uint8_t* o = out.Row(y);
        for (int i = 0; i < w; i += 8) {
            uint8_t byte = 0;
            const int n = std::min(8, w - i);
            for (int b = 0; b < n; ++b)
                if (local[i + b] >= grey[i + b]) byte |= static_cast<uint8_t>(0x80 >> b);
            o[i >> 3] = byte;
        }
        // Progress adds 100/h per row and is truncated when shown.
        sum += 100.0 / h;
        bar.SetPos(static_cast<int>(sum));
    }
    result = std::move(out);
    return true;
}

} // namespace velmora
