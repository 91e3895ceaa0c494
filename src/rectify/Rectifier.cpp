/*
 * Turns a scanned sheet into an output image laid out in plane ground coordinates. Rectify runs
 * the steps in a fixed order. FormGridSet copies the control points into run points, and
 * BuildBoundaryAndRing traces the lattice edge and a ring stretched outward from it.
 * LayOutOutputGrid sizes the output and converts every ground position into output pixels counted
 * from the bottom-left. One of three fills then writes the pixels: triangle facets, an affine fit
 * on the four corners, or a bilinear fit on the lattice. An optional mask, which the fills reach
 * through MaskRow, is then cut to the neatline and NoData and may become the alpha channel;
 * Finalise records the corners' crop box.
 */
#include "rectify/Rectifier.h"

#include "base/Format.h"
#include "base/ProgressBar.h"
#include "fitting/LeastSquares.h"
#include "mapsheet/GaussProjection.h"
#include "rectify/Resampling.h"
#include "rectify/RowBands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {
// An image position counts as set only when both coordinates are non-negative, since -1 marks an
// unset value.
bool ImageSet(const ImagePoint& p) { return p.x >= 0 && p.y >= 0; }

// Truncation toward zero that stays defined for any double.
int TruncToInt(double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e9, 1e9)) : 0; }

// Rows handed to the threads together between two progress updates.
constexpr int kRowsPerChunk = 64;
} // namespace

// Only stores its inputs; all the work happens in Rectify, which checks the source before using
// it.
Rectifier::Rectifier(ProgressSink* progress, const Image* source, const MapParams& params, const ControlPointSet& points,
                     const RectifierSettings& settings)
    : progress_(progress), source_(source), params_(params), points_(points), settings_(settings) {}

void Rectifier::FormGridSet() {
    gridSet_.clear();
    const ControlPointSet& s = points_;
    // A lattice is used only when it has at least 2 x 2 nodes and both arrays cover it; anything
    // smaller falls back to the four corners, so later steps always see at least a 2 x 2 grid.
    const bool lattice = s.HasLattice() && s.gridColumns >= 2 && s.gridRows >= 2 &&
                         static_cast<int>(s.gridGround.size()) >= s.LatticeSize() &&
                         static_cast<int>(s.gridImage.size()) >= s.LatticeSize();
    if (lattice) {
        cols_ = s.gridColumns;
        rows_ = s.gridRows;
        gridSet_.resize(static_cast<size_t>(cols_) * rows_);
        for (int k = 0; k < cols_ * rows_; ++k) {
            RunPoint& p = gridSet_[k];
            p.X = s.gridGround[k].X;
            p.Y = s.gridGround[k].Y;
            p.x = s.gridImage[k].x;
            p.y = s.gridImage[k].y;
            p.id = k;
        }
    } else {
        // The four corners as a 2 x 2 lattice: upper-left, upper-right, lower-left, lower-right.
        cols_ = rows_ = 2;
        // Corners 0-3 run clockwise from the upper-left (the neatline order), so taking 0, 1, 3, 2
        // gives row-major order: upper-left, upper-right, lower-left, lower-right.
        const int order[4] = {0, 1, 3, 2};
        gridSet_.resize(4);
        for (int k = 0; k < 4; ++k) {
            const int c = order[k];
            gridSet_[k] = {s.cornerGround[c].X, s.cornerGround[c].Y, s.cornerImage[c].x, s.cornerImage[c].y, k};
        }
    }
    // corners_ keeps the corners in their own numbering for the affine fit and the crop box,
    // whatever gridSet_ holds.
    for (int c = 0; c < 4; ++c)
        corners_[c] = {s.cornerGround[c].X, s.cornerGround[c].Y, s.cornerImage[c].x, s.cornerImage[c].y, c};
    free_.clear();
    // Stops at the shorter of the two free arrays, so a mismatched pair cannot read past
    // freeImage.
    for (int k = 0; k < s.FreeCount() && k < static_cast<int>(s.freeImage.size()); ++k)
        free_.push_back({s.freeGround[k].X, s.freeGround[k].Y, s.freeImage[k].x, s.freeImage[k].y, kFreeIdBase + k});
}

