#pragma once
// The Qt side of the core's port: message boxes with the system's texts and
// buttons, file and folder dialogs, the parameter dialogs built from the
// core's forms, the wait cursor and the status-bar progress. Callable from a
// worker thread: the window work runs on the application's thread.
#include "app/UserInterface.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace velmora::gui {

class StatusProgress;

// "TIFF file(*.tif)|*.tif|All Files(*.*)|*.*||" as Qt name filters; each
// keeps the system's caption in front of its patterns in parentheses.
QStringList QtNameFilters(const std::string& filter);
// The caption part of a name filter as the dialog shows it.
QString FilterCaption(const QString& nameFilter);

class QtUserInterface : public velmora::UserInterface {
public:
    QtUserInterface() = default;
    ~QtUserInterface() override;

    // Owner of the message boxes and dialogs (the main frame); may be null.
    void setParentWidget(QWidget* parent) { parent_ = parent; }
    QWidget* parentWidget() const { return parent_; }
    // The pane that shows progress; may be null.
    void setStatusProgress(StatusProgress* progress);

    void message(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    bool askOkCancel(const std::string& text, const std::string& title) override;
    std::optional<std::string> chooseOpenFile(const FileRequest& request) override;
    std::optional<std::string> chooseSaveFile(const FileRequest& request) override;
    std::optional<std::string> chooseFolder(const std::string& title) override;
    bool editDialog(DialogForm& form) override;
    ProgressSink* progressSink() override;
    void setWaitCursor(bool on) override;

    int waitCursorDepth() const { return waitDepth_; }

private:
    std::optional<std::string> chooseFile(const FileRequest& request, bool save);
    void setWaitCursorHere(bool on);

    QPointer<QWidget> parent_;
    QPointer<StatusProgress> progress_;
    int waitDepth_ = 0;
};

} // namespace velmora::gui
