#pragma once
// The control points tying the scan to map coordinates: four sheet corners,
// the kilometre-grid lattice and free points. -1 marks an unset coordinate.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velmora {

struct ImagePoint {
    float x = -1.0f, y = -1.0f;
    bool operator==(const ImagePoint&) const = default;
};

struct GroundPoint {
    double X = -1.0, Y = -1.0;
    int32_t Id = -1;
    int32_t Reserved = 0;
    bool operator==(const GroundPoint&) const = default;
};

struct GroundXY {
    double X = -1.0, Y = -1.0;
    bool operator==(const GroundXY&) const = default;
};

// How the extraction placed a point: measured on the scan, left at its
// predicted position (its lines were not found), or measured but standing out
// from the smooth transform through the others. None for points placed by hand
// or read from a file.
enum class PointStatus : uint8_t { None, Measured, Predicted, Doubtful };

// "measured", "predicted", "doubtful"; empty for None.
const char* PointStatusName(PointStatus status);

// One point as the table and the views read it: where it lies on the ground
// and on the scan, and how the extraction judged it.
struct ControlPoint {
    GroundXY ground;
    int32_t id = -1;
    ImagePoint image;
    PointStatus status = PointStatus::None;
    float residual = 0.0f;  // pixels from the smooth transform through the others
};

// The values the table edits in place.
enum class PointField { GroundX, GroundY, ImageX, ImageY };

// What one change of the set touched. Corners are named apart, since their
// numbers 0-3 would name lattice points.
struct PointsChange {
    std::vector<int> points;   // point numbers (lattice, then free)
    std::vector<int> corners;  // sheet corners 0-3
    bool whole = false;        // points came or went: numbers may have shifted
};
using PointsListener = std::function<void(const PointsChange&)>;

class ControlPointSet {
    // Who hears of changes belongs to the set in its place, not to its value:
    // copies (undo snapshots, a worker's inputs) and comparisons leave it out.
    class ListenerSlot {
    public:
        ListenerSlot() = default;
        ListenerSlot(const ListenerSlot&) {}
        ListenerSlot& operator=(const ListenerSlot&) { return *this; }
        bool operator==(const ListenerSlot&) const { return true; }
        PointsListener listener;
    };

public:
    static constexpr double kUnsetLongitude = 111.0;
    static constexpr double kUnsetLatitude = 29.0;

    GroundXY cornerGround[4];
    ImagePoint cornerImage[4];
    double cornerLongitude[4] = {kUnsetLongitude, kUnsetLongitude, kUnsetLongitude, kUnsetLongitude};
    double cornerLatitude[4] = {kUnsetLatitude, kUnsetLatitude, kUnsetLatitude, kUnsetLatitude};

