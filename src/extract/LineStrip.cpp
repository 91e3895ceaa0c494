// Strips: loading from the scan, two-level conversion, cleaning and thinning.
#include "extract/GridLineDetector.h"

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

// Smaller strips cannot hold a line with the border the tracing relies on.
constexpr int kMinStripSide = 8;

} // namespace

// Negative sizes become 0. The buffer is replaced on every call, so row pointers taken before the
// call no longer point into it.
void ByteMatrix::Allocate(int rows, int columns) {
    rows_ = std::max(rows, 0);
    columns_ = std::max(columns, 0);
    // Every strip is written in full before it is read.
    data_.reset(new uint8_t[static_cast<size_t>(rows_) * static_cast<size_t>(columns_)]);
    rowPointers_.resize(static_cast<size_t>(rows_));
    for (int r = 0; r < rows_; ++r)
        rowPointers_[static_cast<size_t>(r)] = data_.get() + static_cast<size_t>(r) * columns_;
}

GridLineDetector::GridLineDetector(Diagnostics& said, const Image& image, int imageKind,
                                   const std::vector<Rgb>* sourcePalette, ByteMatrix& strip,
                                   ByteMatrix& work)
    : said_(said), image_(image), imageKind_(imageKind), sourcePalette_(sourcePalette), strip_(strip),
      work_(work) {
    // Grey tables depend only on the image and the source palette given here, so they are built
    // once per detector.
    BuildGreyTables();
}

// Grey is weighted 0.30 red, 0.59 green and 0.11 blue, with each product taken from a table. The
// source palette is used only if it has at least 256 entries; otherwise the image's own palette is
// used. Indices past the end of the palette take the grey of a default Rgb.
void GridLineDetector::BuildGreyTables() {
    for (int v = 0; v < 256; ++v) {
        redPart_[v] = 0.30 * v;
        greenPart_[v] = 0.59 * v;
        bluePart_[v] = 0.11 * v;
    }
    // Indexed colour: each entry by its luminance, so a line is ink by its
    // darkness whatever its place in the palette (a stretch of the entries
    // sent mid greys to white and took dark-grey grids with them).
    const std::vector<Rgb>& palette =
        (sourcePalette_ && sourcePalette_->size() >= 256) ? *sourcePalette_ : image_.Palette();
    for (int i = 0; i < 256; ++i) {
        const Rgb c = i < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(i)] : Rgb{};
        paletteGrey_[i] = GrayOf(c.red, c.green, c.blue);
    }
}

// Both matrices are indexed with the same strip coordinates, so R and C must fit the smaller of
// the two.
void GridLineDetector::ClipToMatrices() {
    R = std::clamp(R, 0, std::min(strip_.Rows(), work_.Rows()));
    C = std::clamp(C, 0, std::min(strip_.Columns(), work_.Columns()));
}

