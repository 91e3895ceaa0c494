/*
 * Turns a 24-bit image into 8-bit palette form in two passes over the pixels. The first pass
 * counts pixels per colour bin. BuildIndexPalette then ranks the bins and gives each occurring bin
 * an index. The second pass writes each pixel's index. IndexMapImage wraps the conversion: it
 * first undoes the compositing over white where alpha is kept, then copies the GeoTIFF tags onto
 * the result.
 */
#include "imageprep/IndexColour.h"

#include "base/ProgressBar.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace velmora {

// Inverse of ColourBin. For example, bin 0x2A5 gives red 5*16 = 80, green 10*16 = 160 and blue
// 2*16 = 32. The bin is below 4096, so the blue nibble stays at 15 or less and fits a byte.
Rgb BinColour(int bin) {
    Rgb c;
    c.red = static_cast<uint8_t>((bin % 16) * 16);
    c.green = static_cast<uint8_t>(((bin >> 4) % 16) * 16);
    c.blue = static_cast<uint8_t>((bin >> 8) * 16);
    return c;
}

IndexPalette BuildIndexPalette(const std::array<uint32_t, kColourBins>& histogram, int entries) {
    const size_t slots = static_cast<size_t>(std::clamp(entries, 1, 256));
    struct Entry {
        int bin;
        uint32_t count;
    };
    std::vector<Entry> ranked;
    for (int b = 0; b < kColourBins; ++b)
        if (histogram[b]) ranked.push_back({b, histogram[b]});

    // The exchange ranking decides the order of equal counts, and with it which
    // bins enter the palette at the 256 boundary: keep it as it is.
    const size_t n = ranked.size();
    // Counts end up in descending order.
    for (size_t p = 0; p + 1 < n; ++p)
        for (size_t j = p + 1; j < n; ++j)
            if (ranked[j].count > ranked[p].count) std::swap(ranked[p], ranked[j]);

    IndexPalette out;
    const size_t inPalette = std::min(n, slots);
    for (size_t i = 0; i < inPalette; ++i) {
        out.palette[i] = BinColour(ranked[i].bin);
        out.binIndex[ranked[i].bin] = static_cast<uint8_t>(i);
    }
    // With fewer bins than slots, entry slots - 1 is never filled and stays black. Bin 0, whose
    // colour is also black, is sent there.
    if (n < slots && histogram[0]) out.binIndex[0] = static_cast<uint8_t>(slots - 1);

    // This loop runs only when there are more bins than slots, so every slot is filled by then.
    // The start value 999999 exceeds the largest possible distance of 3 * 240^2 = 172800. The
    // strict < keeps the lowest index on a tie.
    for (size_t p = slots; p < n; ++p) {
        const Rgb c = BinColour(ranked[p].bin);
        int best = 0;
        long bestDistance = 999999;
        for (size_t i = 0; i < slots; ++i) {
            const Rgb& e = out.palette[i];
            const long dr = long(c.red) - e.red, dg = long(c.green) - e.green, db = long(c.blue) - e.blue;
            const long d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = static_cast<int>(i);
            }
        }
        out.binIndex[ranked[p].bin] = static_cast<uint8_t>(best);
    }
    return out;
}

bool IndexMapImage(Image& source, Image& target, bool alphaWritten, ProgressSink* progress) {
    // This changes `source` itself, before it is counted.
    if (alphaWritten && source.Alpha()) UndoOverWhite(source, *source.Alpha());
    if (!ConvertToIndexed(source, target, progress)) return false;
    // Same pixels in the same places: the geo-referencing still holds.
    target.SetGeoTiePoints(source.GeoTiePoints());
    const auto& scale = source.GeoPixelScale();
    if (scale.size() >= 2) target.SetGeoPixelScale(scale[0], scale[1], scale.size() > 2 ? scale[2] : 0.0);
    target.SetGeoCrs(source.GeoCrs());
    return true;
}

bool ConvertToIndexed(const Image& source, Image& target, ProgressSink* progress) {
    // Only 24-bit sources are handled.
    if (!source.IsValid() || source.Bpp() != 24) return false;
    const int w = source.Width(), h = source.Height();

    // NoData pixels stay out of the count: a white collar must not share
    // its entry with the white paper of the map.
    const auto nodata = NoDataSample(source);
    // The value_or(0) only satisfies the capture. The lambda is called only when a NoData value
    // exists.
    auto isNoData = [v = nodata.value_or(0)](const uint8_t* s) { return s[0] == v && s[1] == v && s[2] == v; };
    std::array<uint32_t, kColourBins> histogram{};
    {
        CProgressBar bar(progress);
        bar.SetCaption("统计索引...");
        double sum = 0.0;
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = source.Row(y);
            if (nodata) {
                for (int x = 0; x < w; ++x, s += 3)
                    if (!isNoData(s)) ++histogram[ColourBin(s[0], s[1], s[2])];
            } else {
                for (int x = 0; x < w; ++x, s += 3) ++histogram[ColourBin(s[0], s[1], s[2])];
            }
            // Each row adds 100/h. The cast truncates, so the bar may stop just short of 100.
            sum += 100.0 / h;
            bar.SetPos(static_cast<int>(sum));
        }
    }
    // With NoData only 255 slots are ranked, so no map colour receives index 255.
    IndexPalette table = BuildIndexPalette(histogram, nodata ? kNoDataIndex : 256);
    if (nodata) table.palette[kNoDataIndex] = {*nodata, *nodata, *nodata, 0};

    Image indexed;
    if (!indexed.Create(w, h, 8)) {
        target.SetLastError(indexed.LastError());
        return false;
    }
    indexed.SetPalette(std::vector<Rgb>(table.palette.begin(), table.palette.end()));
    CProgressBar bar(progress);
    bar.SetCaption("生成索引...");
    double sum = 0.0;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = source.Row(y);
        uint8_t* d = indexed.Row(y);
        if (nodata) {
            for (int x = 0; x < w; ++x, s += 3) d[x] = isNoData(s) ? kNoDataIndex : table.binIndex[ColourBin(s[0], s[1], s[2])];
        } else {
            for (int x = 0; x < w; ++x, s += 3) d[x] = table.binIndex[ColourBin(s[0], s[1], s[2])];
        }
        sum += 100.0 / h;
        bar.SetPos(static_cast<int>(sum));
    }
    // The same grid of pixels: what marked the margin still does.
    indexed.SetAlpha(source.Alpha());
    // The NoData value becomes the reserved index. Otherwise the source's value carries over
    // unchanged.
    indexed.SetNoData(nodata ? std::optional<double>(kNoDataIndex) : source.NoData());
    target = std::move(indexed);
    return true;
}

} // namespace velmora
