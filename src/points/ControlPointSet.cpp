#include "points/ControlPointSet.h"

#include <cmath>

namespace velmora {

bool ControlPointSet::IsLatticePointListed(int index) const {
    if (index < 0 || index >= static_cast<int>(gridGround.size()) || index >= static_cast<int>(gridImage.size()))
        return false;
    const auto& g = gridGround[index];
    const auto& i = gridImage[index];
    return g.X >= 0 && g.Y >= 0 && i.x >= 0 && i.y >= 0;
}

int ControlPointSet::RecountValid() {
    int n = 0;
    for (int k = 0; k < LatticeSize(); ++k)
        if (IsLatticePointListed(k)) ++n;
    gridValidCount = n;
    return n;
}

const char* PointStatusName(PointStatus status) {
    switch (status) {
    case PointStatus::Measured: return "measured";
    case PointStatus::Predicted: return "predicted";
    case PointStatus::Doubtful: return "doubtful";
    default: return "";
    }
}

PointStatus ControlPointSet::GridStatus(int index) const {
    if (index < 0 || index >= static_cast<int>(gridStatus.size())) return PointStatus::None;
    return gridStatus[static_cast<size_t>(index)];
}

float ControlPointSet::GridResidual(int index) const {
    if (index < 0 || index >= static_cast<int>(gridResidual.size())) return 0.0f;
    return gridResidual[static_cast<size_t>(index)];
}

void ControlPointSet::ClearStatus(int index) {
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
    for (int k = 0; k < LatticeSize(); ++k)
        if (IsDoubted(k) && IsLatticePointListed(k) && k != corners[0] && k != corners[1] && k != corners[2] &&
            k != corners[3])
            ++n;
    for (int i = 0; i < 4; ++i)
        if (cornerStatus[i] == PointStatus::Doubtful || (HasLattice() && IsDoubted(corners[i]))) ++n;
    return n;
}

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
    DropLattice();
    if (columns <= 0 || rows <= 0) return;
    gridColumns = columns;
    gridRows = rows;
    const size_t n = static_cast<size_t>(columns) * static_cast<size_t>(rows);
    gridGround.assign(n, GroundPoint{});
    gridImage.assign(n, ImagePoint{});
    rowFirst.assign(rows, -1);
    rowLast.assign(rows, -1);
    columnFirst.assign(columns, -1);
    columnLast.assign(columns, -1);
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
}

void ControlPointSet::ClearFreePoints() {
    freeGround.clear();
    freeImage.clear();
}

void ControlPointSet::ResetCornerPositions() {
    for (int i = 0; i < 4; ++i) {
        cornerStatus[i] = PointStatus::None;
        cornerResidual[i] = 0.0f;
        cornerGround[i] = GroundXY{};
        cornerImage[i] = ImagePoint{};
    }
}

void ControlPointSet::SetCornerImage(int corner, float x, float y, double scaleDenominator, float dpi) {
    if (corner < 0 || corner > 3) return;
    cornerImage[corner] = {x, y};
    cornerStatus[corner] = PointStatus::None;
    for (int j = 0; j < 4; ++j)
        if (j != corner && !(cornerImage[j].x < 0 && cornerImage[j].y < 0)) return;
    const GroundXY& gi = cornerGround[corner];
    if (!(gi.X >= 0 && gi.Y >= 0)) return;
    const int m = static_cast<int>(scaleDenominator) / 100;
    const float h = static_cast<float>(m / (dpi * 0.39370078740157477));
    if (!(h > 0) || !std::isfinite(h)) return;
    for (int j = 0; j < 4; ++j) {
        if (j == corner) continue;
        cornerImage[j].x = static_cast<float>(x + (cornerGround[j].X - gi.X) / h);
        cornerImage[j].y = static_cast<float>(y - (cornerGround[j].Y - gi.Y) / h);
    }
}

bool ControlPointSet::SetGridPointImage(int pointNumber, float x, float y, int editDistance,
                                        const std::function<bool()>& confirmFarMove) {
    if (pointNumber < 0 || pointNumber >= LatticeSize() || pointNumber >= static_cast<int>(gridImage.size()))
        return false;
    ImagePoint& p = gridImage[pointNumber];
    if (!(p.x >= 0 && p.y >= 0)) return false;
    const float d = static_cast<float>(editDistance);
    if (std::fabs(p.x - x) > d || std::fabs(p.y - y) > d) {
        if (!confirmFarMove || !confirmFarMove()) return false;
    }
    p = {x, y};
    ClearStatus(pointNumber);
    return true;
}

void ControlPointSet::SetPointImage(int pointNumber, float x, float y) {
    if (pointNumber < 0) return;
    const int lattice = LatticeSize();
    if (pointNumber < lattice) {
        if (pointNumber < static_cast<int>(gridImage.size())) gridImage[pointNumber] = {x, y};
        ClearStatus(pointNumber);
        return;
    }
    const int k = pointNumber - lattice;
    if (k < FreeCount()) freeImage[k] = {x, y};
}

int ControlPointSet::AppendFreePoint(float x, float y) {
    freeGround.push_back(GroundPoint{-1.0, -1.0, -1, 0});
    freeImage.push_back({x, y});
    return LatticeSize() + FreeCount() - 1;
}

void ControlPointSet::DeletePoint(int pointNumber) {
    if (pointNumber < 0) return;
    const int lattice = LatticeSize();
    if (pointNumber < lattice) {
        if (gridValidCount <= 0 || pointNumber >= static_cast<int>(gridGround.size())) return;
        gridGround[pointNumber].X = gridGround[pointNumber].Y = -1.0;
        gridImage[pointNumber] = ImagePoint{};
        --gridValidCount;
        return;
    }
    const int k = pointNumber - lattice;
    if (k >= FreeCount()) return;
    freeGround.erase(freeGround.begin() + k);
    freeImage.erase(freeImage.begin() + k);
}

void ControlPointSet::DeleteAllPoints(bool cornersOnly) {
    if (cornersOnly) {
        for (int i = 0; i < 4; ++i) {
            cornerGround[i] = GroundXY{-1.0, -1.0};
            cornerImage[i] = ImagePoint{-1.0f, -1.0f};
            cornerLongitude[i] = -1.0;
            cornerLatitude[i] = -1.0;
        }
        return;
    }
    DropLattice();
    ClearFreePoints();
}

std::optional<int> ControlPointSet::FindPointNear(int x, int y) const {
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

} // namespace velmora
