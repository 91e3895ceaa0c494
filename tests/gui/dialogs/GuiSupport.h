#pragma once
// Qt for the dialog tests: one application object, and a driver that answers
// modal windows (dialogs, message boxes) one after another while the code
// under test waits in their event loops.
#include <QApplication>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>

namespace velmora::test {

QApplication& GuiApp();

// Each step handles the next modal window that appears; steps run in order.
class ModalDriver {
public:
    using Step = std::function<void(QWidget* modal)>;
    explicit ModalDriver(std::deque<Step> steps);
    ~ModalDriver();
    bool done() const { return steps_.empty(); }
    // Captions of the message boxes seen, in order.
    QStringList messages;

private:
    void poll();
    std::deque<Step> steps_;
    QPointer<QWidget> last_;
    QTimer timer_;
};

// Clicks the push button with this caption inside `w`; false when there is none.
bool ClickButton(QWidget* w, const QString& caption);
// Writes the text into the line edit named `name` inside `w`.
void SetEdit(QWidget* w, const char* name, const QString& text);
// The directory that receives the pictures: $VELMORA_SCREENSHOT_DIR or the test's temp dir.
QString ScreenshotDir();

} // namespace velmora::test