// loaded_ is cleared first, so every later step is a no-op when loading fails. Only 1, 8 and 24
// bits per pixel are read. In a horizontal strip, row r and column c are image row Y0+r and column
// X0+c. In a vertical strip, column c is image row Y0+c and row r is image column XR-r. For
// example, with X0 = 100, R = 50 and 8 bits, XR = 150, so row 0 reads column 150 and row 49 reads
// column 101.
void GridLineDetector::LoadStrip(StripOrientation o, int x0, int y0) {
    orientation = o;
    X0 = x0;
    Y0 = y0;
    loaded_ = false;
    ClipToMatrices();
    const int bpp = image_.Bpp();
    if (!image_.IsValid() || (bpp != 1 && bpp != 8 && bpp != 24)) return;
    if (R < kMinStripSide || C < kMinStripSide) return;
    loaded_ = true;
    XR = o == StripOrientation::Vertical ? (bpp == 1 ? X0 + R - 1 : X0 + R) : X0 + C;
    const int W = image_.Width(), H = image_.Height();
    // 8-bit data counts as palette indices only for imageKind_ 2; otherwise each byte is taken as
    // its own grey.
    const bool indexed = bpp == 8 && imageKind_ == 2;

    // Columns outside the image read as background. 24-bit pixels are stored blue, green, red, and
    // the summed parts are truncated. 1-bit rows are packed most significant bit first, and a set
    // bit is ink.
    auto pixel = [&](const uint8_t* row, int x) -> uint8_t {
        if (x < 0 || x >= W) return kBackground;
        switch (bpp) {
        case 24: {
            const uint8_t* p = row + 3 * static_cast<size_t>(x);
            return static_cast<uint8_t>(static_cast<int>(redPart_[p[2]] + greenPart_[p[1]] + bluePart_[p[0]]));
        }
        case 8: return indexed ? paletteGrey_[row[x]] : row[x];
        default: return ((row[x >> 3] >> (7 - (x & 7))) & 1) ? kInk : kBackground;
        }
    };

    if (o == StripOrientation::Horizontal) {
        for (int r = 0; r < R; ++r) {
            uint8_t* out = strip_[r];
            const int y = Y0 + r;
            if (y < 0 || y >= H) {
                std::memset(out, kBackground, static_cast<size_t>(C));
                continue;
            }
            const uint8_t* row = image_.Row(y);
            // Columns inside the image, the rest is paper.
            const int from = std::clamp(-X0, 0, C), to = std::clamp(W - X0, from, C);
            std::memset(out, kBackground, static_cast<size_t>(from));
            std::memset(out + to, kBackground, static_cast<size_t>(C - to));
            if (bpp == 8 && !indexed)
                std::memcpy(out + from, row + X0 + from, static_cast<size_t>(to - from));
            else if (bpp == 8)
                for (int c = from; c < to; ++c) out[c] = paletteGrey_[row[X0 + c]];
            else
                for (int c = from; c < to; ++c) out[c] = pixel(row, X0 + c);
        }
    } else {
        // Strip rows run leftwards from XR, strip columns down from Y0; done in
        // bands of image rows so that neither matrix is walked across.
        constexpr int kBand = 64;
        // Each band gathers up to 64 image row pointers. Image rows outside the image leave the
        // whole strip column as background.
        const uint8_t* rows[kBand];
        for (int c0 = 0; c0 < C; c0 += kBand) {
            const int width = std::min(kBand, C - c0);
            for (int k = 0; k < width; ++k) {
                const int y = Y0 + c0 + k;
                rows[k] = (y < 0 || y >= H) ? nullptr : image_.Row(y);
            }
            for (int r = 0; r < R; ++r) {
                uint8_t* out = strip_[r] + c0;
                for (int k = 0; k < width; ++k) out[k] = rows[k] ? pixel(rows[k], XR - r) : kBackground;
            }
        }
    }
}

// The threshold is the mean grey of block pixels that differ by more than 30 from their down-right
// neighbour, so it sits at the brightness of edges. For example, samples of 40 and 200 give 120.
// Fewer than two samples give 30, and the result is clamped to 30..249. The block's last row and
// column serve only as neighbours, yet every pixel of the block is converted.
void GridLineDetector::BinarizeBlock(int r0, int c0, int h, int w) {
    long sum = 0, count = 0;
    for (int r = r0; r < r0 + h - 1; ++r) {
        const uint8_t* row = strip_[r];
        const uint8_t* below = strip_[r + 1];
        for (int c = c0; c < c0 + w - 1; ++c) {
            const int diff = static_cast<int>(row[c]) - below[c + 1];
            if (diff > 30 || diff < -30) {
                sum += row[c];
                ++count;
            }
        }
    }
    int threshold = count < 2 ? 30 : static_cast<int>(sum / count);
    threshold = std::clamp(threshold, 30, 249);
    for (int r = r0; r < r0 + h; ++r) {
        uint8_t* row = strip_[r];
        for (int c = c0; c < c0 + w; ++c) row[c] = row[c] <= threshold ? kInk : kBackground;
    }
}

// 1-bit strips are already two-level when loaded. The leftover right columns form one block of
// full height and the leftover bottom rows one block of full width, and both are handled before
// the 100 x 100 tiles. For C = 250 and R = 120, that gives a 50 x 120 block, a 250 x 20 block and
// tiles at columns 0 and 100.
void GridLineDetector::BinarizeGradientBlocks() {
    if (!loaded_ || image_.Bpp() == 1) return;
    const int rightWidth = C % 100, bottomHeight = R % 100;
    if (rightWidth != 0) BinarizeBlock(0, C - rightWidth, R, rightWidth);
    if (bottomHeight != 0) BinarizeBlock(R - bottomHeight, 0, bottomHeight, C);
    for (int r0 = 0; r0 + 100 <= R; r0 += 100)
        for (int c0 = 0; c0 + 100 <= C; c0 += 100) BinarizeBlock(r0, c0, 100, 100);
}

