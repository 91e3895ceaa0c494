#pragma once
// The state and phases of one run of the lattice refinement, shared by the
// measuring (GridRefine.cpp) and the judging near the frame (LatticeJudge.cpp).
#include "extract/GreyRefine.h"
#include "extract/GridLineDetector.h"
#include "extract/LocalFit.h"
#include "extract/SmoothTransform.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::lattice {

inline bool Listed(const GroundPoint& g) { return !(g.X == -1.0 && g.Y == -1.0); }

// Scans coarser than this (about 110 dpi) have lines too faint for one sample.
inline constexpr double kCoarsePxPerMm = 4.3;

inline bool Placed(ImagePoint p) { return p.x >= 0 && p.y >= 0 && std::isfinite(p.x) && std::isfinite(p.y); }

inline double Distance(ImagePoint a, ImagePoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// One run of the lattice refinement: the state its phases share.
class LatticeRefiner {
public:
    LatticeRefiner(const MeasuredScan& scan, GridLattice& lattice, const LineArrays& lines,
                   const std::vector<ImagePoint>& predicted, const ImagePoint cornerImage[4], double scaleDenominator)
        : lattice_(lattice), lines_(lines), predicted_(predicted), cornerImage_(cornerImage),
          scaleDenominator_(scaleDenominator), C(lattice.columns), R(lattice.rows),
          count_(static_cast<size_t>(C) * static_cast<size_t>(R)), grey_(scan) {}

    void Run();

private:
    size_t at(int r, int c) const { return static_cast<size_t>(r) * static_cast<size_t>(C) + static_cast<size_t>(c); }
    bool isCorner(size_t k) const {
        return k == cornerIndex_[0] || k == cornerIndex_[1] || k == cornerIndex_[2] || k == cornerIndex_[3];
    }
    bool near(size_t k) const { return lattice_.nearFrame.size() >= count_ && lattice_.nearFrame[k]; }
    // Points near the frame count only for each other.
    bool listed(size_t k, bool withNear = false) const {
        if (!haveGround_) return Placed(initial_[k]);
        return Listed(lattice_.ground[k]) && (withNear || !near(k));
    }
    ImagePoint expectedAt(size_t k) const { return transform_.Map(lattice_.ground[k].X, lattice_.ground[k].Y); }

    void Prepare();
    void StartFromDetector();
    RefineWindow Window(bool row, int r, int c, ImagePoint centre, bool withNear = false) const;
    bool Measure(int r, int c, GreyLine h, GreyLine v, ImagePoint centre, ImagePoint& out, int reach = 1,
                 ImagePoint* half = nullptr, int capRow = 1 << 20, int capColumn = 1 << 20) const;
    void PointLines(int r, int c, GreyLine& h, GreyLine& v) const;
    void FrameLines(int r, int c, GreyLine& h, GreyLine& v) const;
    bool PredictedLines(int r, int c, GreyLine& h, GreyLine& v) const;
    void MeasureFromPrediction();
    void StartBordersOnFrame();
    void MeasurePoints();
    bool FitTransform();
    bool Remeasure(size_t k, ImagePoint& again, int reach = 2) const;
    void RemeasureOutliers();
    void RecoverPredicted();
    bool TransformLines(size_t k, GreyLine& h, GreyLine& v) const;
    double FrameGap(size_t k, bool acrossRow) const;
    double ParallelGap(size_t k, bool byTransform) const;
    static int HalfGap(double gap) { return gap > 1e6 ? 1 << 20 : static_cast<int>(std::floor(0.5 * gap)); }
    void MeasureNearFrame();
    void PlaceHidden();
    void SettleNearFrame(size_t k, bool found, const GreyLine& h, const GreyLine& v, ImagePoint expected,
                         double agree);
    void TrustWellPlaced();
    void SteadyCoarsePoints();
    void JudgePoints();
    bool ConfirmAt(size_t k, ImagePoint at, ImagePoint& out) const;
    bool FrameAcross(size_t k, double& across, double* sigma = nullptr) const;
    double LineScatter() const;
    bool LineThrough(bool row, int r, int c, LocalFit& fit) const;
    bool BesideFrame(size_t k, bool row, double& across, double& sigma) const;
    bool HeldPlace(size_t k, ImagePoint& place, double& sigma) const;
    void TrustLocallyHeld();
    double LineFrameMm(int r, int c) const;
    void JudgeCorners();
    void CountMisplaced();
    void Store();

    GridLattice& lattice_;
    const LineArrays& lines_;
    const std::vector<ImagePoint>& predicted_;
    const ImagePoint* cornerImage_;
    const double scaleDenominator_;
    const int C, R;
    const size_t count_;
    const GreyScan grey_;

    bool haveGround_ = false;
    size_t cornerIndex_[4] = {};
    GroundXY cornerGround_[4] = {};
    double pxPerMm_ = 0, tolerance_ = 0, skipHalf_ = 0;
    int halfWidth_ = 0;
    std::vector<ImagePoint> initial_, result_;
    std::vector<char> hasLines_, found_;
    std::vector<size_t> index_;
    std::vector<char> refined_;  // per index entry: its lines were found on the grey values
    std::vector<char> use_;
    SmoothTransform transform_;
    ImagePoint corners_[4] = {};
    std::vector<size_t> hidden_;  // near points with a line run into the frame's ink
    double hiddenGap_ = 4.0;      // pixels: a line nearer the frame is not told from it
    int meanOf_ = 1;  // samples a line's centre is taken on where one shows no stroke
    // Per point, which of its lines were centred on the ink (kRowInk,
    // kColumnInk): a line placed by the transform holds no place of its own.
    static constexpr char kRowInk = 1, kColumnInk = 2;
    std::vector<char> inkLines_;
    double lineScatter_ = 0.2;  // pixels: centres about their local line fits
};

} // namespace velmora::lattice