void Rectifier::BuildBoundaryAndRing() {
    boundary_.clear();
    ring_.clear();
    // Only nodes with a positive ground position join the boundary; each entry remembers its grid
    // index for the facet segments.
    auto add = [&](int r, int c) {
        const int k = r * cols_ + c;
        const RunPoint& p = gridSet_[k];
        if (p.X > 0 && p.Y > 0) boundary_.push_back({p.X, p.Y, k});
    };
    // Walks the lattice edge clockwise: top row left to right, right column downward, bottom row
    // right to left, then the left column upward to row 0. The upward walk adds the upper-left
    // node a second time, closing the loop; a full 3 x 3 lattice gives 9 entries for 8 nodes.
    for (int c = 0; c < cols_; ++c) add(0, c);
    for (int r = 1; r <= rows_ - 2; ++r) add(r, cols_ - 1);
    for (int c = cols_ - 1; c >= 1; --c) add(rows_ - 1, c);
    for (int r = rows_ - 1; r >= 0; --r) add(r, 0);

    const ImagePoint* ci = points_.cornerImage;
    const double left = std::min(ci[0].x, ci[3].x), top = std::min(ci[0].y, ci[1].y);
    const double right = std::max(ci[1].x, ci[2].x), bottom = std::max(ci[2].y, ci[3].y);
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    // The stretch factor is the frame centre's row over its distance from the top edge. With
    // corners at rows 100 and 900, cy = 500, and the top average is 100, giving 500 / 400 = 1.25,
    // so the ring lies 25% farther out than the boundary.
    expansion_ = cy / (cy - (static_cast<double>(ci[0].y) + ci[1].y) / 2);
    const double G = expansion_;
    double gx = 0, gy = 0;
    for (const auto& g : points_.cornerGround) gx += g.X, gy += g.Y;
    gx /= 4, gy /= 4;
    for (size_t k = 0; k < boundary_.size(); ++k) {
        const BoundaryEntry& b = boundary_[k];
        const RunPoint& p = gridSet_[b.gridIndex];
        RingEntry e;
        // Ground positions stretch about the mean of the four corner grounds, and scan positions
        // stretch about the frame centre. The ring therefore keeps the same correspondence, only
        // larger.
        e.X = G * b.X + (1 - G) * gx;
        e.Y = G * b.Y + (1 - G) * gy;
        e.x = static_cast<float>(G * p.x + (1 - G) * cx);
        e.y = static_cast<float>(G * p.y + (1 - G) * cy);
        e.id = kRingIdBase + static_cast<int>(k);
        // A ring point maps only when its boundary node has a scan position; FillFacets gives
        // unmapped ones no vertex.
        e.mapped = ImageSet({p.x, p.y});
        ring_.push_back(e);
    }
    // The last ring entry copies the first (the repeated upper-left node), so it takes the first
    // entry's id to mark the loop as closed.
    if (!ring_.empty()) ring_.back().id = kRingIdBase;
}

bool Rectifier::LayOutOutputGrid() {
    const double ps = params_.pixelSize;
    // Corners that give no expansion factor (all unset, or the upper ones at
    // the frame's centre row) would put infinities into the triangulation.
    for (const RingEntry& e : ring_)
        if (!std::isfinite(e.X) || !std::isfinite(e.Y) || !std::isfinite(e.x) || !std::isfinite(e.y)) {
            error_ = "控制点无法确定纠正影像的范围";
            return false;
        }
    // These extremes are meaningful only when the ring has entries; an empty ring leaves them
    // inverted, and the size check below rejects it.
    double minX = 9999999, maxX = -9999999, minY = 9999999, maxY = -9999999;
    for (const RingEntry& e : ring_) {
        minX = std::min(minX, e.X), maxX = std::max(maxX, e.X);
        minY = std::min(minY, e.Y), maxY = std::max(maxY, e.Y);
    }
    // The margin of 8 ground units is added, then floored to a whole pixel multiple. With minX =
    // 1000.3 and ps = 2, X0 = floor(992.3 / 2) * 2 = 992.
    grid_.X0 = std::floor((minX - 8) / ps) * ps;
    grid_.Y0 = std::floor((minY - 8) / ps) * ps;
    const double X1 = std::floor((maxX + 8) / ps) * ps;
    const double Y1 = std::floor((maxY + 8) / ps) * ps;
    const double h = (Y1 - grid_.Y0) / ps, w = (X1 - grid_.X0) / ps;
    // Nothing sensible can be laid out from a missing ring or a wild pixel size.
    if (!(ps > 0) || ring_.empty() || !std::isfinite(h) || !std::isfinite(w) || h < 1 || w < 1 ||
        h > static_cast<double>(kMaxImageSide) || w > static_cast<double>(kMaxImageSide)) {
        error_ = ring_.empty() || !std::isfinite(h) || !std::isfinite(w)
                     ? "控制点无法确定纠正影像的范围"
                     : Format("纠正影像尺寸无效: %.0f x %.0f 像素", w, h);
        return false;
    }
    grid_.height = static_cast<int>(h);
    // The width is rounded up to a multiple of 8, for example 1001 becomes 1008. The fill comment
    // in Rectify relies on this: rows then have no padding.
    grid_.width = (static_cast<int>(w) + 7) & ~7;
    // Ytop is the ground Y of the top output row; row indices count upward from Y0.
    grid_.Ytop = grid_.Y0 + (grid_.height - 1) * ps;

    auto toPixels = [&](double& X, double& Y) {
        X = (X - grid_.X0) / ps;
        Y = (Y - grid_.Y0) / ps;
    };
    for (auto& b : boundary_) toPixels(b.X, b.Y);
    for (auto& e : ring_) toPixels(e.X, e.Y);
    for (auto& p : gridSet_) {
        // A node without ground gets -1 and id -1 instead of a pixel position, so FillFacets gives
        // it no vertex.
        if (p.X < 0 || p.Y < 0) {
            p.X = p.Y = -1.0;
            p.id = -1;
        } else {
            toPixels(p.X, p.Y);
        }
    }
    for (auto& p : free_) toPixels(p.X, p.Y);
    for (auto& p : corners_) toPixels(p.X, p.Y);
    return true;
}