// One global threshold is used. It maximises between-class variance divided by between-class plus
// weighted within-class variance; since these two add up to the total variance, this picks the
// same threshold as maximising the between-class variance. If the strip holds a single grey level
// the loop never runs, the threshold stays 0, and only value 0 becomes ink.
void GridLineDetector::BinarizeOtsu() {
    if (!loaded_ || image_.Bpp() == 1) return;
    long histogram[256] = {};
    for (int r = 0; r < R; ++r) {
        const uint8_t* row = strip_[r];
        for (int c = 0; c < C; ++c) ++histogram[row[c]];
    }
    const double total = static_cast<double>(R) * C;
    float p[256];
    int lo = 255, hi = 0;
    double meanTotal = 0.0;
    for (int i = 0; i < 256; ++i) {
        p[i] = static_cast<float>(histogram[i] / total);
        if (histogram[i] > 0) {
            lo = std::min(lo, i);
            hi = std::max(hi, i);
        }
        meanTotal += i * static_cast<double>(p[i]);
    }
    int threshold = 0;
    double best = 0.0;
    double w0 = 0.0, s0 = 0.0;
    for (int i = 0; i < lo; ++i) {
        w0 += p[i];
        s0 += i * static_cast<double>(p[i]);
    }
    // At t = hi the upper class is empty and the criterion undefined.
    for (int t = lo; t < hi; ++t) {
        w0 += p[t];
        s0 += t * static_cast<double>(p[t]);
        const double w1 = 1.0 - w0;
        if (w0 <= 0.0 || w1 <= 0.0) continue;
        const double mu0 = s0 / w0;
        const double mu1 = (meanTotal - s0) / w1;
        double v0 = 0.0, v1 = 0.0;
        // Both class variances are recomputed for every candidate threshold, which costs at most
        // 256 x 256 steps per strip.
        for (int i = lo; i <= t; ++i) v0 += (i - mu0) * (i - mu0) * p[i];
        for (int i = t + 1; i <= hi; ++i) v1 += (i - mu1) * (i - mu1) * p[i];
        v0 /= w0;
        v1 /= w1;
        const double between = w0 * w1 * (mu1 - mu0) * (mu1 - mu0);
        const double denominator = between + w1 * v1 + w0 * v0;
        if (denominator <= 0.0) continue;
        const double criterion = between / denominator;
        if (criterion > best) {
            best = criterion;
            threshold = t;
        }
    }
    for (int r = 0; r < R; ++r) {
        uint8_t* row = strip_[r];
        for (int c = 0; c < C; ++c) row[c] = row[c] <= threshold ? kInk : kBackground;
    }
}

// k0 and k1 are stored even when no strip is loaded, because MarkExpectedLine and
// RunSingleLineStrip read them. Columns outside [from, to) become background.
void GridLineDetector::KeepColumns(int keepFrom, int keepTo) {
    k0 = keepFrom;
    k1 = keepTo;
    if (!loaded_) return;
    const int from = std::clamp(keepFrom, 0, C), to = std::clamp(keepTo, from, C);
    for (int r = 0; r < R; ++r) {
        uint8_t* row = strip_[r];
        std::memset(row, kBackground, static_cast<size_t>(from));
        std::memset(row + to, kBackground, static_cast<size_t>(C - to));
    }
}

void GridLineDetector::DrawLine(int x0, int y0, int x1, int y1) {
    WalkDigitalLine(x0, y0, x1, y1, [&](int c, int r) {
        if (InStrip(r, c)) strip_[r][c] = kLinePixel;
    });
}

// Collects consecutive ink along the line. At each non-ink point, a run shorter than shortRun is
// erased. Otherwise the run is erased once three non-ink points follow it, and it is accepted for
// good once it reaches longRun. With 5 and 20, a 3-pixel run is erased at once, while an 8-pixel
// run survives a gap of one or two and grows if ink resumes. A run still open where the line ends
// stays.
void GridLineDetector::SweepLine(int x0, int y0, int x1, int y1, int longRun, int shortRun) {
    run_.clear();
    int gap = 0;
    auto erase = [&] {
        for (uint8_t* p : run_) *p = kBackground;
        run_.clear();
    };
    WalkDigitalLine(x0, y0, x1, y1, [&](int c, int r) {
        if (!InStrip(r, c)) return;
        uint8_t* p = &strip_[r][c];
        if (*p == kInk) {
            run_.push_back(p);
            gap = 0;
            return;
        }
        ++gap;
        if (run_.empty()) return;
        const int length = static_cast<int>(run_.size());
        if (length < shortRun)
            erase();
        else if (gap >= 3)
            erase();
        else if (length >= longRun)
            run_.clear();
    });
    run_.clear();
}

