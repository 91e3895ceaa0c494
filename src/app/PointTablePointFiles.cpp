// Saving and loading the point list, and whether hand edits are still unsaved.
#include "app/PointTable.h"

#include "app/DlgMapPara.h"
#include "app/PointsAutosave.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "base/Format.h"
#include "app/UserInterface.h"
#include "points/ControlPointFile.h"

namespace velmora {

// Modified needs an undoable edit as well as points that differ from the copy kept at the last
// save. A load clears the history, so right after one this is false even though saved_ still holds
// the older save. An edit that is undone back to the saved set is also false.
bool PointTable::PointsModified() const {
    const CVelmoraDoc* doc = Document();
    return doc && doc->history.CanUndo() && !(doc->points == saved_);
}

bool PointTable::SavePoints() {
    CVelmoraDoc* doc = Document();
    // Refused while the table edits the corners or when there is no document. Cancelling the file
    // dialog also returns false.
    if (editCorners || !doc) return false;
    FileRequest request;
    request.title = "保存控制点";
    request.defaultExtension = "txt";
    request.filter = "格网点坐标文件(*.txt)|*.txt|All Files (*.*)|*.*||";
    const auto path = app_.UI().chooseSaveFile(request);
    if (!path) return false;
    if (!velmora::SavePoints(*path, doc->points)) {
        app_.UI().message("无法写入文件 " + *path + "。");
        return false;
    }
    // The saved copy and path change only after the write succeeds, so a failed write leaves the
    // points counted as modified.
    saved_ = doc->points;
    savedPath_ = *path;
    // With the points now equal to saved_, PointsModified is false, so this call removes the
    // autosave instead of writing one.
    AutosaveDocument(app_);  // everything is in the file now
    return true;
}

void PointTable::LoadPoints() {
    CVelmoraDoc* doc = Document();
    if (editCorners || !doc || !doc->sourceImage) return;
    FileRequest request;
    request.title = "装载控制点";
    request.defaultExtension = "txt";
    request.filter = "控制点坐标文件(*.txt)|*.txt|All Files (*.*)|*.*||";
    UserInterface& ui = app_.UI();
    // Asked before the file dialog, so declining leaves everything as it was.
    if (PointsModified() && !ui.askOkCancel(kLoadOverEditsText, "装载")) return;
    const auto path = ui.chooseOpenFile(request);
    if (!path) return;
    PointFileResult result;
    // The load works on a copy, so a file that cannot be opened leaves the document untouched.
    ControlPointSet loaded = doc->points;  // what the file leaves out stays
    if (!velmora::LoadPoints(*path, loaded, &result)) {
        ui.message("无法打开文件 " + *path + "。");
        return;
    }
    doc->points.Replace(std::move(loaded));
    // Clearing the history makes the loaded set count as unmodified, so the AutosaveDocument call
    // below removes any autosave.
    doc->history.Clear();
    savedPath_ = *path;
    AutosaveDocument(app_);
    MapParams& params = app_.GetMapPanel()->params;
    // A lattice file takes its grid size into the panel and a free-point file resets the panel to
    // 2 by 2. Any other content leaves the panel's grid alone.
    if (result.content == PointFileContent::Lattice) {
        params.gridColumns = doc->points.gridColumns;
        params.gridRows = doc->points.gridRows;
    } else if (result.content == PointFileContent::FreePoints) {
        params.gridColumns = params.gridRows = 2;
    }
    RebuildTable();
    app_.GetImageView()->Invalidate();
    // A partial read is still kept in the document; the user is only told how many points came in.
    if (!result.complete)
        ui.message(Format("控制点文件格式有误，只读入了 %d 个点。", result.pointsRead));
}

} // namespace velmora
