#pragma once
// The picking magnifier ("选取像点坐标") and the follow window
// as Qt windows over the core's magnifier state: they draw the
// picture, the point's red cross-hair and the inverted cursor cross-hair, and
// hand clicks, buttons, keys and the pop-up menu to the core.
#include "app/AppEvents.h"

#include <QDialog>
#include <QImage>
#include <QWidget>

class QAbstractButton;
class QMenu;

namespace velmora {
class CVelmoraApp;
class Magnifier;
class MagnifierPicture;
class FollowView;
class Image;
}

namespace velmora::gui {

// The magnifier's enlarged picture.
class MagnifierPictureWidget : public QWidget {
    Q_OBJECT
public:
    MagnifierPictureWidget(CVelmoraApp& app, QWidget* parent = nullptr);
    // The cursor cross-hair drawn last, in control pixels (none when outside).
    bool cursorCrossShown() const { return crossShown_; }
    QPoint cursorCross() const { return cross_; }

signals:
    void picked();
    // A click the lock refused, with the words for the status bar.
    void refused(const QString& why);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    CVelmoraApp& app_;
    velmora::Magnifier& core_;
    QImage picture_;
    QPoint cross_;
    bool crossShown_ = false;
};

class MagnifierWindow : public QDialog, public AppObserver {
    Q_OBJECT
public:
    explicit MagnifierWindow(CVelmoraApp& app, QWidget* parent = nullptr);
    ~MagnifierWindow() override;

    MagnifierPictureWidget* picture() const { return picture_; }
    // A button by the magnifier command it runs (kButtonNudgeUp, ...).
    QAbstractButton* button(int id) const;
    // Pop-up menu 136 with every item's state set by the core's rules.
    QMenu* popupMenu();
    // Puts the window where the view's placement rule says (screen position).
    void placeAt(QPoint topLeft);

    // AppObserver: the view fed a new picture, or the point moved.
    void magnifierFed(int x, int y) override;
    void rowChanged(int row) override;

signals:
    // Something the other windows show may have changed.
    void changed();
    // The close box hid the window.
    void hiddenByUser();
    // A click or nudge the lock refused, with the words for the status bar.
    void refused(const QString& why);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void after();
    CVelmoraApp& app_;
    velmora::Magnifier& core_;
    MagnifierPictureWidget* picture_;
    std::vector<std::pair<int, QAbstractButton*>> buttons_;
    QMenu* menu_ = nullptr;
};

// The follow window: the neighbourhood of the cursor while the view takes samples.
class FollowWindow : public QWidget {
    Q_OBJECT
public:
    FollowWindow(velmora::FollowView& core, QWidget* parent = nullptr);
    // Shows or hides as the core says and repaints the picture.
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    velmora::FollowView& core_;
    QImage picture_;
};

// The 24-bit picture as a Qt image (32-bit RGB).
QImage PictureImage(const Image& image);

} // namespace velmora::gui
