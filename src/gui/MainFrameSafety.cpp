// The questions that keep work safe: before hand edits go, after a scan
// opens with an autosave of them, and before rectifying over doubtful points.
#include "gui/MainFrame.h"

#include "app/PointTable.h"
#include "app/PointsAutosave.h"
#include "app/VelmoraDoc.h"
#include "gui/ImageView.h"
#include "gui/MapParaPanel.h"
#include "gui/StatusProgress.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace velmora::gui {

bool MainFrame::keepEditsSafe() {
    velmora::PointTable& points = *app_.GetPointTableView();
    if (running_ || !points.PointsModified()) return true;
    // Points are written from the point list; edited corners can only be kept by staying.
    const bool canSave = !points.editCorners;
    const QString text = QString::fromUtf8(kEditsQuestion);
    const QMessageBox::StandardButton answer =
        editsQuestion ? editsQuestion(text, canSave) : [&] {
            QMessageBox box(QMessageBox::Warning, "Velmora", text, QMessageBox::NoButton, this);
            if (canSave) box.addButton(QMessageBox::Save)->setText("保存");
            box.addButton(QMessageBox::Discard)->setText("不保存");
            box.addButton(QMessageBox::Cancel)->setText("取消");
            box.setDefaultButton(canSave ? QMessageBox::Save : QMessageBox::Cancel);
            box.setEscapeButton(QMessageBox::Cancel);
            return static_cast<QMessageBox::StandardButton>(box.exec());
        }();
    switch (answer) {
    case QMessageBox::Discard:
        DiscardAutosave(app_);
        return true;
    case QMessageBox::Save: {
        const bool saved = canSave && points.SavePoints();
        if (saved) confirmPointsSaved(QString::fromStdString(points.SavedPointsPath()));
        updateTitle();
        return saved;
    }
    default: return false;
    }
}

bool MainFrame::offerAutosave() {
    const CVelmoraDoc* doc = app_.GetCurrentDocument();
    if (!doc->sourceImage || doc->PathName().empty()) return false;
    const auto found = app_.Autosave().Find(doc->PathName());
    if (!found) return false;
    const QString text = QString::fromUtf8(kRestoreQuestion).arg(QFileInfo(QString::fromStdString(doc->PathName())).fileName());
    const bool restore = restoreQuestion ? restoreQuestion(text) : [&] {
        QMessageBox box(QMessageBox::Question, "Velmora", text, QMessageBox::NoButton, this);
        QPushButton* yes = box.addButton("恢复", QMessageBox::AcceptRole);
        QPushButton* no = box.addButton("不恢复", QMessageBox::RejectRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes;
    }();
    if (!restore) {
        DiscardAutosave(app_);
        return false;
    }
    RestoreAutosave(app_, *found);
    afterCoreChange();
    progress_->showText(QString::fromUtf8("已恢复自动保存的控制点"));
    // The sheet is described already: the work goes on with the points. Focus
    // left in the number field would read the number again on leaving it and
    // put the table back to the corners.
    view_->setFocus(Qt::OtherFocusReason);
    return true;
}

void MainFrame::panelValuesChanged() {
    // Values the core set itself (a restored autosave, the measured resolution)
    // reach the form here; long work runs off this thread and refreshes the
    // form once it is over.
    if (running_ || !panel_ || QThread::currentThread() != thread()) return;
    panel_->refreshFromCore();
}

void MainFrame::confirmPointsSaved(const QString& path) {
    progress_->showText(QString::fromUtf8("控制点已保存到 %1").arg(QFileInfo(path).fileName()));
}

void MainFrame::rectifiedSaved(const std::string& path) {
    const QString text = QString::fromUtf8("纠正影像已保存到 %1").arg(QFileInfo(QString::fromStdString(path)).fileName());
    // A save run as long work announces itself from the worker thread.
    QMetaObject::invokeMethod(this, [this, text] { progress_->showText(text); }, Qt::AutoConnection);
}

void MainFrame::statusText(const std::string& text) {
    const QString line = QString::fromStdString(text);
    QMetaObject::invokeMethod(this, [this, line] { progress_->showText(line); }, Qt::AutoConnection);
}

bool MainFrame::rectifyDespiteDoubts() {
    const ControlPointSet& p = app_.GetCurrentDocument()->points;
    const int doubtful = p.CountToReview();
    if (doubtful == 0) return true;
    const QString text = QString::fromUtf8("还有 %1 个存疑的控制点（表中带“?”）。仍然纠正吗？").arg(doubtful);
    const bool go = doubtfulQuestion ? doubtfulQuestion(text) : [&] {
        QMessageBox box(QMessageBox::Question, "Velmora", text, QMessageBox::NoButton, this);
        QPushButton* anyway = box.addButton("仍然纠正", QMessageBox::AcceptRole);
        QPushButton* first = box.addButton("转到第一个存疑点", QMessageBox::RejectRole);
        box.setDefaultButton(first);
        box.exec();
        return box.clickedButton() == anyway;
    }();
    if (go) return true;
    velmora::PointTable* table = app_.GetPointTableView();
    table->selectedPoint = -1;
    table->SelectNextDoubtful();
    afterCoreChange();
    view_->setFocus(Qt::OtherFocusReason);
    return false;
}

void MainFrame::updateTitle() {
    const std::string& name = app_.GetCurrentDocument()->Title();
    const QString file = name.empty() ? QString() : QString::fromStdString(name);
    setWindowTitle(file.isEmpty() ? QString("Velmora") : file + "[*] - Velmora");
    setWindowModified(app_.GetPointTableView()->PointsModified());
}

} // namespace velmora::gui
