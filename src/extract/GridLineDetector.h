#pragma once
// Finds one nearly straight dark line in a narrow band of the scan whose
// position is roughly known: copies the band into a byte matrix (the strip),
// makes it two-level, cleans and thins it, picks the line and fits it.
// One detector and one pair of matrices serve every strip of a run.
#include "base/Diagnostics.h"
#include "imagekit/Image.h"
#include "points/ControlPointSet.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace velmora {

// Slope and intercept of a line that was not found.
inline constexpr double NotFoundValue = -999.0;

// Strip values.
inline constexpr uint8_t kInk = 0;
inline constexpr uint8_t kLinePixel = 1;
inline constexpr uint8_t kTraced = 2;
inline constexpr uint8_t kCollected = 253;
inline constexpr uint8_t kBackground = 255;

// Rows of bytes addressed through row pointers; allocated once per run.
class ByteMatrix {
public:
    ByteMatrix() = default;
    ByteMatrix(int rows, int columns) { Allocate(rows, columns); }
    void Allocate(int rows, int columns);
    int Rows() const { return rows_; }
    int Columns() const { return columns_; }
    uint8_t* operator[](int r) { return rowPointers_[static_cast<size_t>(r)]; }
    const uint8_t* operator[](int r) const { return rowPointers_[static_cast<size_t>(r)]; }

private:
    int rows_ = 0, columns_ = 0;
    std::unique_ptr<uint8_t[]> data_;
    std::vector<uint8_t*> rowPointers_;
};

enum class StripOrientation { Horizontal, Vertical };

struct LineSegment {
    int startColumn = 0, startRow = 0, endColumn = 0, endRow = 0;
    int length = 0;
};

struct LinePair {
    int first = 0, second = 0;  // indices into the segment list
    long support = 0;
};

// Where the fitted lines go: y = slope*x + intercept for horizontal lines,
// x = slope*y + intercept for vertical ones, whole-image coordinates.
struct LineOutputs {
    double* hSlope = nullptr;
    double* hIntercept = nullptr;
    double* vSlope = nullptr;
    double* vIntercept = nullptr;
    // Set where the line was not found and the expected line stood in.
    uint8_t* hGuessed = nullptr;
    uint8_t* vGuessed = nullptr;
};

// The first column from c on (below `end`) whose byte is not background;
// `end` when there is none. Background is skipped eight bytes at a time.
inline int SkipBackground(const uint8_t* row, int c, int end) {
    while (c + 8 <= end) {
        uint64_t word;
        std::memcpy(&word, row + c, sizeof word);
        if (word != ~uint64_t{0}) break;
        c += 8;
    }
    while (c < end && row[c] == kBackground) ++c;
    return c;
}

// Calls visit(column, row) for every pixel of the digital straight line from
// (x0, y0) to (x1, y1), in walking order (16.16 fixed point along the major axis).
template <typename Visit>
void WalkDigitalLine(int x0, int y0, int x1, int y1, Visit&& visit) {
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const bool majorY = (dy < 0 ? -dy : dy) > (dx < 0 ? -dx : dx);
    const int64_t major = majorY ? dy : dx, minor = majorY ? dx : dy;
    const int64_t slope = major == 0 ? 0 : (minor * 65536) / major;
    const int64_t step = major < 0 ? -1 : 1;
    // Walking backwards the minor coordinate moves against the slope's sign.
    const int64_t increment = step * slope;
    int64_t m = static_cast<int64_t>(majorY ? x0 : y0) * 65536 + 32768;
    int64_t a = majorY ? y0 : x0;
    const int64_t count = (major < 0 ? -major : major) + 1;
    for (int64_t i = 0; i < count; ++i, a += step, m += increment) {
        const int minorPixel = static_cast<int>(m >> 16);
        if (majorY)
            visit(minorPixel, static_cast<int>(a));
        else
            visit(static_cast<int>(a), minorPixel);
    }
}

class GridLineDetector {
public:
    // The matrices must outlive the detector and be large enough for every
    // strip of the run; a strip is clipped to them. What the strips have to
    // say (a line not found, a fit that failed) goes to `said`.
    GridLineDetector(Diagnostics& said, const Image& image, int imageKind,
                     const std::vector<Rgb>* sourcePalette, ByteMatrix& strip, ByteMatrix& work);

