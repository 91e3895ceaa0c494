/*
 * Gives the dialog tests one offscreen QApplication that is created before any test runs and never
 * destroyed. ModalDriver polls with a 10 ms timer while the code under test sits in a modal
 * window's event loop. Each modal widget that is new since the last one handled gets the next step
 * from the queue, and a message box's text is recorded before that step runs. ClickButton and
 * SetEdit find children by caption or object name, so steps can act on windows they never
 * constructed.
 */
#include "GuiSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>

namespace velmora::test {

QApplication& GuiApp() {
    // argc and argv are static because QApplication keeps references to them for its whole
    // lifetime.
    static int argc = 1;
    static char name[] = "test_gui_dialogs";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // The platform is chosen when QApplication is constructed, so the variable must be set
        // first. "offscreen" needs no display.
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        return new QApplication(argc, argv);
    }();
    return *app;
}

namespace {
// Every test finds the application object in place, whatever it builds first.
struct QtEnvironment : testing::Environment {
    void SetUp() override { GuiApp(); }
};
// Registering at static initialisation makes gtest call GuiApp() before the first test, even for
// tests that build widgets without calling it.
[[maybe_unused]] testing::Environment* const kQtEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);
} // namespace

ModalDriver::ModalDriver(std::deque<Step> steps) : steps_(std::move(steps)) {
    GuiApp();
    timer_.setInterval(10);
    // The timer fires only while some event loop is running, in practice inside the exec() of the
    // dialog under test.
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

ModalDriver::~ModalDriver() { timer_.stop(); }

void ModalDriver::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // last_ is a QPointer, so it turns null once its window is deleted. A dialog that opens again
    // after a message box counts as new, because last_ then points at the box.
    if (!modal || modal == last_ || steps_.empty()) return;
    last_ = modal;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) messages << box->text();
    // The step is removed before it runs. If the step's click synchronously opens another modal
    // window, the nested poll then hands that window the following step.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    step(modal);
}

// Any QAbstractButton matches, including check and radio buttons, and the first visible match in
// findChildren order wins. Unlike VisibleButtons, this requires the window to be shown.
bool ClickButton(QWidget* w, const QString& caption) {
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->text() == caption && b->isVisible()) {
            b->click();
            return true;
        }
    return false;
}

void SetEdit(QWidget* w, const char* name, const QString& text) {
    auto* edit = w->findChild<QLineEdit*>(QString::fromUtf8(name));
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(text);
}

QString ScreenshotDir() {
    QString dir = qEnvironmentVariable("VELMORA_SCREENSHOT_DIR");
    if (dir.isEmpty()) dir = QString::fromStdString(testing::TempDir()) + QStringLiteral("/screens");
    // The path is returned whether or not mkpath succeeded.
    QDir().mkpath(dir);
    return dir;
}

} // namespace velmora::test
