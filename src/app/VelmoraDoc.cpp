/*
 * Loads a scan and resets the document's results, and saves the rectified image. Open checks the
 * format, loads and prepares the scan, resets results, table, panel and view, then records the new
 * path. Saves go through the port's save dialog and SaveRectifiedAsSet.
 */
#include "app/VelmoraDoc.h"

#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/WindowPanes.h"
#include "app/UserInterface.h"
#include "app/VelmoraApp.h"
#include "app/ImageViewState.h"
#include "base/FileUtil.h"

#include <algorithm>
#include <cstdio>

namespace velmora {

namespace {
constexpr const char* kSaveFilter =
    "TIFF file(*.tif;*.tiff)|*.tif;*.tiff|BMP file(*.bmp)|*.bmp|JPEG file(*.jpg;*.jpeg)|*.jpg;*.jpeg|All Files(*.*)|*.*||";

// Name after the last slash or backslash, e.g. "C:\scans\a.tif" gives "a.tif"; a path with neither
// is returned whole.
std::string FileTitle(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

CVelmoraDoc::CVelmoraDoc(CVelmoraApp& app) : app_(app) { magnifierImage.Create(200, 200, 24); }

void CVelmoraDoc::ClearPathAndTitle() {
    path_.clear();
    title_.clear();
}

bool CVelmoraDoc::Open(const std::string& path) {
    UserInterface& ui = app_.UI();
    std::string error;
    const ImageFormat format = ScanFormat(path, error);
    if (format == ImageFormat::Unknown) {
        if (!error.empty()) ui.message(error);
        return false;
    }

    WaitCursor wait(ui);
    // The old scan is released before loading, so a failed load leaves no source image.
    sourceImage.reset();
    Scan scan = LoadScan(path, format);
    if (!scan.image) {
        ui.message(scan.error);
        return false;
    }
    // The yes/no question is asked only for an indexed scan, because the && short-circuits.
    if (!app_.Params().interactiveBinarization())
        ConvertForAutomaticMode(scan, scan.kind == kImageIndexed && ui.askYesNo(kIndexedToColourQuestion));
    KeepIndexedPalette(scan);
    sourceImage = std::move(scan.image);
    imageKind = scan.kind;
    sourcePalette = std::move(scan.palette);
    const float r = scan.dpi;

    app_.GetMainFrame()->ShowMapPanel();
    app_.GetMainFrame()->ShowTablePane();
    ResetResults();
    app_.GetMapPanel()->SetScanDpi(r);

    // The point file of the last scan says nothing about this one.
    app_.GetPointTableView()->ForgetSavedPoints();
    // Bumped even when the same path is reopened, so the window tells this load from a cancelled
    // open.
    ++scanGeneration;
    path_ = path;
    title_ = FileTitle(path);
    app_.Recent().Add(path);
    magnifier.visible = true;
    app_.GetImageView()->Invalidate();
    app_.Events().CommandStatesChanged();
    return true;
}

void CVelmoraDoc::ResetResults() {
    history.Clear();
    rectifiedImage.reset();
    rectifiedAlpha.reset();
    binaryImage.reset();
    points.ResetCornerPositions();
    points.DropLattice();
    points.ClearFreePoints();
    rectX0 = rectYTop = -1.0;
    rectifiedCrs.reset();

    PointTable* table = app_.GetPointTableView();
    table->ClearGrid();
    table->selectedPoint = -1;
    table->LayoutTable();
    table->editCorners = true;
    table->ShowState();

    app_.GetMapPanel()->ResetPanel();
    app_.GetImageView()->ShowScanInPickMode();
}

// Unlike ResetResults, keeps corner positions, the binary image, the coordinate system, table
// layout and panel, and clears the sample count.
void CVelmoraDoc::ResetPointsKeepCorners() {
    history.Clear();
    rectifiedImage.reset();
    rectifiedAlpha.reset();
    points.DropLattice();
    points.ClearFreePoints();
    rectX0 = rectYTop = -1.0;

    PointTable* table = app_.GetPointTableView();
    table->ClearGrid();
    table->selectedPoint = -1;

    ImageViewState* view = app_.GetImageView();
    view->ShowScanInPickMode();
    view->sampleCount = 0;
}

std::string CVelmoraDoc::SuggestedSaveName() const {
    // E.g. "/maps/s1.tif" gives "/maps/s1_r"; an empty path gives "_r".
    const auto dot = path_.rfind('.');
    return (dot == std::string::npos ? path_ : path_.substr(0, dot)) + "_r";
}

void CVelmoraDoc::OnFileSave() {
    UserInterface& ui = app_.UI();
    if (!rectifiedImage) {
        ui.message("没有产生纠正影像");
        return;
    }
    const auto chosen = ui.chooseSaveFile({"保存纠正结果", "tif", SuggestedSaveName(), kSaveFilter});
    // RectifiedSaved is raised only when a path was chosen and the save succeeded.
    if (chosen && SaveRectifiedAsSet(*chosen)) app_.Events().RectifiedSaved(*chosen);
}

void CVelmoraDoc::OnFileSaveAs() {
    // Offers no suggested name and does not check for a rectified image first.
    const auto chosen = app_.UI().chooseSaveFile({"另存为...", "tif", "", kSaveFilter});
    if (chosen && SaveRectifiedAsSet(*chosen)) app_.Events().RectifiedSaved(*chosen);
}

} // namespace velmora