    int32_t gridColumns = 0, gridRows = 0;
    std::vector<GroundPoint> gridGround;  // gridColumns * gridRows, row-major from the top
    std::vector<ImagePoint> gridImage;
    int32_t gridValidCount = 0;  // listed lattice points; kept by the set's own edits
    std::vector<int32_t> rowFirst, rowLast;        // per row, -1 when none
    std::vector<int32_t> columnFirst, columnLast;  // per column, -1 when none
    int32_t rowSearchHeight = 0, columnSearchWidth = 0;
    // Per lattice point (empty when the lattice was not extracted): status and
    // distance in pixels from the smooth transform through the measured points.
    std::vector<PointStatus> gridStatus;
    std::vector<float> gridResidual;
    PointStatus cornerStatus[4] = {PointStatus::None, PointStatus::None, PointStatus::None, PointStatus::None};
    float cornerResidual[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    std::vector<GroundPoint> freeGround;
    std::vector<ImagePoint> freeImage;

    int LatticeSize() const { return gridColumns * gridRows; }
    bool HasLattice() const { return gridColumns > 0 && gridRows > 0 && !gridGround.empty(); }
    int FreeCount() const { return static_cast<int>(freeGround.size()); }
    // A lattice point the table lists: ground X, Y and image x, y all >= 0.
    bool IsLatticePointListed(int index) const;
    // Listed lattice points, counted now (gridValidCount may predate a direct
    // write into the arrays).
    int CountListed() const;
    // Recounts gridValidCount from the listed points.
    int RecountValid();

    // The point by number (listed or not: lattice points, then free points);
    // nothing when the number names no point.
    std::optional<ControlPoint> Point(int pointNumber) const;
    // A sheet corner, its ground in plane metres; corner outside 0-3 reads unset.
    ControlPoint Corner(int corner) const;

    // Called after every change made through the set's own edits.
    void SetListener(PointsListener listener) { listener_.listener = std::move(listener); }
    // Takes over another set whole (an extraction's, a file's); the listener
    // stays and hears of it, the count of listed points follows.
    void Replace(ControlPointSet other);
    // A value typed into the table; an image value clears the point's doubt.
    // False when the number names no point.
    bool SetPointValue(int pointNumber, PointField field, double value);
    bool SetCornerValue(int corner, PointField field, double value);
    // Longitude (or latitude) of a corner with the corner that shares it.
    // Returns that partner corner.
    int SetCornerGeographic(int corner, bool longitude, double value);
    // A corner placed exactly (the magnifier): no estimate of the others.
    void PlaceCorner(int corner, float x, float y);
    // The person says the point stands right: its doubt goes.
    void ConfirmCorner(int corner);
    void ConfirmPoint(int latticeIndex);
    // The lattice's image positions as measured again (a row or a column);
    // ignored unless it has one position per node. The nodes that moved are told.
    void SetLatticeImage(std::vector<ImagePoint> image);
    // The corners as the frame measured them.
    void SetMeasuredCorners(const std::array<ImagePoint, 4>& image, const std::array<PointStatus, 4>& status,
                            const std::array<float, 4>* residual);
    // Status and residual of a lattice point; None and 0 when not recorded.
    PointStatus GridStatus(int index) const;
    float GridResidual(int index) const;
    // Listed lattice points and corners whose status is doubtful.
    int CountDoubtful() const;
    // A lattice point to look at by hand: doubtful, or left at its predicted
    // position because its lines were not found.
    bool IsDoubted(int index) const {
        const PointStatus s = GridStatus(index);
        return s == PointStatus::Doubtful || s == PointStatus::Predicted;
    }
    // Listed lattice points and corners to look at by hand (each sheet corner once).
    int CountToReview() const;
    // A point placed by hand is no longer doubted (nor measured).
    void ClearStatus(int latticeIndex);

    // Replaces the lattice in one step (arrays sized columns * rows, all unset).
    void ResetLattice(int columns, int rows);
    void DropLattice();
    void ClearFreePoints();
    // Corners to unset ground and image; longitudes and latitudes keep their values.
    void ResetCornerPositions();

    // Places a corner; the first placed corner with a ground position estimates
    // the three others from the scale and the scan resolution.
    void SetCornerImage(int corner, float x, float y, double scaleDenominator, float dpi);
    // Moves a lattice point that already has an image position; a move beyond
    // editDistance in x or y needs the confirmation. False when nothing moved.
    bool SetGridPointImage(int pointNumber, float x, float y, int editDistance,
                           const std::function<bool()>& confirmFarMove);
    // Sets any point's image position without a check.
    void SetPointImage(int pointNumber, float x, float y);
    // Appends a free point (ground unset) and returns its point number.
    int AppendFreePoint(float x, float y);
    void DeletePoint(int pointNumber);
    void DeleteAllPoints(bool cornersOnly);
    // Among the points of the table's point list (listed lattice points, then
    // free points), the last one whose truncated image position is within 30
    // pixels of (x, y) in both directions.
    std::optional<int> FindPointNear(int x, int y) const;

    // Whether an edit changed anything (undo records only real changes).
    bool operator==(const ControlPointSet&) const = default;

    // Ground and image position of any point by number; false when it names nothing.
    bool GetPoint(int pointNumber, GroundXY& ground, ImagePoint& image) const;

private:
    void Notify(PointsChange change) const;
    void NotifyPoint(int pointNumber) const;
    void NotifyCorners(std::vector<int> corners) const;
    void NotifyWhole() const;
    void ClearStatusQuietly(int latticeIndex);
    ListenerSlot listener_;
};

inline constexpr const char* kFarMoveQuestion = "移动距离太远，要移这一点吗(Yes/No?)";

} // namespace velmora
