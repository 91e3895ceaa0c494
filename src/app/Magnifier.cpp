/*
 * Keeps the state of the magnifier picture (point, zoom, offsets, control size) and turns clicks,
 * nudges, keys, buttons and menu commands into changes of that picture, of the point table's
 * selection and of the document's points. A click or nudge is refused with a message while control
 * points are locked. Otherwise it opens a PointEdit scope before moving the point, so the change
 * reaches the undo history. Report sends the point, shifted by the neighbourhood's origin, to the
 * point table.
 */
#include "app/Magnifier.h"

#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/PointEdit.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velmora {

namespace {
constexpr const char* kLockedText = ImageViewState::kLockedText;
}

void MagnifierPicture::SetImage(const Image* picture, int left, int top) {
    image = picture;
    originX = left;
    originY = top;
    pictureWidth = picture ? picture->Width() : 0;
    pictureHeight = picture ? picture->Height() : 0;
    // The point starts at the picture's middle pixel; integer division makes a width of 401 give
    // 200.
    pointX = static_cast<float>(pictureWidth / 2);
    pointY = static_cast<float>(pictureHeight / 2);
    // Scroll offset in picture pixels that puts the middle under the control's middle: width 400,
    // zoom 2, control 200 gives (400 - 100) / 2 = 150, so point 200 draws at (200 - 150) * 2 =
    // 100.
    offsetX = static_cast<int>((static_cast<int>(pictureWidth * zoom * 0.5) - controlWidth / 2) / zoom + 0.5);
    offsetY = static_cast<int>((static_cast<int>(pictureHeight * zoom * 0.5) - controlHeight / 2) / zoom + 0.5);
    ++redraws;
}

void MagnifierPicture::Recentre() {
    // Point 130.4, control 200, zoom 4: 130.4 - 25 + 0.5 truncates to 105, and the cross-hair
    // lands at 102.
    offsetX = static_cast<int>(pointX - static_cast<float>(controlWidth / 2) / zoom + 0.5f);
    offsetY = static_cast<int>(pointY - static_cast<float>(controlHeight / 2) / zoom + 0.5f);
}

void MagnifierPicture::SetZoom(float n) {
    // An exact float match with the current zoom changes nothing and asks for no redraw.
    if (n == zoom) return;
    zoom = n;
    Recentre();
    ++redraws;
}

void MagnifierPicture::SetControlSize(int width, int height) {
    // Non-positive sizes and an unchanged size are ignored.
    if (width <= 0 || height <= 0 || (width == controlWidth && height == controlHeight)) return;
    controlWidth = width;
    controlHeight = height;
    Recentre();
    ++redraws;
}

void MagnifierPicture::Click(float x, float y) {
    // Converts control pixels to picture pixels: zoom 2, offset 150, click at x 120 gives point
    // 210. Recentre then brings it to the middle.
    pointX = x / zoom + static_cast<float>(offsetX);
    pointY = y / zoom + static_cast<float>(offsetY);
    Recentre();
    ++redraws;
}

int MagnifierPicture::NeighbourhoodSize() const {
    const int side = std::max(controlWidth, controlHeight);
    // The larger side is rounded up to even, so 301 becomes 302, and a 150-pixel control still
    // asks for 200.
    return std::max(200, side + side % 2);
}

int MagnifierPicture::CrossHairX() const { return static_cast<int>((pointX - offsetX) * zoom + 0.5); }

int MagnifierPicture::CrossHairY() const { return static_cast<int>((pointY - offsetY) * zoom + 0.5); }

void MagnifierPicture::PictureRect(int& left, int& top, int& right, int& bottom) const {
    // Offset 150 at zoom 2 gives floor(-300.5) = -301. A 400-pixel picture then ends at 800 - 301
    // = 499.
    left = static_cast<int>(std::floor(-(offsetX + 0.5f) * zoom + 0.5f));
    top = static_cast<int>(std::floor(-(offsetY + 0.5f) * zoom + 0.5f));
    right = static_cast<int>(pictureWidth * zoom + left);
    bottom = static_cast<int>(pictureHeight * zoom + top);
}

void Magnifier::Resize(int width, int height) {
    picture.SetControlSize(width, height);
    // The view is asked for a new neighbourhood only when the held picture is narrower than the
    // size the control now needs. Only the width is compared.
    if (!app_ || !picture.HasImage() || picture.pictureWidth >= picture.NeighbourhoodSize()) return;
    app_->GetImageView()->FeedMagnifierAt(picture.ReportedX(), picture.ReportedY());
}

void Magnifier::SetMagnifierImage(const Image& image, int left, int top) { picture.SetImage(&image, left, top); }

void Magnifier::Report() {
    // The table receives scan positions, not positions inside the neighbourhood picture.
    if (app_) app_->GetPointTableView()->SetSelectedImage(picture.ReportedX(), picture.ReportedY());
}

