#pragma once
// The start-up picture: shown for 1.5 s above the main window; a key or
// mouse-button press ends it early and goes no further.
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace velmora::gui {

class Splash : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 1500;
    static constexpr QSize kSize{520, 317};

    // Shows the splash centred over `owner` (or the screen) unless one is up.
    static Splash* showOver(QWidget* owner);
    // The splash on screen, or null.
    static Splash* current();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit Splash(QWidget* owner);
    void finish();

    QPointer<QWidget> owner_;
    QTimer timer_;
    static QPointer<Splash> instance_;
};

} // namespace velmora::gui
