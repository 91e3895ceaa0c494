/*
 * Gives each command id its menu text and status prompt, works out from the document, image view,
 * point table and parameters whether each command is enabled or checked, and runs the ones the
 * core handles. RunCommand first offers the id to the image-preparation handlers. It then
 * re-applies the update rule, so a disabled command is swallowed, calls the handler and announces
 * CommandStatesChanged so views refresh their menus and tool bars. PrepareLongCommand splits the
 * row and column re-fit into a LongJob whose apply step makes the same announcement.
 */
#include "app/Commands.h"

#include "app/DlgMapPara.h"
#include "app/DocImagePrep.h"
#include "app/PointTable.h"
#include "app/WindowPanes.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "app/DocReport.h"
#include "app/ParamDialogs.h"
#include "app/PointEdit.h"

namespace velmora {

// Built once on first call as a function-local static, so the pointers FindCommand hands out stay
// valid for the rest of the program.
const std::vector<CommandInfo>& CommandTable() {
    static const std::vector<CommandInfo> table = {
        {ID_FILE_NEW, "", "建立新文档\n新建"},
        {ID_FILE_OPEN, "打开(&O)...\tCtrl+O", "打开一个现有文档\n打开"},
        {ID_FILE_SAVE, "保存(&S)\tCtrl+S", "保存纠正影像\n保存"},
        {ID_FILE_SAVE_AS, "另存为(&A)...", "用新名称保存纠正影像\n另存为"},
        {ID_REPORT, "输出报告", "输出纠正报告\n输出纠正报告"},
        {ID_SYSTEM_PARAMS, "参数设置", "设置系统有关参数\n参数设置"},
        {ID_FILE_MRU, "最近文件", ""},
        {ID_APP_EXIT, "退出(&X)", ""},
        {ID_SAMPLE_MODE, "二值化采样", ""},
        {ID_CHECK_BINARY, "检查二值化效果", ""},
        {ID_SWAP_BINARY, "二值化影像", ""},
        {ID_DELETE_LAST_SAMPLE, "删除最近采样点", ""},
        {ID_DELETE_ALL_SAMPLES, "删除全部采样点", ""},
        {ID_ROTATE_CW, "顺时针旋转90度", "顺时针旋转90度\n顺时针旋转90度"},
        {ID_ROTATE_CCW, "逆时针旋转90度", "逆时针旋转90度\n逆时针旋转90度"},
        {ID_ROTATE_180, "旋转180度", "旋转180度\n旋转180度"},
        {ID_INVERT, "反色处理", "影像颜色反转\n反色处理"},
        {ID_INDEX_SCAN, "彩色转索引", ""},
        {ID_GREY_SCAN, "转换为灰度影像", ""},
        {ID_CROP_RECTIFIED, "按指定坐标裁纠正影像", "按指定坐标裁纠正影像\n影像裁剪"},
        {ID_RECTIFY_PARAMS, "设置纠正参数", "设置纠正参数\n纠正参数"},
        {ID_INDEX_DIALOG, "彩色影像转索引色影像", ""},
        {ID_EDIT_UNDO, "撤销(&U)\tCtrl+Z", "撤销上一次控制点编辑\n撤销"},
        {ID_EDIT_REDO, "重做(&R)\tCtrl+Y", "重做撤销的控制点编辑\n重做"},
        {ID_NEXT_DOUBTFUL, "下一个可疑点\tN", "选择下一个自动提取存疑的控制点\n下一个可疑点"},
        {ID_MODE_QUERY, "检索点", ""},
        {ID_MODE_ADD, "加点", ""},
        {ID_MODE_DELETE, "删点", ""},
        {ID_ADJUST_ROW, "调整一行格网点", "在确定格网线首尾两点后，重新调整一行各网点\n调整一行"},
        {ID_ADJUST_COLUMN, "调整一列格网点", "在确定格网线首尾两点后，重新调整一行各网点\n调整一行"},
        {ID_SHOW_RECTIFIED, "显示新影像", ""},
        {ID_SHOW_SCAN, "显示原始影像", ""},
        {ID_SHOW_BINARY, "显示二值影像", ""},
        {ID_VIEW_TOOLBAR, "工具栏(&T)", ""},
        {ID_VIEW_STATUS_BAR, "状态栏(&S)", ""},
        {ID_VIEW_PANEL, "参数设置", "显示隐藏地图参数设置栏\n显隐参数设置"},
        {ID_VIEW_TABLE, "格网坐标", "显示隐藏角点/格网点的坐标\n显隐格网坐标"},
        {ID_GLOBAL_VIEW, "全局浏览", ""},
        {ID_APP_ABOUT, "关于 Velmora(&A)...", ""},
        {ID_MAGNIFIER, "", "显示隐藏局部影像的放大窗口\n显隐局部影像放大窗口"},
        {ID_MODE_PAN, "", "漫游\n漫游"},
        {ID_MODE_PICK, "", "选取影像坐标\n选取影像坐标"},
        {ID_LOCK_POINTS, "", "锁定/不锁定控制点坐标\n锁定/不锁定控制点坐标"},
        {ID_FILE_PRINT, "", ""},
    };
    return table;
}

// Linear search that returns the first entry with the id, or nullptr for an id the table does not
// list.
const CommandInfo* FindCommand(int id) {
    for (const auto& c : CommandTable())
        if (c.id == id) return &c;
    return nullptr;
}

// Dereferences the current document, image view and point table without checks, so all three must
// exist before any command state is asked for.
CommandState GetCommandState(CVelmoraApp& app, int id) {
    const CVelmoraDoc& doc = *app.GetCurrentDocument();
    const ImageViewState& view = *app.GetImageView();
    const PointTable& table = *app.GetPointTableView();
    const SystemParameters& params = app.Params();
    const bool scan = doc.sourceImage != nullptr;
    const MouseMode mode = view.mouseMode;
    // A state from the image-preparation rules wins, and the switch below is never reached for
    // those ids.
    if (const auto prep = ImagePrepCommandState(app, id)) return *prep;
    switch (id) {
    case ID_VIEW_PANEL: return {scan, app.GetMainFrame()->panelVisible};
    case ID_VIEW_TABLE: return {scan, app.GetMainFrame()->tablePaneVisible};
    // The rectified view can only be checked while a rectified image exists and the view is
    // showing it.
    case ID_SHOW_RECTIFIED: {
        const bool on = doc.rectifiedImage != nullptr;
        return {on, on && view.displayImage == DisplayImage::Rectified};
    }
    case ID_SHOW_SCAN: return {scan, scan && view.displayImage == DisplayImage::Scan};
    case ID_GLOBAL_VIEW: return {scan, view.globalView};
    case ID_MAGNIFIER: return {scan, doc.magnifier.visible};
    case ID_MODE_PICK: return {true, mode == MouseMode::Pick};
    case ID_MODE_PAN: return {true, mode == MouseMode::Pan};
    // Query mode needs no scan, only that the table is not editing corners.
    case ID_MODE_QUERY: return {!table.editCorners, mode == MouseMode::Query};
    case ID_MODE_ADD: return {scan && !table.editCorners, mode == MouseMode::AddPoint};
    case ID_MODE_DELETE: return {scan && !table.editCorners, mode == MouseMode::DeletePoint};
    case ID_ADJUST_ROW:
    // Needs more than four listed points: with exactly four, both re-fit commands stay disabled.
    case ID_ADJUST_COLUMN: return {doc.points.CountListed() > 4, false};
    case ID_LOCK_POINTS: return {true, params.lockControlPoints};
    case ID_EDIT_UNDO: return {doc.history.CanUndo(), false};
    case ID_EDIT_REDO: return {doc.history.CanRedo(), false};
    case ID_NEXT_DOUBTFUL: return {scan && doc.points.CountToReview() > 0, false};
    // Also covers ids the core never runs (print, exit, about), which the window layer handles.
    default: return {true, false};  // always enabled, no check mark
    }
}

bool RunCommand(CVelmoraApp& app, int id) {
    // Image-preparation commands still trigger the state announcement, since they may change what
    // is enabled.
    if (RunImagePrepCommand(app, id)) {
        app.Events().CommandStatesChanged();
        return true;
    }
    // This first switch only sorts out the ids the core runs. Any other id returns false so the
    // window layer can handle it.
    switch (id) {
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
    case ID_REPORT:
    case ID_SYSTEM_PARAMS:
    case ID_RECTIFY_PARAMS:
    case ID_VIEW_PANEL:
    case ID_VIEW_TABLE:
    case ID_SHOW_RECTIFIED:
    case ID_SHOW_SCAN:
    case ID_GLOBAL_VIEW:
    case ID_MAGNIFIER:
    case ID_MODE_PICK:
    case ID_MODE_PAN:
    case ID_MODE_QUERY:
    case ID_MODE_ADD:
    case ID_MODE_DELETE:
    case ID_ADJUST_ROW:
    case ID_ADJUST_COLUMN:
    case ID_LOCK_POINTS:
    case ID_EDIT_UNDO:
    case ID_EDIT_REDO:
    case ID_NEXT_DOUBTFUL: break;
    default: return false;
    }
    // A disabled command, for example one fired by an accelerator, counts as handled but does
    // nothing and announces nothing.
    if (!GetCommandState(app, id).enabled) return true;
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    ImageViewState& view = *app.GetImageView();
    WindowPanes& frame = *app.GetMainFrame();
    switch (id) {
    case ID_FILE_NEW: app.OnFileNew(); break;
    case ID_FILE_OPEN: app.OnFileOpen(); break;
    case ID_FILE_SAVE: doc.OnFileSave(); break;
    case ID_FILE_SAVE_AS: doc.OnFileSaveAs(); break;
    case ID_REPORT: doc.OnReport(); break;
    case ID_SYSTEM_PARAMS: OnSystemParameters(app); break;
    case ID_RECTIFY_PARAMS: OnRectificationParameters(app); break;
    case ID_VIEW_PANEL: frame.OnTogglePanel(); break;
    case ID_VIEW_TABLE: frame.OnToggleTablePane(); break;
    case ID_SHOW_RECTIFIED: view.OnShowRectified(); break;
    case ID_SHOW_SCAN: view.OnShowScan(); break;
    // The global view is fitted to the client size last stored in the view state.
    case ID_GLOBAL_VIEW: view.OnGlobalView(view.clientWidth, view.clientHeight); break;
    case ID_MAGNIFIER: view.OnToggleMagnifier(); break;
    case ID_MODE_PICK:
    case ID_MODE_PAN:
    case ID_MODE_QUERY:
    case ID_MODE_ADD:
    // All five mouse modes go through one handler that switches on the id.
    case ID_MODE_DELETE: view.OnModeCommand(id); break;
    case ID_ADJUST_ROW: view.OnAdjustRow(); break;
    case ID_ADJUST_COLUMN: view.OnAdjustColumn(); break;
    case ID_LOCK_POINTS: app.OnLockControlPoints(); break;
    case ID_EDIT_UNDO: UndoPointEdit(app); break;
    case ID_EDIT_REDO: RedoPointEdit(app); break;
    case ID_NEXT_DOUBTFUL: app.GetPointTableView()->SelectNextDoubtful(); break;
    default: break;
    }
    // Announced after every command that ran, whether or not its handler changed anything.
    app.Events().CommandStatesChanged();
    return true;
}

std::optional<LongJob> PrepareLongCommand(CVelmoraApp& app, int id) {
    // Only the row and column re-fit run as long jobs, and only while their update rule enables
    // them.
    if ((id != ID_ADJUST_ROW && id != ID_ADJUST_COLUMN) || !GetCommandState(app, id).enabled) return std::nullopt;
    const bool row = id == ID_ADJUST_ROW;
    const PointTable& table = *app.GetPointTableView();
    std::optional<LongJob> job =
        app.GetMapPanel()->PrepareRefineLine(row, row ? table.GetRowEnds() : table.GetColumnEnds());
    if (!job) {
        // Announced on refusal too, so the views match whatever the check left behind.
        app.Events().CommandStatesChanged();
        return std::nullopt;
    }
    // The original apply is moved into the wrapper and runs first, followed by the announcement.
    // The app is captured by reference, so it must outlive the job.
    job->apply = [&app, apply = std::move(job->apply)] {
        apply();
        app.Events().CommandStatesChanged();
    };
    return job;
}

} // namespace velmora
