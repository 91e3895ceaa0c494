/*
 * Holds a lattice of grid points stored at column + row × columns, free points, and four sheet
 * corners, and keeps its listener told of each change. Point numbers run over the lattice indices
 * first and then the free points, so lattice deletions only mark a slot while free deletions shift
 * later numbers. Edits that touch lattice coordinates call RecountValid to keep gridValidCount
 * equal to the listed points, and moving a point by hand clears its status. Mutators end in one of
 * the Notify helpers, naming the points or corners changed or the whole set.
 */
#include "points/ControlPointSet.h"

#include <cmath>

namespace velmora {

// Negative coordinates mark an unset or deleted slot; a point is listed only when all four are
// non-negative.
bool ControlPointSet::IsLatticePointListed(int index) const {
    if (index < 0 || index >= static_cast<int>(gridGround.size()) || index >= static_cast<int>(gridImage.size()))
        return false;
    const auto& g = gridGround[index];
    const auto& i = gridImage[index];
    return g.X >= 0 && g.Y >= 0 && i.x >= 0 && i.y >= 0;
}

int ControlPointSet::CountListed() const {
    int n = 0;
    for (int k = 0; k < LatticeSize(); ++k)
        if (IsLatticePointListed(k)) ++n;
    return n;
}

int ControlPointSet::RecountValid() {
    gridValidCount = CountListed();
    return gridValidCount;
}

// None and any other value give an empty string.
const char* PointStatusName(PointStatus status) {
    switch (status) {
    case PointStatus::Measured: return "measured";
    case PointStatus::Predicted: return "predicted";
    case PointStatus::Doubtful: return "doubtful";
    default: return "";
    }
}

// gridStatus is emptied by DropLattice and not resized by ResetLattice, so it may be shorter than
// the lattice; indices past it read as None.
PointStatus ControlPointSet::GridStatus(int index) const {
    if (index < 0 || index >= static_cast<int>(gridStatus.size())) return PointStatus::None;
    return gridStatus[static_cast<size_t>(index)];
}

float ControlPointSet::GridResidual(int index) const {
    if (index < 0 || index >= static_cast<int>(gridResidual.size())) return 0.0f;
    return gridResidual[static_cast<size_t>(index)];
}

void ControlPointSet::ClearStatus(int index) {
    ClearStatusQuietly(index);
    NotifyPoint(index);
}

// The lattice corners are taken in the order top left, top right, bottom right, bottom left: for 5
// columns and 4 rows, indices 0, 4, 19 and 15 clear corner statuses 0 to 3.
void ControlPointSet::ClearStatusQuietly(int index) {
    if (index < 0 || index >= static_cast<int>(gridStatus.size())) return;
    gridStatus[static_cast<size_t>(index)] = PointStatus::None;
    // A lattice corner is a sheet corner too: placed by hand, it is doubted by neither.
    const int corners[4] = {0, gridColumns - 1, LatticeSize() - 1, LatticeSize() - gridColumns};
    for (int i = 0; i < 4; ++i)
        if (corners[i] == index) cornerStatus[i] = PointStatus::None;
}

int ControlPointSet::CountToReview() const {
    int n = 0;
    const int corners[4] = {0, gridColumns - 1, LatticeSize() - 1, LatticeSize() - gridColumns};
    // Doubted listed lattice points count unless they sit on a lattice corner; each corner then
    // counts once, whether its own status or, with a lattice, its lattice point is doubted.
    for (int k = 0; k < LatticeSize(); ++k)
        if (IsDoubted(k) && IsLatticePointListed(k) && k != corners[0] && k != corners[1] && k != corners[2] &&
            k != corners[3])
            ++n;
    for (int i = 0; i < 4; ++i)
        if (cornerStatus[i] == PointStatus::Doubtful || (HasLattice() && IsDoubted(corners[i]))) ++n;
    return n;
}

// Unlike CountToReview only the corners' own status counts for them, so a doubtful lattice corner
// whose corner status is not Doubtful is not counted.
int ControlPointSet::CountDoubtful() const {
    int n = 0;
    // The lattice's corner points are the sheet corners, counted once below.
    const int corners[4] = {0, gridColumns - 1, LatticeSize() - 1, LatticeSize() - gridColumns};
    for (int k = 0; k < LatticeSize(); ++k)
        if (GridStatus(k) == PointStatus::Doubtful && IsLatticePointListed(k) && k != corners[0] &&
            k != corners[1] && k != corners[2] && k != corners[3])
            ++n;
    for (PointStatus s : cornerStatus)
        if (s == PointStatus::Doubtful) ++n;
    return n;
}

void ControlPointSet::ResetLattice(int columns, int rows) {
    // DropLattice first clears statuses, residuals and the valid count and notifies; sizes of zero
    // or less then leave no lattice at all.
    DropLattice();
    if (columns <= 0 || rows <= 0) return;
    gridColumns = columns;
    gridRows = rows;
    const size_t n = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    gridGround.assign(n, GroundPoint{});
    gridImage.assign(n, ImagePoint{});
    // Every row and column range starts as -1.
    rowFirst.assign(rows, -1);
    rowLast.assign(rows, -1);
    columnFirst.assign(columns, -1);
    columnLast.assign(columns, -1);
    NotifyWhole();
}

void ControlPointSet::DropLattice() {
    gridColumns = gridRows = 0;
    gridGround.clear();
    gridImage.clear();
    rowFirst.clear();
    rowLast.clear();
    columnFirst.clear();
    columnLast.clear();
    gridStatus.clear();
    gridResidual.clear();
    gridValidCount = 0;
    NotifyWhole();
}

void ControlPointSet::ClearFreePoints() {
    freeGround.clear();
    freeImage.clear();
    NotifyWhole();
}

// The corners' longitudes and latitudes are kept.
void ControlPointSet::ResetCornerPositions() {
    for (int i = 0; i < 4; ++i) {
        cornerStatus[i] = PointStatus::None;
        cornerResidual[i] = 0.0f;
        cornerGround[i] = GroundXY{};
        cornerImage[i] = ImagePoint{};
    }
    NotifyCorners({0, 1, 2, 3});
}

void ControlPointSet::SetCornerImage(int corner, float x, float y, double scaleDenominator, float dpi) {
    if (corner < 0 || corner > 3) return;
    cornerImage[corner] = {x, y};
    cornerStatus[corner] = PointStatus::None;
    // The others are estimated only when none is placed yet.
    bool estimate = true;
    for (int j = 0; j < 4; ++j)
        if (j != corner && !(cornerImage[j].x < 0 && cornerImage[j].y < 0)) estimate = false;
    const GroundXY& gi = cornerGround[corner];
    // h is ground metres per image pixel: scaleDenominator / 100 is metres per map centimetre and
    // dpi × 0.3937 is pixels per centimetre. Example: 1:50,000 at 300 dpi gives 500 / 118.11 ≈
    // 4.23 m per pixel.
    const int m = static_cast<int>(scaleDenominator) / 100;
    const float h = static_cast<float>(m / (dpi * 0.39370078740157477));
    // No estimate when another corner is already placed, when this corner's ground point is unset,
    // or when h is not positive or infinite, as with dpi 0.
    if (!estimate || !(gi.X >= 0 && gi.Y >= 0) || !(h > 0) || !std::isfinite(h)) {
        NotifyCorners({corner});
        return;
    }
    for (int j = 0; j < 4; ++j) {
        if (j == corner) continue;
        // Image y grows downward, so a larger ground Y moves the estimate up.
        cornerImage[j].x = static_cast<float>(x + (cornerGround[j].X - gi.X) / h);
        cornerImage[j].y = static_cast<float>(y - (cornerGround[j].Y - gi.Y) / h);
    }
    NotifyCorners({0, 1, 2, 3});
}

bool ControlPointSet::SetGridPointImage(int pointNumber, float x, float y, int editDistance,
                                        const std::function<bool()>& confirmFarMove) {
    if (pointNumber < 0 || pointNumber >= LatticeSize() || pointNumber >= static_cast<int>(gridImage.size()))
        return false;
    ImagePoint& p = gridImage[pointNumber];
    // Only points already placed can be moved here.
    if (!(p.x >= 0 && p.y >= 0)) return false;
    const float d = static_cast<float>(editDistance);
    // A move beyond editDistance on either axis needs confirmFarMove to return true; with
    // editDistance 20, (100,100) to (130,105) asks, and a missing callback refuses.
    if (std::fabs(p.x - x) > d || std::fabs(p.y - y) > d) {
        if (!confirmFarMove || !confirmFarMove()) return false;
    }
    p = {x, y};
    ClearStatusQuietly(pointNumber);
    RecountValid();
    NotifyPoint(pointNumber);
    return true;
}

// Unlike SetGridPointImage there is no distance check and unplaced points may be set.
void ControlPointSet::SetPointImage(int pointNumber, float x, float y) {
    if (pointNumber < 0) return;
    const int lattice = LatticeSize();
    if (pointNumber < lattice) {
        if (pointNumber < static_cast<int>(gridImage.size())) gridImage[pointNumber] = {x, y};
        ClearStatusQuietly(pointNumber);
        RecountValid();
        NotifyPoint(pointNumber);
        return;
    }
    const int k = pointNumber - lattice;
    if (k >= FreeCount()) return;
    freeImage[k] = {x, y};
    NotifyPoint(pointNumber);
}

int ControlPointSet::AppendFreePoint(float x, float y) {
    freeGround.push_back(GroundPoint{-1.0, -1.0, -1, 0});
    freeImage.push_back({x, y});
    // The returned number follows all lattice indices and earlier free points.
    const int n = LatticeSize() + FreeCount() - 1;
    // The point count changed, so the change carries the same flag NotifyWhole sets.
    Notify({{n}, {}, true});
    return n;
}

void ControlPointSet::DeletePoint(int pointNumber) {
    if (pointNumber < 0) return;
    const int lattice = LatticeSize();
    if (pointNumber < lattice) {
        // Nothing happens when no lattice point is listed.
        if (pointNumber >= static_cast<int>(gridGround.size()) || CountListed() <= 0) return;
        // A lattice point is only marked unlisted so the numbers of all other points stay the
        // same.
        gridGround[pointNumber].X = gridGround[pointNumber].Y = -1.0;
        gridImage[pointNumber] = ImagePoint{};
        RecountValid();
        Notify({{pointNumber}, {}, true});
        return;
    }
    const int k = pointNumber - lattice;
    if (k >= FreeCount()) return;
    // Erasing a free point moves every later free point down one number.
    freeGround.erase(freeGround.begin() + k);
    freeImage.erase(freeImage.begin() + k);
    Notify({{pointNumber}, {}, true});
}

void ControlPointSet::DeleteAllPoints(bool cornersOnly) {
    // cornersOnly resets the corners' ground, image and geographic values to -1 and leaves their
    // status; otherwise lattice and free points go and the corners stay.
    if (cornersOnly) {
        for (int i = 0; i < 4; ++i) {
            cornerGround[i] = GroundXY{-1.0, -1.0};
            cornerImage[i] = ImagePoint{-1.0f, -1.0f};
            cornerLongitude[i] = -1.0;
            cornerLatitude[i] = -1.0;
        }
        NotifyCorners({0, 1, 2, 3});
        return;
    }
    DropLattice();
    ClearFreePoints();
}

std::optional<int> ControlPointSet::FindPointNear(int x, int y) const {
    // Every match overwrites `found`, so the last one wins: a free point over a lattice point, a
    // later point over an earlier one; matches lie within 29 pixels on each axis after truncation
    // to int.
    std::optional<int> found;
    auto near = [&](const ImagePoint& p) {
        return std::abs(static_cast<int>(p.x) - x) < 30 && std::abs(static_cast<int>(p.y) - y) < 30;
    };
    // The point list: listed lattice points, then free points. Corners are not
    // in it (their numbers 0-3 would name lattice points).
    for (int k = 0; k < LatticeSize(); ++k)
        if (IsLatticePointListed(k) && near(gridImage[k])) found = k;
    for (int k = 0; k < FreeCount(); ++k)
        if (near(freeImage[k])) found = LatticeSize() + k;
    return found;
}

bool ControlPointSet::GetPoint(int pointNumber, GroundXY& ground, ImagePoint& image) const {
    if (pointNumber < 0) return false;
    const int lattice = LatticeSize();
    // An unlisted lattice slot is still returned, with its negative values.
    if (pointNumber < lattice) {
        if (pointNumber >= static_cast<int>(gridGround.size())) return false;
        ground = {gridGround[pointNumber].X, gridGround[pointNumber].Y};
        image = gridImage[pointNumber];
        return true;
    }
    const int k = pointNumber - lattice;
    if (k >= FreeCount()) return false;
    ground = {freeGround[k].X, freeGround[k].Y};
    image = freeImage[k];
    return true;
}

std::optional<ControlPoint> ControlPointSet::Point(int pointNumber) const {
    if (pointNumber < 0) return std::nullopt;
    const int lattice = LatticeSize();
    ControlPoint p;
    if (pointNumber < lattice) {
        const size_t k = static_cast<size_t>(pointNumber);
        if (k >= gridGround.size() || k >= gridImage.size()) return std::nullopt;
        p.ground = {gridGround[k].X, gridGround[k].Y};
        p.id = gridGround[k].Id;
        p.image = gridImage[k];
        p.status = GridStatus(pointNumber);
        p.residual = GridResidual(pointNumber);
        return p;
    }
    // Free points carry no status or residual, so those stay at ControlPoint's defaults.
    const int k = pointNumber - lattice;
    if (k >= FreeCount() || k >= static_cast<int>(freeImage.size())) return std::nullopt;
    p.ground = {freeGround[k].X, freeGround[k].Y};
    p.id = freeGround[k].Id;
    p.image = freeImage[k];
    return p;
}

ControlPoint ControlPointSet::Corner(int corner) const {
    ControlPoint p;
    // An out-of-range corner gives a default ControlPoint.
    if (corner < 0 || corner > 3) return p;
    p.ground = cornerGround[corner];
    p.id = corner;
    p.image = cornerImage[corner];
    p.status = cornerStatus[corner];
    p.residual = cornerResidual[corner];
    return p;
}

void ControlPointSet::Replace(ControlPointSet other) {
    *this = std::move(other);  // the slot keeps this set's listener
    // The count carried over is recomputed from the moved-in points.
    RecountValid();
    NotifyWhole();
}

bool ControlPointSet::SetPointValue(int pointNumber, PointField field, double value) {
    if (pointNumber < 0) return false;
    const int lattice = LatticeSize();
    GroundPoint* g = nullptr;
    ImagePoint* i = nullptr;
    if (pointNumber < lattice) {
        if (pointNumber >= static_cast<int>(gridGround.size()) || pointNumber >= static_cast<int>(gridImage.size()))
            return false;
        g = &gridGround[pointNumber];
        i = &gridImage[pointNumber];
    } else if (pointNumber - lattice < FreeCount()) {
        g = &freeGround[pointNumber - lattice];
        i = &freeImage[pointNumber - lattice];
    } else {
        return false;
    }
    switch (field) {
    case PointField::GroundX: g->X = value; break;
    case PointField::GroundY: g->Y = value; break;
    case PointField::ImageX: i->x = static_cast<float>(value); break;
    case PointField::ImageY: i->y = static_cast<float>(value); break;
    }
    // Only image edits clear a lattice point's status; ground edits recount the valid points but
    // keep the status, and free points are neither recounted nor given a status.
    if (pointNumber < lattice) {
        if (field == PointField::ImageX || field == PointField::ImageY) ClearStatusQuietly(pointNumber);
        RecountValid();
    }
    NotifyPoint(pointNumber);
    return true;
}

bool ControlPointSet::SetCornerValue(int corner, PointField field, double value) {
    if (corner < 0 || corner > 3) return false;
    switch (field) {
    case PointField::GroundX: cornerGround[corner].X = value; break;
    case PointField::GroundY: cornerGround[corner].Y = value; break;
    case PointField::ImageX: cornerImage[corner].x = static_cast<float>(value); break;
    case PointField::ImageY: cornerImage[corner].y = static_cast<float>(value); break;
    }
    if (field == PointField::ImageX || field == PointField::ImageY) cornerStatus[corner] = PointStatus::None;
    NotifyCorners({corner});
    return true;
}

int ControlPointSet::SetCornerGeographic(int corner, bool longitude, double value) {
    // Corners in order top left, top right, bottom right, bottom left: the
    // left and right pairs share a longitude, the top and bottom a latitude.
    static const int kLongitudePartner[4] = {3, 2, 1, 0};
    static const int kLatitudePartner[4] = {1, 0, 3, 2};
    if (corner < 0 || corner > 3) return -1;
    // Example: corner 0 with longitude pairs with corner 3, with latitude with corner 1; both get
    // the value and the partner's number is returned.
    const int partner = longitude ? kLongitudePartner[corner] : kLatitudePartner[corner];
    double* values = longitude ? cornerLongitude : cornerLatitude;
    values[corner] = values[partner] = value;
    NotifyCorners({corner, partner});
    return partner;
}

// Unlike SetCornerImage no other corner is estimated.
void ControlPointSet::PlaceCorner(int corner, float x, float y) {
    if (corner < 0 || corner > 3) return;
    cornerImage[corner] = {x, y};
    cornerStatus[corner] = PointStatus::None;
    NotifyCorners({corner});
}

void ControlPointSet::ConfirmCorner(int corner) {
    if (corner < 0 || corner > 3) return;
    cornerStatus[corner] = PointStatus::None;
    NotifyCorners({corner});
}

void ControlPointSet::ConfirmPoint(int latticeIndex) { ClearStatus(latticeIndex); }

// A null residual keeps the corners' present residuals.
void ControlPointSet::SetMeasuredCorners(const std::array<ImagePoint, 4>& image,
                                         const std::array<PointStatus, 4>& status,
                                         const std::array<float, 4>* residual) {
    for (int i = 0; i < 4; ++i) {
        cornerImage[i] = image[i];
        cornerStatus[i] = status[i];
        if (residual) cornerResidual[i] = (*residual)[i];
    }
    NotifyCorners({0, 1, 2, 3});
}

void ControlPointSet::SetLatticeImage(std::vector<ImagePoint> image) {
    // A vector of a different size is ignored.
    if (image.size() != gridImage.size()) return;
    PointsChange change;
    // Only indices whose point changed are notified, and nothing goes out when none did; the valid
    // count is recomputed either way.
    for (size_t k = 0; k < image.size(); ++k)
        if (!(image[k] == gridImage[k])) change.points.push_back(static_cast<int>(k));
    gridImage = std::move(image);
    RecountValid();
    if (!change.points.empty()) Notify(std::move(change));
}

void ControlPointSet::Notify(PointsChange change) const {
    // Without a listener changes go unnotified.
    if (listener_.listener) listener_.listener(change);
}

void ControlPointSet::NotifyPoint(int pointNumber) const {
    if (pointNumber >= 0) Notify({{pointNumber}, {}, false});
}

void ControlPointSet::NotifyCorners(std::vector<int> corners) const { Notify({{}, std::move(corners), false}); }

void ControlPointSet::NotifyWhole() const { Notify({{}, {}, true}); }

} // namespace velmora