// A run is measured only when a non-ink pixel below closes it, so length = r - start.
void GridLineDetector::ClearVerticalRuns(int shortest, int longest) {
    // Column runs of ink of `shortest` to `longest` pixels that end above a
    // non-ink pixel; a run reaching the last row stays.
    columnState_.assign(static_cast<size_t>(C), -1);
    for (int r = 0; r < R; ++r) {
        const uint8_t* row = strip_[r];
        for (int c = 0; c < C; ++c) {
            int& start = columnState_[static_cast<size_t>(c)];
            if (row[c] == kInk) {
                if (start < 0) start = r;
                continue;
            }
            if (start >= 0) {
                const int length = r - start;
                if (length >= shortest && length <= longest)
                    for (int k = start; k < r; ++k) strip_[k][c] = kBackground;
                start = -1;
            }
        }
    }
}

// The interior is swept with maxRun as the long run and minRun as the short one.
void GridLineDetector::CleanBand() {
    if (!loaded_) return;
    // Horizontal closing with a 1 x 5 window: dilate the ink into the work
    // matrix, then erode it back into the strip.
    for (int r = 0; r < R; ++r) {
        const uint8_t* in = strip_[r];
        uint8_t* out = work_[r];
        std::memset(out, kBackground, static_cast<size_t>(C));
        for (int c = 2; c <= C - 3; ++c) {
            const uint8_t m = std::min(std::min(std::min(in[c - 2], in[c - 1]), std::min(in[c], in[c + 1])), in[c + 2]);
            out[c] = m == kInk ? kInk : kBackground;
        }
    }
    for (int r = 0; r < R; ++r) {
        const uint8_t* in = work_[r];
        uint8_t* out = strip_[r];
        std::memset(out, kInk, static_cast<size_t>(C));
        for (int c = 2; c <= C - 3; ++c) {
            const uint8_t m = std::max(std::max(std::max(in[c - 2], in[c - 1]), std::max(in[c], in[c + 1])), in[c + 2]);
            out[c] = m == kBackground ? kBackground : kInk;
        }
    }

    // Sweep parallel to the expected line between the two boundary lines.
    DrawLine(refX0, refY0, refX1, refY1);
    for (int i = 1; i < sweepCount; ++i)
        SweepLine(refX0, refY0 + i, refX1, refY1 + i, maxRun, minRun);
    if (sweepCount > 1) DrawLine(refX0, refY0 + sweepCount - 1, refX1, refY1 + sweepCount - 1);

    // Clear everything outside the band, boundary lines included (per column,
    // counting the marked pixels passed from the top).
    columnState_.assign(static_cast<size_t>(C), 0);
    // A pixel survives only when exactly one marked pixel lies above it in its column. With marks
    // at rows 10 and 20, rows 11 to 19 stay and everything else is cleared.
    for (int r = 0; r < R; ++r) {
        uint8_t* row = strip_[r];
        for (int c = 0; c < C; ++c) {
            int& marked = columnState_[static_cast<size_t>(c)];
            if (row[c] == kLinePixel) {
                row[c] = kBackground;
                ++marked;
            } else if (marked != 1) {
                row[c] = kBackground;
            }
        }
    }

    // Thick blots and strokes running across the band.
    ClearVerticalRuns(5, R);

    Thin();
}

namespace {

// Neighbour bits in cyclic order N, NE, E, SE, S, SW, W, NW.
struct NeighbourTables {
    uint8_t count[256];
    uint8_t crossings[256];
    NeighbourTables() {
        for (int m = 0; m < 256; ++m) {
            int b = 0, a = 0;
            for (int i = 0; i < 8; ++i) {
                const int here = (m >> i) & 1, next = (m >> ((i + 1) & 7)) & 1;
                b += here;
                if (!here && next) ++a;
            }
            count[m] = static_cast<uint8_t>(b);
            crossings[m] = static_cast<uint8_t>(a);
        }
    }
};

// A function-local static, so the tables are built once, on first use.
const NeighbourTables& Tables() {
    static const NeighbourTables tables;
    return tables;
}

// Anything not background counts as foreground, including traced and line pixels. NeighbourMask
// does no bounds checks, so callers must stay at least one pixel inside the matrix.
inline int Fg(const ByteMatrix& m, int r, int c) { return m[r][c] != kBackground ? 1 : 0; }

inline int NeighbourMask(const ByteMatrix& m, int r, int c) {
    return Fg(m, r - 1, c) | Fg(m, r - 1, c + 1) << 1 | Fg(m, r, c + 1) << 2 | Fg(m, r + 1, c + 1) << 3 |
           Fg(m, r + 1, c) << 4 | Fg(m, r + 1, c - 1) << 5 | Fg(m, r, c - 1) << 6 | Fg(m, r - 1, c - 1) << 7;
}

} // namespace

