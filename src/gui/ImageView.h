#pragma once
// The image view's window: draws the document's displayed image at 1:1 (only
// the exposed part is converted) or fitted (from a reduced copy), with the
// core's overlays, and forwards mouse and keys to the core's view.
#include "app/AppEvents.h"
#include "app/VelmoraView.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPixmap>

namespace velmora {
class CVelmoraApp;
class Image;
}

namespace velmora::gui {

class CVelmoraView : public QAbstractScrollArea, public AppObserver {
    Q_OBJECT
public:
    explicit CVelmoraView(CVelmoraApp& app, QWidget* parent = nullptr);
    ~CVelmoraView() override;

    velmora::CVelmoraView& core() { return core_; }
    // Draws what the viewport shows in `exposed` (viewport pixels).
    void paintContents(QPainter& painter, const QRect& exposed);
    // Scroll position of the viewport's top-left in displayed pixels.
    QPoint scrollPosition() const;
    void setScrollPosition(QPoint position);
    // Screen position of an image position, as the overlays are drawn.
    QPoint displayPosition(int x, int y) const;
    // While long work runs the view shows what it showed when the work began.
    void freeze(bool on);
    void print();
    // The read-outs of the last mouse move, for the status bar.
    const StatusReadout& lastReadout() const { return readout_; }
    // Viewport position -> image position (as a click computes it).
    QPoint imagePosition(QPoint viewportPosition) const;

    // AppObserver
    void repaint(const ImageRegion& region) override;
    void scrollTo(int x, int y) override;
    // A command may have changed the mode: the cursor follows.
    void commandStatesChanged() override;
    // Any point may have moved: the overlays are drawn again.
    void pointsChanged() override;

signals:
    void readoutsChanged();
    void modeChanged();
    // The right button changed the mode (the magnifier may have to move).
    void rightButtonPressed();
    void resized();
    // The follow window was fed, shown or hidden by a mouse move.
    void followWindowChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateScrollRange();
    void updateCursor();
    const QImage& reducedCopy(const Image& image, QSize size);

    CVelmoraApp& app_;
    velmora::CVelmoraView& core_;
    QImage reduced_;
    const Image* reducedFrom_ = nullptr;
    bool reducedStale_ = true;
    QImage tile_;  // reused buffer for the exposed part at 1:1
    QPixmap frozen_;
    bool frozen_on_ = false;
    QPoint panPress_, panScroll_;
    bool panning_ = false;
    StatusReadout readout_;
};

// Copies the part `source` (image pixels) of `image` into `out` as 32-bit RGB.
void ConvertRegion(const Image& image, const QRect& source, QImage& out);

} // namespace velmora::gui