bool Rectifier::Rectify(Image* output, TransformCoefficients& coefficients) {
    error_.clear();
    diagnostics_ = {};
    facetVertices_ = facetCount_ = skippedFacets_ = 0;
    // Clears the results of any earlier run first, so a failure leaves no stale diagnostics or
    // counts behind.
    if (!source_ || !output || !source_->IsValid()) return false;
    if (source_->Bpp() != 8 && source_->Bpp() != 24) {
        error_ = "该图像格式异常";
        return false;
    }
    FormGridSet();
    BuildBoundaryAndRing();
    if (!LayOutOutputGrid()) return false;

    if (!output->Create(grid_.width, grid_.height, source_->Bpp())) {
        error_ = output->LastError();
        return false;
    }
    output->SetXDpi(static_cast<float>(params_.outputDpi));
    output->SetYDpi(static_cast<float>(params_.outputDpi));
    if (output->Bpp() == 8) output->SetGreyPalette();
    alpha_.reset();
    neatline_.clear();
    mask_.clear();
    // The mask has one byte per output pixel, stored top row first, and starts at 0. It exists
    // only when some output option needs it.
    if (outputOptions_.Any()) mask_.assign(static_cast<size_t>(grid_.width) * grid_.height, 0);

    // A global fill writes every pixel (rows have no padding: the width is a
    // multiple of 8), so only the facets and a failed fit need the background first.
    bool filled = false;
    if (settings_.method == 0) {
        FillBackground(*output);
        FillFacets(*output);
        filled = true;
    } else if (settings_.method == 1) {
        std::vector<Point2d> src, dst;
        // Corner X and Y are output pixels by now, so the fit maps output pixels to scan pixels
        // directly.
        for (const RunPoint& c : corners_) {
            src.push_back({c.X, c.Y});
            dst.push_back({c.x, c.y});
        }
        const bool fitted = FitAffine(src, dst, coefficients, progress_);
        if (!fitted) diagnostics_.Add(DiagnosticCode::FitFailed, Severity::Error, kFitFailedMessage);
        if (fitted) {
            FillGlobal(*output, coefficients, false, "整体仿射变换...");
            filled = true;
        }
    } else {
        std::vector<Point2d> src;
        std::vector<Point2f> dst;
        for (const RunPoint& p : gridSet_) {
            src.push_back({p.X, p.Y});
            dst.push_back({p.x, p.y});
        }
        const bool fitted = FitBilinear(src, dst, coefficients, progress_);
        if (!fitted) diagnostics_.Add(DiagnosticCode::FitFailed, Severity::Error, kFitFailedMessage);
        if (fitted) {
            FillGlobal(*output, coefficients, true, "整体多项式纠正...");
            filled = true;
        }
    }
    // The background fill runs only after a failed fit; the facet path fills it before the facets,
    // because those leave uncovered pixels untouched.
    if (!filled) FillBackground(*output);
    if (outputOptions_.Any()) MarkNoMap(*output);
    Finalise(*output);
    return true;
}

// The fills count rows from the bottom, while the mask is stored top-down. With height 100, row 0
// from the bottom is mask row 99. Returns null when no mask exists, so callers must accept that.
uint8_t* Rectifier::MaskRow(int rowFromBottom, int height) {
    if (mask_.empty()) return nullptr;
    return mask_.data() + static_cast<size_t>(height - 1 - rowFromBottom) * static_cast<size_t>(grid_.width);
}

