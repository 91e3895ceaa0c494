/*
 * Implements the core's UserInterface port with Qt. Each entry point wraps its window work in
 * OnGuiThread. On the application's thread that work runs directly; from a worker, the caller
 * blocks until the application's thread has run it and the result is handed back. Message boxes go
 * through Ask. File dialogs go through chooseFile, which converts the core's pipe-separated filter
 * strings with QtNameFilters. Wait-cursor calls are counted in waitDepth_, so the destructor can
 * undo every override it set.
 */
#include "gui/QtUserInterface.h"

#include "gui/Fonts.h"
#include "gui/FormDialog.h"
#include "gui/StatusProgress.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <type_traits>

namespace velmora::gui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The framework's message boxes carry the application title.
const QString kTitle = QStringLiteral("Velmora");

// Buttons of a message box in the system's language; returns the clicked role.
QMessageBox::ButtonRole Ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                            std::initializer_list<std::pair<const char*, QMessageBox::ButtonRole>> buttons) {
    // NoButton leaves only the buttons passed in.
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setFont(CjkFont());
    QPushButton* first = nullptr;
    QPushButton* escape = nullptr;
    for (const auto& [caption, role] : buttons) {
        QPushButton* b = box.addButton(QString::fromUtf8(caption), role);
        // The first button listed is the Enter default and the last is the Esc button; in askYesNo
        // that makes 是 the default and 否 the escape.
        if (!first) first = b;
        escape = b;
    }
    box.setDefaultButton(first);
    box.setEscapeButton(escape);
    box.exec();
    // Closing the box without a button counts as RejectRole, so askYesNo then returns false and
    // askOkCancel false.
    return box.clickedButton() ? box.buttonRole(box.clickedButton()) : QMessageBox::RejectRole;
}

