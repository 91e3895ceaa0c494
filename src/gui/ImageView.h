#pragma once
// The image view's window: draws the document's displayed image at 1:1 (only
// the exposed part is converted) or fitted (from a reduced copy), with the
// core's overlays, and forwards mouse and keys to the core's view.
#include "app/AppEvents.h"
#include "app/ImageViewState.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPixmap>

namespace velmora {
class CVelmoraApp;
class Image;
}

namespace velmora::gui {

// Area-averaged halvings of an image (level 1 is half the size, level 2 a
// quarter, ...), built on first use, so that zoomed-out paints read few pixels
// and thin lines stay visible as grey rather than vanish between samples.
class ImagePyramid {
public:
    // The level (1, 2, ...) to draw `image` at `scale` (< 1) from: the coarsest
    // one still at least as fine as the scale. Builds what is missing.
    const QImage& level(const Image& image, double scale, int& number);
    // Forgets the levels when the image changed (another one, or in place).
    void check(const Image& image);
    void clear();

private:
    quint64 fingerprint(const Image& image) const;
    std::vector<QImage> levels_;
    QImage empty_;
    const Image* from_ = nullptr;
    quint64 print_ = 0;
};

class ImageView : public QAbstractScrollArea, public AppObserver {
    Q_OBJECT
public:
    explicit ImageView(CVelmoraApp& app, QWidget* parent = nullptr);
    ~ImageView() override;

    velmora::ImageViewState& core() { return core_; }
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
    // A click or key changed nothing (the lock, or the rectified image shown).
    void refused(const QString& why);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

public:
    // Zooms by `factor` about a viewport position (the wheel, Ctrl+wheel, + and -).
    void zoomAbout(float factor, QPoint viewportPosition);

private:
    void updateScrollRange();
    void updateCursor();
    void drawReduced(QPainter& painter, const Image& image, const QRect& exposed, QPoint scroll, double scale);

    CVelmoraApp& app_;
    velmora::ImageViewState& core_;
    ImagePyramid pyramid_;
    bool pyramidCheck_ = true;  // a whole repaint: the image may have changed in place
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
