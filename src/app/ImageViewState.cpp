/*
 * Implements the toolkit-free image view: which document image is displayed, the zoom and scroll
 * state, the mouse mode, and how window input becomes edits of the current document's control
 * points, the point table and the magnifier. The window paints from DisplayScale, Overlays and
 * Readouts. It converts the cursor with ImagePosition and passes the resulting image position to
 * the On* handlers. Everything that reaches the document goes through app_, set by Attach, and
 * most methods do nothing while it is unset. Changes that alter the picture end with Invalidate,
 * which asks the window to repaint through the app's events.
 */
#include "app/ImageViewState.h"

#include "app/DlgMapPara.h"
#include "app/DocImagePrep.h"
#include "app/PointTable.h"
#include "app/PointEdit.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "base/Format.h"

#include <algorithm>
#include <cmath>

namespace velmora {

void ImageViewState::Invalidate(const ImageRegion& region) {
    if (app_) app_->Events().Repaint(region);
}

// Stores the requested centre and asks the window, through the app's events, to scroll there;
// nothing is clamped here.
void ImageViewState::CentreOnPosition(int x, int y) {
    centreX = x;
    centreY = y;
    if (app_) app_->Events().ScrollTo(x, y);
}

// Resets the view to the scan at 1:1 in pick mode. It sets centreOnNextPaint so that the next
// paint takes its scroll position from CentreScrollPosition, and it empties the magnifier picture.
void ImageViewState::ShowScanInPickMode() {
    highlightPoint = -1;
    displayImage = DisplayImage::Scan;
    mouseMode = MouseMode::Pick;
    scale = 1.0f;
    centreOnNextPaint = true;
    if (app_) app_->GetCurrentDocument()->magnifier.picture.SetImage(nullptr, 0, 0);
    Invalidate();
}

// Picks the document's image for the current display mode; the result is null when the document
// holds no such image yet, and callers such as Readouts and CentreScrollPosition then do nothing.
const Image* ImageViewState::DisplayedImage() const {
    if (!app_) return nullptr;
    const CVelmoraDoc* doc = app_->GetCurrentDocument();
    switch (displayImage) {
    case DisplayImage::Scan: return doc->sourceImage.get();
    case DisplayImage::Rectified: return doc->rectifiedImage.get();
    case DisplayImage::Binary: return doc->binaryImage.get();
    default: return nullptr;
    }
}

void ImageViewState::OnShowRectified() {
    displayImage = DisplayImage::Rectified;
    Invalidate();
}

void ImageViewState::OnShowScan() {
    displayImage = DisplayImage::Scan;
    Invalidate();
}

void ImageViewState::OnShowBinary() {
    displayImage = DisplayImage::Binary;
    Invalidate();
}

// Toggles the global view. scale returns to 1 in both directions, and the fitted zoom is
// recomputed only on entering.
void ImageViewState::OnGlobalView(int clientWidth, int clientHeight) {
    globalView = !globalView;
    scale = 1.0f;  // leaving the global view returns to 1:1
    if (globalView) ComputeZoom(clientWidth, clientHeight);
    Invalidate();
}

void ImageViewState::OnToggleMagnifier() {
    if (!app_) return;
    Magnifier& magnifier = app_->GetCurrentDocument()->magnifier;
    magnifier.visible = !magnifier.visible;
}

// Takes the smaller of the two fits so that the whole scan shows. For a 4000 x 2000 scan in an 800
// x 600 client, byHeight is 0.3 and byWidth is 0.2, so zoom becomes 0.2. Without a usable scan,
// zoom keeps its old value.
void ImageViewState::ComputeZoom(int clientWidth, int clientHeight) {
    const Image* scan = app_ ? app_->GetCurrentDocument()->sourceImage.get() : nullptr;
    if (!scan || scan->Width() <= 0 || scan->Height() <= 0) return;
    const float byHeight = static_cast<float>(clientHeight) / static_cast<float>(scan->Height());
    const float byWidth = static_cast<float>(clientWidth) / static_cast<float>(scan->Width());
    zoom = std::min(byHeight, byWidth);
}

// Capped at 1 so that a small scan is never forced larger: a 400 x 300 scan in an 800 x 600 client
// fits at 2, but 1 is returned.
float ImageViewState::MinScale() const {
    const Image* scan = app_ ? app_->GetCurrentDocument()->sourceImage.get() : nullptr;
    if (!scan || scan->Width() <= 0 || scan->Height() <= 0 || clientWidth <= 0 || clientHeight <= 0) return 1.0f;
    const float fit = std::min(static_cast<float>(clientWidth) / static_cast<float>(scan->Width()),
                               static_cast<float>(clientHeight) / static_cast<float>(scan->Height()));
    return std::min(fit, 1.0f);
}

// The global view draws the whole sheet unscrolled, so its scroll is taken as 0 and its fitted
// zoom is the starting scale.
bool ImageViewState::ZoomAbout(float factor, int cursorX, int cursorY, int& scrollX, int& scrollY) {
    const float from = DisplayScale() > 0 ? DisplayScale() : 1.0f;
    if (globalView) scrollX = scrollY = 0;
    // The lower bound is min(MinScale(), from), so a scale already below the fit, for example
    // after the window grew, does not jump up when zooming out further.
    const float to = std::clamp(from * factor, std::min(MinScale(), from), kMaxScale);
    globalView = false;
    // The image point under the cursor stays under it.
    const double u = (scrollX + cursorX) / static_cast<double>(from);
    const double v = (scrollY + cursorY) / static_cast<double>(from);
    scale = to;
    scrollX = static_cast<int>(std::lround(u * to - cursorX));
    scrollY = static_cast<int>(std::lround(v * to - cursorY));
    return to != from;
}

void ImageViewState::CentredScroll(int x, int y, int& scrollX, int& scrollY) const {
    const double s = DisplayScale();
    // Maps the pixel centre to display pixels and subtracts half the client size. At scale 2, x =
    // 100 gives floor(201) - clientWidth / 2. The result is not limited to the scroll range.
    scrollX = static_cast<int>(std::floor((x + 0.5) * s)) - clientWidth / 2;
    scrollY = static_cast<int>(std::floor((y + 0.5) * s)) - clientHeight / 2;
}

void ImageViewState::CentreScrollPosition(int clientWidth, int clientHeight, int& scrollX, int& scrollY) {
    const Image* image = DisplayedImage();
    // The flag is cleared even when there is no image, so the centring is attempted only once per
    // request.
    centreOnNextPaint = false;
    if (!image) return;
    const int w = image->Width(), h = image->Height();
    const int x = static_cast<int>(w * 0.45714285714285713) - clientWidth / 2;
    const int y = static_cast<int>(h * 0.0625) - clientHeight / 2;
    // The upper limit is max(0, w - clientWidth), so an image narrower than the window scrolls to
    // 0 instead of getting a negative range.
    scrollX = std::clamp(x, 0, std::max(0, w - clientWidth));
    scrollY = std::clamp(y, 0, std::max(0, h - clientHeight));
}

void ImageViewState::ImagePosition(int cursorX, int cursorY, int scrollX, int scrollY, int& x, int& y) const {
    // The global view is drawn unscrolled, so only the cursor is divided by the fitted zoom and
    // rounded: cursor 101 at zoom 0.25 gives 404.
    if (globalView && zoom > 0) {
        x = static_cast<int>(cursorX / zoom + 0.5f);
        y = static_cast<int>(cursorY / zoom + 0.5f);
    } else if (scale == 1.0f) {
        x = scrollX + cursorX;
        y = scrollY + cursorY;
    } else {
        // The pixel whose square holds the cursor.
        x = static_cast<int>(std::floor((scrollX + cursorX) / static_cast<double>(scale)));
        y = static_cast<int>(std::floor((scrollY + cursorY) / static_cast<double>(scale)));
    }
}

StatusReadout ImageViewState::Readouts(int column, int row) const {
    StatusReadout out;
    const Image* image = DisplayedImage();
    if (!image) return out;
    // The image position is formatted even outside the image. Only the colour below is limited to
    // pixels that exist.
    out.imagePosition = Format("x=%3d,y=%3d", column, row);
    if (displayImage == DisplayImage::Rectified) {
        const CVelmoraDoc* doc = app_->GetCurrentDocument();
        // The rectified image is north-up, with rectX0 and rectYTop at its top-left corner. With
        // rectX0 1000, rectYTop 5000 and pixelSize 2, column 10 and row 3 read x = 1020 and y =
        // 4994.
        out.mapPosition = Format("x=%.3lf,y=%.3lf", doc->rectX0 + column * doc->pixelSize,
                                 doc->rectYTop - row * doc->pixelSize);
    }
    if (column >= 0 && row >= 0 && column < image->Width() && row < image->Height()) {
        const Rgb c = image->GetPixelColor(column, row);
        out.colour = Format("R:%3d,G:%3d,B:%3d", c.red, c.green, c.blue);
    }
    return out;
}

std::vector<Overlay> ImageViewState::Overlays() const {
    std::vector<Overlay> out;
    if (!app_) return out;
    const CVelmoraDoc* doc = app_->GetCurrentDocument();
    const ControlPointSet& pts = doc->points;
    // The rectified view shows only the crop box. Each later mode also returns early, so exactly
    // one kind of overlay is drawn at a time.
    if (displayImage == DisplayImage::Rectified) {
        const CropBox& b = doc->cropBox;
        out.push_back({Overlay::Kind::Rectangle, b.left, b.top, b.right, b.bottom, 0, false});
        return out;
    }
    if (mouseMode == MouseMode::Sample) {
        const int h = doc->sourceImage ? doc->sourceImage->Height() : 0;
        for (int i = 0; i < sampleCount && i < CVelmoraDoc::kMaxSamples; ++i)
            out.push_back({Overlay::Kind::Cross, doc->sampleX[i], h - 1 - doc->sampleY[i], 0, 0, 10, false});
        return out;
    }
    // Corner editing draws only the four corners, with arm 20. A negative coordinate marks a
    // corner that is not placed and is skipped.
    if (app_->GetPointTableView()->editCorners) {
        for (int i = 0; i < 4; ++i) {
            const ImagePoint& p = pts.cornerImage[i];
            if (p.x >= 0 && p.y >= 0)
                out.push_back({Overlay::Kind::Cross, static_cast<int>(p.x), static_cast<int>(p.y), 0, 0, 20, false,
                               pts.cornerStatus[i] == PointStatus::Doubtful});
        }
        return out;
    }
    if (pts.CountListed() <= 0 && pts.FreeCount() == 0) return out;
    // Lattice points with x or y at 0 or below are treated as unplaced. Each cross is green when
    // its lattice index equals highlightPoint.
    for (int k = 0; k < pts.LatticeSize() && k < static_cast<int>(pts.gridImage.size()); ++k) {
        const ImagePoint& p = pts.gridImage[k];
        if (p.x > 0 && p.y > 0)
            out.push_back({Overlay::Kind::Cross, static_cast<int>(p.x), static_cast<int>(p.y), 0, 0, 20,
                           k == highlightPoint, pts.IsDoubted(k)});
    }
    // Free points are numbered after the lattice, as LatticeSize() + i. DeletePointAt and
    // AddFreePoint use the same numbering.
    for (int i = 0; i < pts.FreeCount(); ++i) {
        const ImagePoint& p = pts.freeImage[i];
        if (p.x >= 0 && p.y >= 0)
            out.push_back({Overlay::Kind::Cross, static_cast<int>(p.x), static_cast<int>(p.y), 0, 0, 10,
                           pts.LatticeSize() + i == highlightPoint});
    }
    return out;
}

// Keeps the table's add-points control in step with whether the mouse mode is AddPoint.
void ImageViewState::ShowAddPointsBox() {
    PointTable* table = app_->GetPointTableView();
    table->addPoints = mouseMode == MouseMode::AddPoint;
    table->ShowState();
}

void ImageViewState::OnModeCommand(int id) {
    if (!app_) return;
    MouseMode mode = MouseMode::Idle;
    switch (id) {
    case 32783: mode = MouseMode::Pick; break;
    case 32780: mode = MouseMode::Pan; break;
    case 32784: mode = MouseMode::Query; break;
    case 32793: mode = MouseMode::AddPoint; break;
    case 32794: mode = MouseMode::DeletePoint; break;
    default: return;
    }
    // Choosing the active mode again turns it off, returning the view to Idle.
    mouseMode = mouseMode == mode ? MouseMode::Idle : mode;
    if (id == 32793) ShowAddPointsBox();
}

void ImageViewState::OnSampleMode() {
    if (!app_) return;
    mouseMode = MouseMode::Sample;
    // Locks the control points so that clicks meant for samples cannot move them. OnLeftButtonDown
    // refuses picks while the lock is set.
    app_->Params().lockControlPoints = true;
    if (displayImage != DisplayImage::Scan) {
        displayImage = DisplayImage::Scan;
        Invalidate();
    }
}

void ImageViewState::OnDeleteLastSample() {
    // Only the count drops. Overlays draws the first sampleCount samples, so the latest one
    // disappears from the view.
    if (sampleCount <= 0) return;
    --sampleCount;
    Invalidate();
}

void ImageViewState::OnDeleteAllSamples() {
    if (sampleCount <= 0) return;
    sampleCount = 0;
    Invalidate();
}

void ImageViewState::OnRightButtonDown() {
    if (!app_) return;
    switch (mouseMode) {
    // Cycles the modes: Pick goes to Pan while corners are edited and to Query otherwise, Pan goes
    // back to Pick, and the point modes go to Pan. Idle and Sample stay as they are.
    case MouseMode::Pick: mouseMode = app_->GetPointTableView()->editCorners ? MouseMode::Pan : MouseMode::Query; break;
    case MouseMode::Pan: mouseMode = MouseMode::Pick; break;
    case MouseMode::Query:
    case MouseMode::AddPoint:
    case MouseMode::DeletePoint: mouseMode = MouseMode::Pan; break;
    default: break;
    }
    // The lock stays as the user set it: cycling modes must not trap the next pick.
    ShowAddPointsBox();
}

void ImageViewState::OnKeyDown(ViewKey key) {
    if (!app_) return;
    PointTable* table = app_->GetPointTableView();
    Magnifier& magnifier = app_->GetCurrentDocument()->magnifier;
    // Both refusals are cleared first, so that after the key the view's refusal holds only what
    // the magnifier refused for this key.
    refusal.clear();
    magnifier.refusal.clear();
    switch (key) {
    case ViewKey::Left: table->MoveSelection(0); break;
    case ViewKey::Up: table->MoveSelection(1); break;
    case ViewKey::Right: table->MoveSelection(2); break;
    case ViewKey::Down: table->MoveSelection(3); break;
    case ViewKey::Z: table->JumpInRow(); break;
    case ViewKey::X: table->JumpInColumn(); break;
    case ViewKey::Insert: mouseMode = MouseMode::AddPoint; break;
    case ViewKey::Delete: mouseMode = MouseMode::DeletePoint; break;
    case ViewKey::A: magnifier.OnKey(kKeyA); break;
    case ViewKey::D: magnifier.OnKey(kKeyD); break;
    case ViewKey::S: magnifier.OnKey(kKeyS); break;
    case ViewKey::W: magnifier.OnKey(kKeyW); break;
    case ViewKey::Confirm: table->ConfirmSelectedPoint(); break;
    case ViewKey::Other: break;
    }
    refusal = magnifier.refusal;
}

void ImageViewState::OnLeftButtonDown(int x, int y) {
    if (!app_) return;
    CVelmoraDoc* doc = app_->GetCurrentDocument();
    if (!doc->sourceImage) return;
    refusal.clear();
    const bool edits = mouseMode == MouseMode::Pick || mouseMode == MouseMode::Query ||
                       mouseMode == MouseMode::AddPoint || mouseMode == MouseMode::DeletePoint;
    // Every editing mode is refused on the rectified image before any mode-specific work. Pan,
    // Idle and Sample pass through.
    if (edits && displayImage == DisplayImage::Rectified) {
        // Positions on the rectified image are not scan positions.
        refusal = kRectifiedText;
        return;
    }
    PointEdit edit(*app_);
    switch (mouseMode) {
    case MouseMode::Pick:
        if (app_->Params().lockControlPoints) {
            refusal = kLockedText;
            return;
        }
        // The magnifier is fed before the table handles the pick, so the pick works with a picture
        // centred on the click.
        FeedMagnifier(x, y);
        app_->GetPointTableView()->PickPoint(x, y);
        Invalidate();
        break;
    case MouseMode::Query: app_->GetPointTableView()->QueryPoint(x, y); break;
    case MouseMode::AddPoint:
        AddFreePoint(x, y);
        Invalidate();
        break;
    case MouseMode::DeletePoint:
        if (DeletePointAt(x, y)) Invalidate();
        break;
    case MouseMode::Sample:
        // Samples are recorded only outside the global view.
        if (!globalView) RecordBinarizationSample(*app_, x, y);
        break;
    default: break;  // idle; pan drags are the window's business
    }
}

void ImageViewState::OnMouseMove(int x, int y) {
    // The follow window is shown only while sampling outside the global view; any other move hides
    // it.
    if (mouseMode == MouseMode::Sample && !globalView) {
        followWindow.visible = true;
        FeedFollowWindow(x, y);
    } else {
        followWindow.visible = false;
    }
}

namespace {
// Copies a size x size block of `src` at (x0, y0) into `dst` at (dx, dy); outside reads black.
void CopyNeighbourhood(const Image* src, int x0, int y0, Image& dst, int dx, int dy, int size) {
    // dst must be a 24-bit image with at least dy + size rows and dx + size columns. Each pixel is
    // written as three bytes in blue, green, red order.
    for (int j = 0; j < size; ++j) {
        uint8_t* row = dst.Row(dy + j) + 3 * dx;
        for (int i = 0; i < size; ++i, row += 3) {
            const Rgb c = src ? src->GetPixelColor(x0 + i, y0 + j) : Rgb{};
            row[0] = c.blue;
            row[1] = c.green;
            row[2] = c.red;
        }
    }
}
} // namespace

void ImageViewState::FeedMagnifier(int x, int y) {
    // The position is recorded even without an app, so magnifierX and magnifierY always show the
    // last request.
    magnifierX = x;
    magnifierY = y;
    if (!app_) return;
    app_->Events().MagnifierFed(x, y);
    CVelmoraDoc* doc = app_->GetCurrentDocument();
    Image& picture = doc->magnifierImage;
    // As large as the magnifier's picture needs, so that a larger window shows more.
    const int n = doc->magnifier.picture.NeighbourhoodSize();
    // The picture is recreated only when it is invalid or has the wrong width. If Create fails,
    // the magnifier keeps its previous picture.
    if ((!picture.IsValid() || picture.Width() != n) && !picture.Create(n, n, 24)) return;
    // Always the scan: the points live in its coordinates, whatever is displayed.
    CopyNeighbourhood(doc->sourceImage.get(), x - n / 2, y - n / 2, picture, 0, 0, n);
    // Setting 1 applies Light(50, 50), setting 2 equalises the histogram, and any other value
    // leaves the copy as it is.
    switch (app_->Params().magnifierEnhancement) {
    case 1: picture.Light(50, 50); break;
    case 2: picture.HistogramEqualize(); break;
    default: break;
    }
    doc->magnifier.SetMagnifierImage(picture, x - n / 2, y - n / 2);
}

void ImageViewState::FeedMagnifierAt(float x, float y) {
    // Rounds half up: 12.5 feeds pixel 13 and 12.4 feeds pixel 12. The fractional position is kept
    // below as pointX and pointY.
    const int ix = static_cast<int>(std::floor(x + 0.5f)), iy = static_cast<int>(std::floor(y + 0.5f));
    FeedMagnifier(ix, iy);
    if (!app_) return;
    MagnifierPicture& picture = app_->GetCurrentDocument()->magnifier.picture;
    if (!picture.HasImage()) return;
    // Subtracting the picture's origin gives the point's sub-pixel position inside the picture.
    picture.pointX = x - static_cast<float>(picture.originX);
    picture.pointY = y - static_cast<float>(picture.originY);
}

void ImageViewState::FeedFollowWindow(int x, int y) {
    if (!app_ || displayImage != DisplayImage::Scan) return;
    CVelmoraDoc* doc = app_->GetCurrentDocument();
    // Works only once the magnifier has produced a picture.
    if (!doc->magnifierImage.IsValid()) return;
    // The follow window shares the picture at its original 200 x 200.
    if (doc->magnifierImage.Width() != 200) {
        if (!doc->magnifierImage.Create(200, 200, 24)) return;
        // After a resize the shared picture is handed back to the magnifier with its origin at x -
        // 100, so the magnifier keeps matching coordinates.
        doc->magnifier.SetMagnifierImage(doc->magnifierImage, x - 100, y - 100);
    }
    // Copies a 100 x 100 block centred on (x, y) into the middle of the 200 x 200 picture. The
    // border of the picture keeps its earlier content.
    CopyNeighbourhood(doc->sourceImage.get(), x - 50, y - 50, doc->magnifierImage, 50, 50, 100);
    followWindow.SetZoomImage(doc->magnifierImage);
}

bool ImageViewState::AddFreePoint(int x, int y) {
    PointTable* table = app_->GetPointTableView();
    // The document assigns the point's number, and highlightPoint uses it below. The table returns
    // the row n of the new entry.
    const int id = app_->GetCurrentDocument()->points.AppendFreePoint(static_cast<float>(x), static_cast<float>(y));
    const int n = table->AppendFreePointRow(id);
    table->ensureVisibleRow = n;
    // The selection index is one less than the row number, and the focus and range go to column 4
    // of the new row.
    table->selectedPoint = n - 1;
    table->focusCell = {n, 4};
    table->selectedRange = {n, 4, n, 4};
    highlightPoint = id;
    app_->Events().SelectionChanged(n);
    app_->Events().PointsChanged();
    FeedMagnifier(x, y);
    return true;
}

bool ImageViewState::DeletePointAt(int x, int y) {
    ControlPointSet& pts = app_->GetCurrentDocument()->points;
    // The box is half-open and 10 pixels wide: a click at (100, 100) hits points with x and y from
    // 95 to 104.
    auto inBox = [&](int px, int py) { return px >= x - 5 && px < x + 5 && py >= y - 5 && py < y + 5; };
    // The lattice is searched in row-major order before the free points. Only the first hit is
    // deleted, so a click deletes at most one point.
    for (int r = 0; r < pts.gridRows; ++r)
        for (int c = 0; c < pts.gridColumns; ++c) {
            const int k = r * pts.gridColumns + c;
            if (k >= static_cast<int>(pts.gridImage.size())) continue;
            const ImagePoint& p = pts.gridImage[k];
            if (p.x > 0 && p.y > 0 && inBox(static_cast<int>(p.x), static_cast<int>(p.y))) {
                pts.DeletePoint(k);
                app_->GetPointTableView()->RebuildTable();
                return true;
            }
        }
    for (int i = 0; i < pts.FreeCount(); ++i) {
        const ImagePoint& p = pts.freeImage[i];
        // Free points are rounded to the nearest pixel before the test, while lattice points above
        // are truncated.
        if (inBox(static_cast<int>(p.x + 0.5f), static_cast<int>(p.y + 0.5f))) {
            pts.DeletePoint(pts.LatticeSize() + i);
            app_->GetPointTableView()->RebuildTable();
            return true;
        }
    }
    return false;
}

void ImageViewState::OnAdjustRow() {
    if (!app_) return;
    PointEdit edit(*app_);
    // The table supplies the ends and index of the selected grid row. The map panel refines that
    // row from them.
    const GridLineEnds e = app_->GetPointTableView()->GetRowEnds();
    app_->GetMapPanel()->RefineGridRow(e.x1, e.y1, e.x2, e.y2, e.index);
}

void ImageViewState::OnAdjustColumn() {
    if (!app_) return;
    PointEdit edit(*app_);
    const GridLineEnds e = app_->GetPointTableView()->GetColumnEnds();
    app_->GetMapPanel()->RefineGridColumn(e.x1, e.y1, e.x2, e.y2, e.index);
}

} // namespace velmora
