#pragma once
// Window 151 "图名示例": example sheet numbers of every scale, old and new.
// One at a time; it closes on Esc, on its close box, or when it loses the
// activation while its pin button is up.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

namespace velmora::gui {

// The small 20 x 20 pin button: up or pinned, each with a look under the cursor.
class PinButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PinButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hover_ = false;
};

class SheetNameExampleWindow : public QWidget {
    Q_OBJECT
public:
    // Raises the open window, or creates one owned by `parent` with its
    // top-left corner at `topLeft` (screen coordinates).
    static SheetNameExampleWindow* open(QWidget* parent, QPoint topLeft);
    // The open window, or null.
    static SheetNameExampleWindow* current();

    bool pinned() const;
    void setPinned(bool on);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    explicit SheetNameExampleWindow(QWidget* parent);

    PinButton* pin_;
    bool wasActive_ = false;
    static QPointer<SheetNameExampleWindow> instance_;
};

} // namespace velmora::gui