void Rectifier::BuildNeatline() {
    neatline_.clear();
    const ControlPointSet& s = points_;
    const double ps = params_.pixelSize;
    auto toPixels = [&](double X, double Y) { return std::pair{(X - grid_.X0) / ps, (Y - grid_.Y0) / ps}; };
    // A frame of meridians and parallels: the corners' longitude and latitude
    // project onto their ground positions.
    const CGaussProjection gk(params_.datum);
    const double L0 = DmsToRadians(params_.centralMeridian);
    double B[4], L[4];
    bool geographic = true;
    // The geographic frame is used only when all four corners' longitude and latitude project
    // within half a unit of their ground positions. The first corner that misses stops the test.
    for (int c = 0; c < 4 && geographic; ++c) {
        B[c] = DmsToRadians(s.cornerLatitude[c]);
        L[c] = DmsToRadians(s.cornerLongitude[c]);
        double north = 0, east = 0;
        gk.Forward(B[c], L[c], L0, 0, 500000, north, east);
        geographic = std::isfinite(north) && std::isfinite(east) && std::fabs(east - s.cornerGround[c].X) < 0.5 &&
                     std::fabs(north - s.cornerGround[c].Y) < 0.5;
    }
    // Upper-left, upper-right, lower-right, lower-left, back to the start.
    constexpr int kSteps = 64;
    for (int c = 0; c < 4; ++c) {
        const int n = (c + 1) % 4;
        if (!geographic) {
            neatline_.push_back(toPixels(s.cornerGround[c].X, s.cornerGround[c].Y));
            continue;
        }
        // Each side takes 64 steps linear in latitude and longitude, so it follows the projected
        // meridian or parallel rather than a straight chord.
        for (int k = 0; k < kSteps; ++k) {
            const double t = static_cast<double>(k) / kSteps;
            double north = 0, east = 0;
            gk.Forward(B[c] + t * (B[n] - B[c]), L[c] + t * (L[n] - L[c]), L0, 0, 500000, north, east);
            // The corners themselves exactly as the control points have them.
            if (k == 0) east = s.cornerGround[c].X, north = s.cornerGround[c].Y;
            neatline_.push_back(toPixels(east, north));
        }
    }
    // The first point is repeated at the end, so the crossing loop sees every side, including the
    // closing one.
    neatline_.push_back(neatline_.front());
}

void Rectifier::MarkNoMap(Image& out) {
    const int width = out.Width(), height = out.Height();
    if (outputOptions_.clipNeatline) {
        BuildNeatline();
        // Pixel centres inside the ring, by crossings: an edge counts for rows
        // from its lower end up to, not including, its upper end, and a span
        // takes the columns from its left crossing up to, not including, its
        // right one; two sheets sharing an edge thus never share a pixel.
        std::vector<double> crossings;
        for (int r = 0; r < height; ++r) {
            // Neatline y counts from the bottom like the fills, while r is a top-down mask row;
            // this converts between them.
            const double y = height - 1 - r;
            crossings.clear();
            for (size_t k = 0; k + 1 < neatline_.size(); ++k) {
                const auto [x0, y0] = neatline_[k];
                const auto [x1, y1] = neatline_[k + 1];
                if ((y0 <= y && y < y1) || (y1 <= y && y < y0))
                    crossings.push_back(x0 + (y - y0) / (y1 - y0) * (x1 - x0));
            }
            std::sort(crossings.begin(), crossings.end());
            uint8_t* m = mask_.data() + static_cast<size_t>(r) * width;
            int j = 0;
            // Crossings pair up left to right. With 10.2 and 20.0, columns 11 to 19 stay as the
            // fill left them, and everything outside the pairs is set to 0. An unpaired last
            // crossing is ignored.
            for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
                const int in = static_cast<int>(std::clamp(std::ceil(crossings[k]), 0.0, double(width)));
                const int outAt = static_cast<int>(std::clamp(std::ceil(crossings[k + 1]), 0.0, double(width)));
                for (; j < in; ++j) m[j] = 0;
                j = std::max(j, outAt);
            }
            for (; j < width; ++j) m[j] = 0;
        }
    }
    if (outputOptions_.nodata) {
        const uint8_t v = *outputOptions_.nodata;
        const int bytes = out.Bpp() / 8;
        RunInBands(0, height, WorkerCount(settings_.threads), [&](int first, int last) {
            for (int r = first; r < last; ++r) {
                uint8_t* row = out.Row(r);
                const uint8_t* m = mask_.data() + static_cast<size_t>(r) * width;
                for (int j = 0; j < width; ++j) {
                    uint8_t* p = row + static_cast<size_t>(j) * bytes;
                    // Pixels outside the map take the NoData value in every byte.
                    if (!m[j]) {
                        std::memset(p, v, static_cast<size_t>(bytes));
                    } else if (p[0] == v && (bytes == 1 || (p[1] == v && p[2] == v))) {
                        p[0] = static_cast<uint8_t>(v ^ 1);  // a map pixel never reads as NoData
                    }
                }
            }
        });
    }
    // The alpha plane takes the mask by move. It is produced when asked for, or when no NoData
    // value could otherwise mark the pixels off the map.
    if (outputOptions_.alpha || !outputOptions_.nodata)
        alpha_ = std::make_shared<const std::vector<uint8_t>>(std::move(mask_));
    // Leaves the mask empty after the move, so MaskRow returns null from here on.
    mask_.clear();
}