// Each pass decides every pixel from the previous pass's strip, writes the survivors to work_ as
// ink, then copies them back. It stops when a pass removes nothing. A pixel goes if it has 2 to 6
// neighbours and exactly one crossing. Foreground in the two outer rows and columns on each side
// is dropped.
void GridLineDetector::Thin() {
    if (!loaded_) return;
    const NeighbourTables& t = Tables();
    // Rows without foreground stay so through every pass and are skipped.
    rowFlags_.assign(static_cast<size_t>(R), 0);
    for (int r = 0; r < R; ++r) rowFlags_[static_cast<size_t>(r)] = SkipBackground(strip_[r], 0, C) < C;
    for (;;) {
        int deleted = 0;
        for (int r = 0; r < R; ++r) {
            if (!rowFlags_[static_cast<size_t>(r)]) continue;
            uint8_t* out = work_[r];
            std::memset(out, kBackground, static_cast<size_t>(C));
            if (r < 2 || r > R - 3) continue;
            const uint8_t* row = strip_[r];
            for (int c = SkipBackground(row, 2, C - 2); c <= C - 3; c = SkipBackground(row, c + 1, C - 2)) {
                const int mask = NeighbourMask(strip_, r, c);
                const int b = t.count[mask];
                bool remove = b >= 2 && b <= 6 && t.crossings[mask] == 1;
                if (remove) {
                    const int n = mask & 1, e = (mask >> 2) & 1, s = (mask >> 4) & 1, w = (mask >> 6) & 1;
                    // The pixel stays if the neighbour below (or, for N, S, W, the one to its
                    // left) would itself be removable. Without this, both pixels of a
                    // two-pixel-thick bar could vanish in the same pass.
                    if (e && s && w && t.crossings[NeighbourMask(strip_, r + 1, c)] == 1) remove = false;
                    if (remove && n && s && w && t.crossings[NeighbourMask(strip_, r, c - 1)] == 1)
                        remove = false;
                }
                if (remove)
                    ++deleted;
                else
                    out[c] = kInk;
            }
        }
        for (int r = 0; r < R; ++r) {
            if (!rowFlags_[static_cast<size_t>(r)]) continue;
            std::memcpy(strip_[r], work_[r], static_cast<size_t>(C));
            rowFlags_[static_cast<size_t>(r)] = SkipBackground(strip_[r], 0, C) < C;
        }
        if (deleted == 0) break;
    }
}

// Row 0 is not swept. The sweeps erase horizontal ink runs shorter than 5 at once and accept those
// of 20 or more. The final pass clears horizontal runs of at most 10 columns that end before a
// non-ink pixel; a run reaching the last column stays.
void GridLineDetector::CleanFrameStrip() {
    if (!loaded_) return;
    for (int r = 1; r < R; ++r) SweepLine(0, r, C - 1, r, 20, 5);
    // Bars thinner than three pixels across the strip go.
    ClearVerticalRuns(1, 2);
    for (int r = 0; r < R; ++r) {
        uint8_t* row = strip_[r];
        int runStart = -1;
        for (int c = 0; c < C; ++c) {
            if (row[c] == kInk) {
                if (runStart < 0) runStart = c;
                continue;
            }
            if (runStart >= 0 && c - runStart <= 10) std::memset(row + runStart, kBackground, static_cast<size_t>(c - runStart));
            runStart = -1;
        }
    }
}

// guessed_ is true only while FitSegmentLines runs after a failed selection.
void GridLineDetector::RunGridLineStrip(StripOrientation o, int x0, int y0) {
    LoadStrip(o, x0, y0);
    if (!loaded_) return;
    BinarizeGradientBlocks();
    CleanBand();
    guessed_ = !SelectGridLine();
    FitSegmentLines(lineIndex, true);
    guessed_ = false;
}

void GridLineDetector::RunSingleLineStrip(StripOrientation o, int x0, int y0) {
    LoadStrip(o, x0, y0);
    if (!loaded_) return;
    BinarizeGradientBlocks();
    // Reuses the k0 and k1 already stored, so they must be set before this call.
    KeepColumns(k0, k1);
    CleanBand();
    MarkExpectedLine();
    FitSegmentLines(lineIndex, false);
}

void GridLineDetector::RunFrameStrip(StripOrientation o, int x0, int y0, int edge) {
    LoadStrip(o, x0, y0);
    if (!loaded_) return;
    // Frame strips use one global Otsu threshold rather than block thresholds.
    BinarizeOtsu();
    CleanFrameStrip();
    SelectFrameEdge(edge);
    FitFrameLine(edge);
}

} // namespace velmora