// Windows live on the application's thread; a call from a worker waits there for the answer.
template <typename F> auto OnGuiThread(F&& f) -> std::invoke_result_t<F> {
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object, or already on its thread, the work runs inline; a blocking
    // queued call to the calling thread itself would deadlock.
    if (!app || QThread::currentThread() == app->thread()) return f();
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::BlockingQueuedConnection);
    } else {
        // The caller stays blocked until the lambda has run, so capturing result by reference is
        // valid.
        std::invoke_result_t<F> result{};
        QMetaObject::invokeMethod(app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

} // namespace

QStringList QtNameFilters(const std::string& filter) {
    QStringList out;
    const QStringList parts = Q(filter).split(QLatin1Char('|'));
    // Walks caption/pattern pairs; i + 1 < size drops a trailing caption without patterns. For
    // "TIFF file(*.tif)|*.tif|All Files(*.*)|*.*||" the split gives six parts, which yield "TIFF
    // file(*.tif) (*.tif)" and "All Files(*.*) (*)"; the empty caption at index 4 then stops the
    // loop.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString caption = parts[i];
        if (caption.isEmpty()) break;  // the closing "||"
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        // "*.*" means every file, with or without an extension.
        if (patterns.contains(QStringLiteral("*.*"))) patterns = {QStringLiteral("*")};
        out << caption + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

QString FilterCaption(const QString& nameFilter) {
    // lastIndexOf strips only the final " (…)" that QtNameFilters appended: "TIFF file(*.tif)
    // (*.tif)" gives "TIFF file(*.tif)". A filter without " (" is returned whole.
    const int open = static_cast<int>(nameFilter.lastIndexOf(QStringLiteral(" (")));
    return open < 0 ? nameFilter : nameFilter.left(open);
}

QtUserInterface::~QtUserInterface() {
    while (waitDepth_ > 0) setWaitCursor(false);
}

void QtUserInterface::setStatusProgress(StatusProgress* progress) { progress_ = progress; }

void QtUserInterface::message(const std::string& text) {
    OnGuiThread([&] { Ask(parent_, QMessageBox::Warning, kTitle, Q(text), {{"确定", QMessageBox::AcceptRole}}); });
}

bool QtUserInterface::askYesNo(const std::string& text) {
    return OnGuiThread([&] {
        // The buttons say 是 and 否: the question does not ask in English as well.
        QString question = Q(text);
        // Only that exact text is replaced; a question without it keeps its wording.
        question.replace(QStringLiteral("(Yes/No?)"), QStringLiteral("？"));
        return Ask(parent_, QMessageBox::Question, kTitle, question,
                   {{"是(&Y)", QMessageBox::YesRole}, {"否(&N)", QMessageBox::NoRole}}) == QMessageBox::YesRole;
    });
}

bool QtUserInterface::askOkCancel(const std::string& text, const std::string& title) {
    // An empty title falls back to the application title.
    return OnGuiThread([&] { return Ask(parent_, QMessageBox::Warning, title.empty() ? kTitle : Q(title), Q(text),
               {{"确定", QMessageBox::AcceptRole}, {"取消", QMessageBox::RejectRole}}) == QMessageBox::AcceptRole; });
}

// Reached only through chooseOpenFile and chooseSaveFile, which run it on the application's
// thread.
std::optional<std::string> QtUserInterface::chooseFile(const FileRequest& request, bool save) {
    QFileDialog dialog(parent_, Q(request.title));
    dialog.setFont(CjkFont());
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The filter captions already name their patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    QStringList filters = QtNameFilters(request.filter);
    // The combined entry is added only when there are more than two filters. Each entry's patterns
    // are taken from after its last " (" with the ")" removed; "*" is left out so the combined
    // entry does not match every file.
    if (!save && filters.size() > 2) {
        // Opening: every kind the request names at once comes first, so a typed .jpg opens too.
        QStringList all;
        for (const QString& f : filters) {
            const QString patterns = f.section(QStringLiteral(" ("), -1).chopped(1);
            if (patterns != QStringLiteral("*")) all << patterns;
        }
        filters.prepend(QStringLiteral("所有支持的文件 (") + all.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    QSettings settings;
    const QString lastFolder = settings.value(QStringLiteral("Settings/lastFolder")).toString();
    // The remembered folder is used only while it still exists as a directory.
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir()) dialog.setDirectory(lastFolder);
    if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(Q(request.defaultExtension));
    if (!request.suggestedName.empty()) dialog.selectFile(Q(request.suggestedName));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    // Only the first selected file is returned, and its folder becomes the next starting folder.
    settings.setValue(QStringLiteral("Settings/lastFolder"), QFileInfo(files.front()).absolutePath());
    return files.front().toStdString();
}

std::optional<std::string> QtUserInterface::chooseOpenFile(const FileRequest& request) {
    return OnGuiThread([&] { return chooseFile(request, false); });
}

std::optional<std::string> QtUserInterface::chooseSaveFile(const FileRequest& request) {
    return OnGuiThread([&] { return chooseFile(request, true); });
}

std::optional<std::string> QtUserInterface::chooseFolder(const std::string& title) {
    const QString dir = OnGuiThread([&] {
        return QFileDialog::getExistingDirectory(parent_, Q(title), QString(), QFileDialog::ShowDirsOnly);
    });
    // A cancelled folder dialog returns an empty string, which becomes nullopt.
    if (dir.isEmpty()) return std::nullopt;
    return dir.toStdString();
}

bool QtUserInterface::editDialog(DialogForm& form) {
    return OnGuiThread([&] {
        FormDialog dialog(form, this, parent_);
        const bool ok = dialog.exec() == QDialog::Accepted;
        // Every way of closing hands back what the controls hold; the core decides what to take.
        dialog.writeBack(form);
        return ok;
    });
}

// QPointer turns null once the pane is destroyed, so the core then gets a null sink.
ProgressSink* QtUserInterface::progressSink() { return progress_.data(); }

void QtUserInterface::setWaitCursor(bool on) {
    OnGuiThread([&] { setWaitCursorHere(on); });
}

void QtUserInterface::setWaitCursorHere(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++waitDepth_;
    } else if (waitDepth_ > 0) {
        QApplication::restoreOverrideCursor();
        --waitDepth_;
    }
}

} // namespace velmora::gui