    // Geometry of the current strip (set before LoadStrip).
    int R = 0, C = 0;
    int X0 = 0, Y0 = 0, XR = 0;
    StripOrientation orientation = StripOrientation::Horizontal;
    int e0 = 0, e1 = 0;                       // expected end rows
    int refX0 = 0, refY0 = 0, refX1 = 0, refY1 = 0;  // reference line
    int sweepCount = 0;                       // N
    int k0 = 0, k1 = 0;                       // kept columns (single-line mode)
    int maxRun = 0, minRun = 0;
    int lineIndex = 0;
    bool isRow = true;
    int gridColumns = 0, gridRows = 0;
    const ImagePoint* gridImage = nullptr;
    LineOutputs outputs;

    // True after LoadStrip when the scan depth could be read.
    bool Loaded() const { return loaded_; }
    uint8_t* Row(int r) { return strip_[r]; }

    // Part of the strip steps; see the .cpp files.
    void LoadStrip(StripOrientation orientation, int x0, int y0);
    void BinarizeGradientBlocks();
    void BinarizeOtsu();
    void KeepColumns(int keepFrom, int keepTo);
    void CleanBand();
    void CleanFrameStrip();
    void DrawLine(int x0, int y0, int x1, int y1);
    void SweepLine(int x0, int y0, int x1, int y1, int longRun, int shortRun);
    void Thin();

    bool SelectGridLine();
    void MarkExpectedLine();
    void SelectFrameEdge(int edge);
    int CollectLinePoints();
    void FitSegmentLines(int index, bool absolute);
    void FitFrameLine(int edge);

    // The steps of each mode, in their order, on a strip whose geometry is set.
    void RunGridLineStrip(StripOrientation orientation, int x0, int y0);
    void RunSingleLineStrip(StripOrientation orientation, int x0, int y0);
    void RunFrameStrip(StripOrientation orientation, int x0, int y0, int edge);

    const std::vector<LineSegment>& Segments() const { return segments_; }
    const std::vector<int>& PointColumns() const { return xs_; }
    const std::vector<int>& PointRows() const { return ys_; }

private:
    bool InStrip(int r, int c) const { return r >= 0 && r < R && c >= 0 && c < C; }
    void ClipToMatrices();
    void ClearVerticalRuns(int shortest, int longest);
    void BinarizeBlock(int r0, int c0, int h, int w);
    void TraceStrokes();
    void TraceFrameStrokes(int edge);
    void PairSegments();
    long Support(const LineSegment& s, const LineSegment& u);
    int MarkAlong(const LineSegment& s, const LineSegment& u, bool risingOrder);
    int MarkAlongLine(int x0, int y0, int x1, int y1, bool risingOrder);
    void FillGapsAndExtend();
    void BuildGreyTables();
    std::vector<int> LinePoints() const;

    Diagnostics& said_;
    const Image& image_;
    int imageKind_;
    const std::vector<Rgb>* sourcePalette_;
    ByteMatrix& strip_;
    ByteMatrix& work_;
    bool loaded_ = false;
    bool guessed_ = false;  // the current strip's line is the expected one

    uint8_t paletteGrey_[256] = {};
    double redPart_[256] = {}, greenPart_[256] = {}, bluePart_[256] = {};
    std::vector<uint8_t*> run_;
    std::vector<int> xs_, ys_;
    std::vector<int> fitX_, fitY_;
    std::vector<int> lineRows_, tracedRows_;
    // Pixels of chosen values grouped by column, rows ascending (built by one
    // pass along the rows, so column-ordered walks need not stride the matrix).
    struct ColumnBuckets {
        std::vector<int> start, rows;
        int Begin(int c) const { return start[static_cast<size_t>(c)]; }
        int End(int c) const { return start[static_cast<size_t>(c) + 1]; }
    };
    template <typename Pred>
    void BuildBuckets(ColumnBuckets& buckets, Pred pred);
    ColumnBuckets buckets_;
    std::vector<int> columnState_;
    std::vector<uint8_t> rowFlags_;
    std::vector<LineSegment> segments_;
    std::vector<int> byEnd_;
    std::vector<LinePair> pairs_;
};

// Robust straight line y = slope*x + intercept through integer points: the
// line through a pair of opposite points that most points agree with, then
// least squares over those points. False when it cannot fit; with fewer than
// two points the outputs stay unchanged, with one x value they become 0.
bool FitLineRobust(const int* xs, const int* ys, int n, double tolerance, double& slope,
                   double& intercept);

} // namespace velmora