void Rectifier::FillGlobal(Image& out, const TransformCoefficients& t, bool bilinearTerm, const char* caption) {
    CProgressBar bar(progress_);
    bar.SetCaption(caption);
    bar.SetPos(0);
    resampling::SourceView src;
    src.width = source_->Width();
    src.height = source_->Height();
    for (int y = 0; y < src.height; ++y) src.rows.push_back(source_->Row(y));
    const int height = out.Height(), width = out.Width();
    const int bytes = out.Bpp() / 8, kernel = settings_.resampling;
    // Row i counts from the bottom, matching the output grid's Y0, so a coefficient applied to (j,
    // i) gives the scan position.
    std::vector<uint8_t*> outRows(height);  // row i counted from the bottom
    for (int i = 0; i < height; ++i) outRows[i] = out.Row(height - 1 - i);

    auto fillRows = [&](int first, int last) {
        for (int i = first; i < last; ++i) {
            const double di = i;
            if (bilinearTerm) {
                resampling::FillSpan(src, bytes, kernel, outRows[i], 0, width - 1, [&](int j, double& x, double& y) {
                    const double dj = j;
                    x = t.term[0].x + dj * t.term[1].x + di * t.term[2].x + dj * di * t.term[3].x;
                    y = t.term[0].y + dj * t.term[1].y + di * t.term[2].y + dj * di * t.term[3].y;
                }, MaskRow(i, height));
            } else {
                resampling::FillSpan(src, bytes, kernel, outRows[i], 0, width - 1, [&](int j, double& x, double& y) {
                    const double dj = j;
                    x = t.term[0].x + dj * t.term[1].x + di * t.term[2].x;
                    y = t.term[0].y + dj * t.term[1].y + di * t.term[2].y;
                }, MaskRow(i, height));
            }
        }
    };
    const int threads = WorkerCount(settings_.threads);
    const float step = 100.0f / static_cast<float>(height);
    float progress = 0.0f;
    // Rows go out in chunks of 64 rows. Cancellation is checked only between chunks, and progress
    // advances by 100 / height per row.
    for (int first = 0; first < height && !bar.Cancelled(); first += kRowsPerChunk) {
        const int last = std::min(height, first + kRowsPerChunk);
        RunInBands(first, last, threads, fillRows);
        for (int i = first; i < last; ++i) {
            progress += step;
            bar.SetPos(static_cast<int>(progress));
        }
    }
}

void Rectifier::FillBackground(Image& out) {
    uint8_t* bits = out.Bits();
    const size_t stride = out.Stride();
    RunInBands(0, out.Height(), WorkerCount(settings_.threads), [&](int first, int last) {
        // Each band clears whole rows, padding included, with one contiguous memset.
        std::memset(bits + stride * first, resampling::kBackground, stride * static_cast<size_t>(last - first));
    });
}

void Rectifier::Finalise(Image& out) {
    int left = 999999999, right = -999999999, low = 999999999, high = -999999999;
    for (const RunPoint& c : corners_) {
        // Non-finite corner positions count as 0 rather than overflowing the cast.
        const int X = TruncToInt(c.X), Y = TruncToInt(c.Y);
        left = std::min(left, X), right = std::max(right, X);
        low = std::min(low, Y), high = std::max(high, Y);
    }
    // Output rows count from the bottom, so the top of the crop box is height minus the highest
    // corner. With height 1000 and corners between 50 and 950, rows 50 to 950 are kept.
    crop_ = {left, out.Height() - high, right, out.Height() - low};
    if (settings_.bilevelOutput) {
        out.Threshold(128);
        out.SetXDpi(static_cast<float>(params_.outputDpi));
        out.SetYDpi(static_cast<float>(params_.outputDpi));
    }
}

} // namespace velmora
