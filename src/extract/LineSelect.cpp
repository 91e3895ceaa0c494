// Picking the line out of a cleaned strip: stroke tracing, pairing of a left
// and a right stroke, marking the chosen line and collecting its pixels.
#include "extract/GridLineDetector.h"

#include "base/Format.h"

#include <algorithm>
#include <cstdlib>

namespace velmora {

namespace {

// Up-left, up, up-right, right, down-right, down, down-left, left.
constexpr int kRowStep[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
// Tables are indexed together, so step k moves to one of the eight neighbours. The order matters:
// TraceStrokes follows the last ink neighbour in this order, and CollectLinePoints follows the
// first.
constexpr int kColumnStep[8] = {-1, 0, 1, 1, 1, 0, -1, -1};

} // namespace

// A counting sort by column. The first pass counts matches of each column into start[c+1]. The
// prefix sum then makes start[c] the first slot of column c and start[C] the total. For example, 2
// hits in column 0 and 3 in column 1 give start = {0, 2, 5}. The second pass fills the slots in
// increasing row order, so each column's rows are listed top to bottom.
template <typename Pred>
void GridLineDetector::BuildBuckets(ColumnBuckets& buckets, Pred pred) {
    // Only values other than background are ever bucketed.
    buckets.start.assign(static_cast<size_t>(C) + 1, 0);
    int total = 0;
    for (int r = 0; r < R; ++r) {
        const uint8_t* row = strip_[r];
        for (int c = SkipBackground(row, 0, C); c < C; c = SkipBackground(row, c + 1, C))
            if (pred(row[c])) ++buckets.start[static_cast<size_t>(c) + 1];
    }
    for (int c = 0; c < C; ++c) buckets.start[static_cast<size_t>(c) + 1] += buckets.start[static_cast<size_t>(c)];
    total = buckets.start[static_cast<size_t>(C)];
    buckets.rows.resize(static_cast<size_t>(total));
    // Write cursors, one per column, begin at each column's first slot and are advanced as rows
    // are stored.
    columnState_.assign(buckets.start.begin(), buckets.start.end() - 1);
    // With no matches, rows stays empty and the second pass is skipped.
    if (total == 0) return;
    for (int r = 0; r < R; ++r) {
        const uint8_t* row = strip_[r];
        for (int c = SkipBackground(row, 0, C); c < C; c = SkipBackground(row, c + 1, C))
            if (pred(row[c])) buckets.rows[static_cast<size_t>(columnState_[static_cast<size_t>(c)]++)] = r;
    }
}

// Each untraced ink pixel starts a stroke. At every step, all ink neighbours of the current pixel
// become traced, so side branches are used up and never start strokes of their own. The walk then
// moves to the last of those neighbours in table order. The length counts only the pixels on the
// walk's path. Strokes are appended in order of start column, then start row, and PairSegments
// relies on that order.
void GridLineDetector::TraceStrokes() {
    segments_.clear();
    // Column by column from the left, each from the top; walks only turn ink
    // into traced pixels, so the ink listed beforehand is all there is to visit.
    BuildBuckets(buckets_, [](uint8_t v) { return v == kInk; });
    for (int c = 0; c < C; ++c) {
        for (int i = buckets_.Begin(c); i < buckets_.End(c); ++i) {
            const int r = buckets_.rows[static_cast<size_t>(i)];
            // Pixels already used up as neighbours by an earlier walk are not starts.
            if (strip_[r][c] != kInk) continue;
            LineSegment segment;
            segment.startColumn = c;
            segment.startRow = r;
            strip_[r][c] = kTraced;
            int cr = r, cc = c, length = 1;
            for (;;) {
                int nextRow = -1, nextColumn = -1;
                // All ink neighbours are marked before moving. For example, if both right (k=3)
                // and down-right (k=4) are ink, both become traced and the walk continues
                // down-right.
                for (int k = 0; k < 8; ++k) {
                    const int nr = cr + kRowStep[k], nc = cc + kColumnStep[k];
                    if (!InStrip(nr, nc) || strip_[nr][nc] != kInk) continue;
                    strip_[nr][nc] = kTraced;
                    nextRow = nr;
                    nextColumn = nc;
                }
                if (nextRow < 0) break;
                cr = nextRow;
                cc = nextColumn;
                ++length;
            }
            segment.endColumn = cc;
            segment.endRow = cr;
            segment.length = length;
            segments_.push_back(segment);
        }
    }
}

// Counts traced pixels in a ten-row window, from r-5 up to r+4, around each point of the straight
// line from s's start to u's end. Columns outside the strip add nothing, and the window is clipped
// at the top and bottom rows.
long GridLineDetector::Support(const LineSegment& s, const LineSegment& u) {
    long support = 0;
    WalkDigitalLine(s.startColumn, s.startRow, u.endColumn, u.endRow, [&](int c, int r) {
        if (c < 0 || c >= C) return;
        const int to = std::min(R, r + 5);
        for (int k = std::max(0, r - 5); k < to; ++k)
            if (strip_[k][c] == kTraced) ++support;
    });
    return support;
}

// Pairs every left candidate with every right candidate. A left candidate has length at least 3
// and starts in the left quarter; a right candidate ends in the right quarter and may have any
// length. For C = 200 the limits are columns 50 and 150. A single stroke spanning both quarters
// pairs with itself. Each pair is scored by Support.
void GridLineDetector::PairSegments() {
    pairs_.clear();
    const int n = static_cast<int>(segments_.size());
    byEnd_.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) byEnd_[static_cast<size_t>(i)] = i;
    // byEnd_ lists segment indices by falling end column, so the inner loop can stop at the first
    // end left of rightLimit.
    std::stable_sort(byEnd_.begin(), byEnd_.end(), [&](int a, int b) {
        return segments_[static_cast<size_t>(a)].endColumn > segments_[static_cast<size_t>(b)].endColumn;
    });
    const int leftLimit = C / 4, rightLimit = (3 * C) / 4;
    for (int s = 0; s < n; ++s) {
        const LineSegment& first = segments_[static_cast<size_t>(s)];
        if (first.length < 3) continue;
        // segments_ is ordered by start column, so no later segment can start inside the left
        // quarter.
        if (first.startColumn > leftLimit) break;
        for (int u : byEnd_) {
            const LineSegment& second = segments_[static_cast<size_t>(u)];
            if (second.endColumn < rightLimit) break;
            pairs_.push_back({s, u, Support(first, second)});
        }
    }
}

// At each point of the line, rows are tried at offsets 0, ±1 and ±2. The first traced pixel found
// becomes a line pixel, so each point marks at most one pixel. The rising order tries the row
// above before the row below at each distance. The return value is the number of pixels marked.
int GridLineDetector::MarkAlongLine(int x0, int y0, int x1, int y1, bool risingOrder) {
    static constexpr int kRising[5] = {0, -1, 1, -2, 2};
    static constexpr int kFalling[5] = {0, 1, -1, 2, -2};
    const int* order = risingOrder ? kRising : kFalling;
    int marked = 0;
    WalkDigitalLine(x0, y0, x1, y1, [&](int c, int r) {
        for (int k = 0; k < 5; ++k) {
            const int rr = r + order[k];
            if (!InStrip(rr, c)) continue;
            if (strip_[rr][c] == kTraced) {
                strip_[rr][c] = kLinePixel;
                ++marked;
                break;
            }
        }
    });
    return marked;
}

int GridLineDetector::MarkAlong(const LineSegment& s, const LineSegment& u, bool risingOrder) {
    return MarkAlongLine(s.startColumn, s.startRow, u.endColumn, u.endRow, risingOrder);
}

// Runs two passes over the line and traced pixels. The buckets are built once; their membership
// stays valid because both passes only swap these two values.
void GridLineDetector::FillGapsAndExtend() {
    // Each column is handled on its own, so its line and traced pixels can be
    // listed for all columns at once.
    BuildBuckets(buckets_, [](uint8_t v) { return v == kLinePixel || v == kTraced; });
    rowFlags_.assign(static_cast<size_t>(R), 0);
    for (int r : buckets_.rows) rowFlags_[static_cast<size_t>(r)] = 1;

    // Gap filling from the right: follow traced pixels next to the last line row.
    int last = 0;
    // Gap filling runs from the right edge down to column 1, so column 0 is never handled here.
    // `last` carries the most recent line row leftwards from column to column.
    for (int c = C - 1; c >= 1; --c) {
        lineRows_.clear();
        tracedRows_.clear();
        for (int i = buckets_.Begin(c); i < buckets_.End(c); ++i) {
            const int r = buckets_.rows[static_cast<size_t>(i)];
            if (strip_[r][c] == kLinePixel)
                lineRows_.push_back(r);
            else
                tracedRows_.push_back(r);
        }
        // The rows are listed top to bottom, so back() is the lowest line pixel of the column.
        if (!lineRows_.empty()) last = lineRows_.back();
        // A column with exactly one line pixel is kept as it is.
        if (lineRows_.size() == 1) continue;
        for (int r : lineRows_) strip_[r][c] = kTraced;
        int changed = 0;
        // Traced pixels within one row of `last` become line pixels, and each one moves `last` on.
        // With last = 40 and traced rows 39 and 41, row 39 is taken (last becomes 39) and 41 is
        // then 2 away, so it is skipped.
        for (int r : tracedRows_) {
            if (std::abs(r - last) < 2) {
                strip_[r][c] = kLinePixel;
                last = r;
                ++changed;
            }
        }
        // With more than one new line pixel the column is ambiguous. Every traced row goes back,
        // and the line rows that were reset above stay traced, so the column ends with no line
        // pixel.
        if (changed > 1)
            for (int r : tracedRows_) strip_[r][c] = kTraced;
    }
    // Extension to the right along consecutive traced pixels. Rows without
    // line or traced pixels never gain any here.
    for (int r = 0; r < R; ++r) {
        // rowFlags_ records the rows that held line or traced pixels when the buckets were built.
        if (!rowFlags_[static_cast<size_t>(r)]) continue;
        for (int c = 1; c < C; ++c) {
            // The row is scanned left to right, so a pixel just made a line pixel becomes the left
            // neighbour of the next column. A run of traced pixels is therefore taken over in
            // full.
            if (strip_[r][c] != kTraced || strip_[r][c - 1] != kLinePixel) continue;
            // Before column c takes this row, line pixels at rows r-5 to r+4 of the same column
            // whose left neighbour is not a line pixel go back to traced.
            const int from = std::max(0, r - 5), to = std::min(R - 1, r + 4);
            for (int k = from; k <= to; ++k)
                if (strip_[k][c] == kLinePixel && strip_[k][c - 1] != kLinePixel) strip_[k][c] = kTraced;
            strip_[r][c] = kLinePixel;
        }
    }
}

// The lattice points of the current line, the ones a miss concerns.
std::vector<int> GridLineDetector::LinePoints() const {
    std::vector<int> points;
    const int n = isRow ? gridColumns : gridRows;
    if (lineIndex < 0 || lineIndex >= (isRow ? gridRows : gridColumns)) return points;
    for (int i = 0; i < n; ++i) points.push_back(isRow ? lineIndex * gridColumns + i : i * gridColumns + lineIndex);
    return points;
}

// Returns false when no pair exists. In that case it reports a warning and draws the straight line
// from (0, e0) to (C-1, e1) in place of a found one. Otherwise the pair with the most support is
// marked, unless the runner-up fits the expected end rows better.
bool GridLineDetector::SelectGridLine() {
    if (!loaded_) return false;
    TraceStrokes();
    PairSegments();
    if (pairs_.empty()) {
        said_.Add(DiagnosticCode::GridLineNotFound, Severity::Warning,
                  Format(isRow ? "第%d行找不到格网线" : "第%d列找不到格网线", lineIndex), LinePoints());
        DrawLine(0, e0, C - 1, e1);
        return false;
    }
    // The sort is stable, so among pairs with equal support the generation order decides.
    std::stable_sort(pairs_.begin(), pairs_.end(),
                     [](const LinePair& a, const LinePair& b) { return a.support > b.support; });
    const LinePair* chosen = &pairs_[0];
    if (pairs_.size() >= 2) {
        auto deviation = [&](const LinePair& p) {
            return std::abs(segments_[static_cast<size_t>(p.first)].startRow - e0) +
                   std::abs(segments_[static_cast<size_t>(p.second)].endRow - e1);
        };
        // The runner-up wins only if its deviation is more than 10 smaller and its support exceeds
        // C/4. For example, deviations of 25 and 12 qualify, since 12 < 15.
        if (deviation(pairs_[1]) < deviation(pairs_[0]) - 10 && pairs_[1].support > C / 4) chosen = &pairs_[1];
    }
    MarkAlong(segments_[static_cast<size_t>(chosen->first)], segments_[static_cast<size_t>(chosen->second)],
              e0 > e1);
    FillGapsAndExtend();
    return true;
}

// Remaining ink is first turned into traced pixels so that MarkAlongLine can take it. If fewer
// than C/10 pixels are marked (under 30 for C = 300), the expected line is drawn outright.
void GridLineDetector::MarkExpectedLine() {
    if (!loaded_) return;
    for (int r = 0; r < R; ++r) {
        uint8_t* row = strip_[r];
        for (int c = 0; c < C; ++c)
            if (row[c] == kInk) row[c] = kTraced;
    }
    const int marked = MarkAlongLine(k0, e0, k1, e1, e0 > e1);
    if (marked < C / 10) DrawLine(k0, e0, k1, e1);
    FillGapsAndExtend();
}

// Edges 0 and 3 have the sheet's outside at the top. Each walk steps one column right per move,
// trying the outward diagonal first, then straight on, then inward. It stops when the next column
// offers no ink, or when the pixel on the outside of the new position is ink, which means the walk
// is no longer on the bar's outer boundary. Only strokes longer than 30 pixels are kept. They are
// listed by increasing start column, as PairSegments needs.
void GridLineDetector::TraceFrameStrokes(int edge) {
    segments_.clear();
    const bool outsideAtTop = edge == 0 || edge == 3;
    // Walk along the outer boundary of a thick bar, away from the sheet's outside.
    const int firstStep = outsideAtTop ? -1 : 1;  // up-right first (top) or down-right first
    const int outsideRow = outsideAtTop ? -1 : 1;
    auto trace = [&](int r, int c) {
        LineSegment segment;
        segment.startColumn = c;
        segment.startRow = r;
        strip_[r][c] = kTraced;
        int length = 1;
        for (;;) {
            bool moved = false;
            for (int dr : {firstStep, 0, -firstStep}) {
                const int nr = r + dr, nc = c + 1;
                if (!InStrip(nr, nc) || strip_[nr][nc] != kInk) continue;
                strip_[nr][nc] = kTraced;
                r = nr;
                c = nc;
                ++length;
                moved = true;
                break;
            }
            if (!moved) break;
            const int sr = r + outsideRow;
            if (InStrip(sr, c) && strip_[sr][c] == kInk) break;
        }
        segment.endColumn = c;
        segment.endRow = r;
        segment.length = length;
        if (length > 30) segments_.push_back(segment);
    };
    // The first pixel that is not background in each column, met from the
    // outside; walks only turn ink into traced pixels, which keeps it.
    columnState_.assign(static_cast<size_t>(C), -1);
    auto firstHits = [&](int r) {
        const uint8_t* row = strip_[r];
        for (int c = SkipBackground(row, 0, C); c < C; c = SkipBackground(row, c + 1, C))
            if (columnState_[static_cast<size_t>(c)] < 0) columnState_[static_cast<size_t>(c)] = r;
    };
    // From the top, rows 4 to R-5 are searched; from the bottom, rows R-4 down to 5.
    if (outsideAtTop)
        for (int r = 4; r <= R - 5; ++r) firstHits(r);
    else
        for (int r = R - 4; r >= 5; --r) firstHits(r);
    for (int c = 0; c < C; ++c) {
        const int r = columnState_[static_cast<size_t>(c)];
        // An earlier walk may already have traced this pixel, and then it is not a start.
        if (r >= 0 && strip_[r][c] == kInk) trace(r, c);
    }
}

// Clears the two top and two bottom rows, then traces and pairs. The pair with the strictly
// highest support wins, so ties keep the first pair listed. The pair is always marked in rising
// order, and no gap filling follows.
void GridLineDetector::SelectFrameEdge(int edge) {
    if (!loaded_) return;
    for (int r : {0, 1, R - 2, R - 1}) std::fill(strip_[r], strip_[r] + C, kBackground);
    TraceFrameStrokes(edge);
    PairSegments();
    if (pairs_.empty()) {
        // The expected position stands in, millimetres from the edge: said, never silent.
        static constexpr const char* kEdgeNames[4] = {"上", "下", "左", "右"};
        said_.Add(DiagnosticCode::FrameLineNotFound, Severity::Warning,
                  Format("找不到%s图廓线", kEdgeNames[std::clamp(edge, 0, 3)]));
        DrawLine(0, e0, C - 1, e1);
        return;
    }
    const LinePair* best = &pairs_[0];
    for (const LinePair& p : pairs_)
        if (p.support > best->support) best = &p;
    MarkAlong(segments_[static_cast<size_t>(best->first)], segments_[static_cast<size_t>(best->second)], true);
}

// Scans the columns from the left. It takes the top-most line pixel of a column and follows
// 8-connected line pixels, taking the first neighbour in table order. Each point is recorded and
// made collected, so no point is recorded twice. Scanning resumes one column after the chain's
// last point. Line pixels off the chain in the columns it skipped are not collected.
int GridLineDetector::CollectLinePoints() {
    xs_.clear();
    ys_.clear();
    if (!loaded_) return 0;
    // Chains only turn line pixels into collected ones: the top-most line
    // pixel of a column is the first listed one still unchanged.
    BuildBuckets(buckets_, [](uint8_t v) { return v == kLinePixel; });
    int c = 0;
    while (c < C) {
        int r = -1;
        for (int i = buckets_.Begin(c); i < buckets_.End(c); ++i) {
            const int row = buckets_.rows[static_cast<size_t>(i)];
            if (strip_[row][c] == kLinePixel) {
                r = row;
                break;
            }
        }
        if (r < 0) {
            ++c;
            continue;
        }
        int cr = r, cc = c;
        for (;;) {
            xs_.push_back(cc);
            ys_.push_back(cr);
            strip_[cr][cc] = kCollected;
            int k = 0;
            for (; k < 8; ++k) {
                const int nr = cr + kRowStep[k], nc = cc + kColumnStep[k];
                if (InStrip(nr, nc) && strip_[nr][nc] == kLinePixel) {
                    cr = nr;
                    cc = nc;
                    break;
                }
            }
            if (k == 8) break;
        }
        c = cc + 1;
    }
    return static_cast<int>(xs_.size());
}

} // namespace velmora