void Magnifier::OnClick(float x, float y) {
    // Cleared first, so a message from an earlier refused edit does not outlive a successful one.
    refusal.clear();
    if (!picture.HasImage()) return;
    if (app_ && app_->Params().lockControlPoints) {
        refusal = kLockedText;
        return;
    }
    // The scope must outlive Report, because the table writes the point into the document there.
    // When the scope ends, it records the change in the history.
    std::optional<PointEdit> edit;
    if (app_) edit.emplace(*app_);
    picture.Click(x, y);
    Report();
}

void Magnifier::Nudge(float dx, float dy) {
    refusal.clear();
    if (!picture.HasImage()) return;
    if (app_ && app_->Params().lockControlPoints) {
        refusal = kLockedText;
        return;
    }
    std::optional<PointEdit> edit;
    if (app_) edit.emplace(*app_);
    // Nudges are in control pixels: at zoom 4, one step moves the point a quarter of a picture
    // pixel. There is no Recentre, so the cross-hair moves rather than the picture.
    picture.pointX += dx / picture.zoom;
    picture.pointY += dy / picture.zoom;
    Report();
    ++picture.redraws;
}

void Magnifier::RefineLine(bool row) {
    if (!app_) return;
    CVelmoraDoc* doc = app_->GetCurrentDocument();
    // With four or fewer listed points the method returns before any edit scope is opened.
    if (doc->points.CountListed() <= 4) return;
    PointEdit edit(*app_);
    PointTable* table = app_->GetPointTableView();
    // The line's ends and index come from the table's current row or column.
    const GridLineEnds e = row ? table->GetRowEnds() : table->GetColumnEnds();
    if (row)
        app_->GetMapPanel()->RefineGridRow(e.x1, e.y1, e.x2, e.y2, e.index);
    else
        app_->GetMapPanel()->RefineGridColumn(e.x1, e.y1, e.x2, e.y2, e.index);
}

void Magnifier::OnButton(int id) {
    // Without an app the table is null, and only the nudge buttons can act.
    PointTable* table = app_ ? app_->GetPointTableView() : nullptr;
    switch (id) {
    case kButtonNudgeUp: Nudge(0, -1); break;
    case kButtonNudgeDown: Nudge(0, 1); break;
    case kButtonNudgeLeft: Nudge(-1, 0); break;
    case kButtonNudgeRight: Nudge(1, 0); break;
    // MoveSelection codes follow OnKey: 1 moves up and 3 moves down.
    case kButtonPointAbove: if (table) table->MoveSelection(1); break;
    case kButtonPointBelow: if (table) table->MoveSelection(3); break;
    case kButtonPrevious: if (table) table->StepSelection(-1); break;
    case kButtonNext: if (table) table->StepSelection(1); break;
    case kButtonRefineRow: RefineLine(true); break;
    case kButtonRefineColumn: RefineLine(false); break;
    default: break;
    }
}

void Magnifier::OnKey(MagnifierKey key) {
    PointTable* table = app_ ? app_->GetPointTableView() : nullptr;
    switch (key) {
    case kKeyLeft: if (table) table->MoveSelection(0); break;
    case kKeyUp: if (table) table->MoveSelection(1); break;
    case kKeyRight: if (table) table->MoveSelection(2); break;
    case kKeyDown: if (table) table->MoveSelection(3); break;
    case kKeyA: Nudge(-1, 0); break;
    case kKeyD: Nudge(1, 0); break;
    case kKeyS: Nudge(0, 1); break;
    case kKeyW: Nudge(0, -1); break;
    case kKeyX: if (table) table->JumpInColumn(); break;
    case kKeyZ: if (table) table->JumpInRow(); break;
    case kKeyEscape: OnButton(kButtonPointBelow); break;
    }
}

bool Magnifier::IsMenuEnabled(int id) const {
    // The five zoom items and the two enhancements are enabled only while a picture is held.
    return ((id >= 32775 && id <= 32779) || id == 32807 || id == 32813) && picture.HasImage();
}

bool Magnifier::IsMenuChecked(int id) const {
    // Item 32777 is checked when the zoom is 3.
    return id >= 32775 && id <= 32779 && picture.zoom == static_cast<float>(id - 32774);
}

void Magnifier::OnMenuCommand(int id) {
    // Disabled items return here, so nothing below runs without a picture.
    if (!IsMenuEnabled(id)) return;
    if (id >= 32775 && id <= 32779) {
        picture.SetZoom(static_cast<float>(id - 32774));
        return;
    }
    // The enhancements change the document's picture in place, so they accumulate.
    if (!app_) return;
    Image& image = app_->GetCurrentDocument()->magnifierImage;
    if (id == 32807) image.Light(50, 50);
    if (id == 32813) image.HistogramEqualize();
    ++picture.redraws;
}

} // namespace velmora
