// Facet rectification: triangles over the grid points, the stretched frame
// ring and the free points, each filled through its own exact affine transform.
#include "base/ProgressBar.h"
#include "fitting/LinearAlgebra.h"
#include "rectify/Rectifier.h"
#include "rectify/Resampling.h"
#include "rectify/RowBands.h"
#include "rectify/Triangulator.h"
#include "rectify/LineWalk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velmora {

namespace {

// Below this many pixels a facet is filled on the calling thread alone.
constexpr int64_t kParallelFacetArea = 64 * 1024;
// Facet corners farther than this beyond the output (in pixels) are not walked.
constexpr double kFarBeyond = static_cast<double>(kMaxImageSide);

// Facet corners lie within the output grid (or just beyond it for free
// points); anything else is clamped before it becomes a pixel number.
int PixelOf(double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); }

} // namespace

void Rectifier::FillFacets(Image& out) {
    // Vertex table: output-pixel position and scan position; the triangulator's
    // attribute is the index into it (the point ids stay in RunPoint::id).
    std::vector<RunPoint> vertices;
    Triangulator tri;
    std::vector<int> gridVertex(gridSet_.size(), -1);
    for (size_t k = 0; k < gridSet_.size(); ++k) {
        const RunPoint& p = gridSet_[k];
        if (p.X >= 0 && p.Y >= 0 && p.x >= 0 && p.y >= 0) {
            gridVertex[k] = tri.AddVertex(p.X, p.Y, static_cast<double>(vertices.size()));
            vertices.push_back(p);
        }
    }
    std::vector<int> ringVertex;
    for (size_t k = 0; k + 1 < ring_.size(); ++k) {
        const RingEntry& e = ring_[k];
        if (!e.mapped) {
            ringVertex.push_back(-1);
            continue;
        }
        ringVertex.push_back(tri.AddVertex(e.X, e.Y, static_cast<double>(vertices.size())));
        vertices.push_back({e.X, e.Y, e.x, e.y, e.id});
    }
    for (const RunPoint& p : free_) {
        // A free point needs both positions: without a scan position it maps nowhere.
        if (p.X >= 0 && p.Y >= 0 && p.x >= 0 && p.y >= 0) {
            tri.AddVertex(p.X, p.Y, static_cast<double>(vertices.size()));
            vertices.push_back(p);
        }
    }
    facetVertices_ = static_cast<int>(tri.VertexCount());
    if (!boundary_.empty()) {
        const size_t n = boundary_.size();
        for (size_t k = 0; k + 1 < n; ++k) {
            tri.AddSegment(gridVertex[boundary_[k].gridIndex], gridVertex[boundary_[k + 1].gridIndex]);
            tri.AddSegment(ringVertex[k], ringVertex[(k + 1) % ringVertex.size()]);
        }
    }
    const std::vector<TriangulatorTriangle> triangles = tri.Triangulate();
    facetCount_ = static_cast<int>(triangles.size());

    CProgressBar bar(progress_);
    bar.SetCaption("按格网纠正...");
    bar.SetPos(0);
    const float step = triangles.empty() ? 0.0f : 100.0f / static_cast<float>(triangles.size());
    float progress = 0.0f;

    resampling::SourceView src;
    src.width = source_->Width();
    src.height = source_->Height();
    for (int y = 0; y < src.height; ++y) src.rows.push_back(source_->Row(y));
    const int width = out.Width(), height = out.Height(), bytes = out.Bpp() / 8, kernel = settings_.resampling;
    std::vector<uint8_t*> outRows(height);
    for (int i = 0; i < height; ++i) outRows[i] = out.Row(height - 1 - i);
    // Marks land only inside the image: a facet may reach beyond it.
    auto mark = [&](int mx, int my) {
        if (mx >= 0 && mx < width && my >= 0 && my < height)
            outRows[my][static_cast<size_t>(mx) * bytes] = resampling::kMarker;
    };
    const int threads = WorkerCount(settings_.threads);

    for (const TriangulatorTriangle& t : triangles) {
        if (bar.Cancelled()) break;
        double X[3], Y[3], x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            const RunPoint& v = vertices[static_cast<size_t>(t.v[k].attribute)];
            X[k] = t.v[k].x, Y[k] = t.v[k].y, x[k] = v.x, y[k] = v.y;
        }
        double c[6];
        // A facet whose corners are collinear has no area and no transform:
        // it is left to its neighbours, which own every pixel of its edges.
        // So is a facet reaching absurdly far beyond the image (a free point
        // with a wild ground position): walking its edges would take ages.
        const bool nearby = std::all_of(X, X + 3, [&](double v) { return std::fabs(v) < kFarBeyond + width; }) &&
                            std::all_of(Y, Y + 3, [&](double v) { return std::fabs(v) < kFarBeyond + height; });
        const bool solved = nearby && SolveTriangleAffine(X, Y, x, y, c) &&
                            std::all_of(c, c + 6, [](double v) { return std::isfinite(v); });
        if (!solved) {
            ++skippedFacets_;
        } else {
            int minX = PixelOf(X[0]), maxX = minX, minY = PixelOf(Y[0]), maxY = minY;
            for (int k = 1; k < 3; ++k) {
                minX = std::min(minX, PixelOf(X[k])), maxX = std::max(maxX, PixelOf(X[k]));
                minY = std::min(minY, PixelOf(Y[k])), maxY = std::max(maxY, PixelOf(Y[k]));
            }
            for (int k = 0; k < 3; ++k) {
                const int n = (k + 1) % 3;
                WalkLine(PixelOf(X[k]), PixelOf(Y[k]), PixelOf(X[n]), PixelOf(Y[n]), mark);
            }
            const int colLo = std::max(minX, 0), colHi = std::min(maxX, width - 1);
            const int rowLo = std::max(minY, 0), rowHi = std::min(maxY, height - 1);
            auto fillRows = [&](int first, int last) {
                for (int i = first; i < last; ++i) {
                    uint8_t* row = outRows[i];
                    int start = colLo, end = colHi;
                    while (start <= colHi && row[static_cast<size_t>(start) * bytes] != resampling::kMarker) ++start;
                    if (start > colHi) continue;  // the edges of this row lie outside the image
                    while (row[static_cast<size_t>(end) * bytes] != resampling::kMarker) --end;
                    const double di = i;
                    resampling::FillSpan(src, bytes, kernel, row, start, end, [&](int j, double& sx, double& sy) {
                        sx = c[0] * j + c[1] * di + c[2];
                        sy = c[3] * j + c[4] * di + c[5];
                    }, MaskRow(i, height));
                }
            };
            if (rowHi >= rowLo && colHi >= colLo) {
                const int64_t area = int64_t{rowHi - rowLo + 1} * (colHi - colLo + 1);
                RunInBands(rowLo, rowHi + 1, area >= kParallelFacetArea ? threads : 1, fillRows);
            }
        }
        progress += step;
        bar.SetPos(static_cast<int>(progress));
    }
}

} // namespace velmora
