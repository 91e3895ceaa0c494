/*
 * Paints a scrolled, zoomed view of the document's displayed image and its overlays, and turns
 * mouse, wheel and key input into calls on the shared ImageViewState core. The core holds the
 * scale, the global-view flag, the mouse mode and the overlays. The widget holds only the scroll
 * bars, the pan anchor, a reusable conversion tile and a pyramid of halved copies. At scale 1 or
 * more the exposed pixels are converted and enlarged unsmoothed; below 1 the paint comes from the
 * image smoothed, or from the fitting pyramid level. AppObserver calls flag a pyramid check on
 * whole repaints and otherwise invalidate only the touched area, and freeze(true) swaps painting
 * for a snapshot.
 */
#include "gui/ImageView.h"
#include "gui/Cursors.h"
#include "gui/OwnThread.h"

#include "app/Commands.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "imagekit/Image.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace velmora::gui {
namespace {

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
// Points the extraction doubts: a colour no map symbol uses.
const QColor kDoubtful(255, 0, 255);

// One row of pixels as 0xffRRGGBB, whatever the image's depth.
void ConvertRow(const Image& image, int y, int x0, int count, QRgb* out) {
    // The row pointer is fetched once per row; the depth then decides how its bytes are read.
    const uint8_t* row = image.Row(y);
    switch (image.Bpp()) {
    case 24: {
        // 24-bit rows hold blue, green, red per pixel, so p[2] is red, and x0 times 3 is the first
        // byte.
        const uint8_t* p = row + static_cast<size_t>(x0) * 3;
        for (int i = 0; i < count; ++i, p += 3) out[i] = qRgb(p[2], p[1], p[0]);
        return;
    }
    case 8: {
        const auto& pal = image.Palette();
        const uint8_t* p = row + x0;
        // Only a full 256-entry palette is looked up; with any other palette size the byte is
        // taken as a grey level, so 200 becomes (200, 200, 200).
        if (pal.size() == 256) {
            for (int i = 0; i < count; ++i) {
                const Rgb& c = pal[p[i]];
                out[i] = qRgb(c.red, c.green, c.blue);
            }
        } else {
            for (int i = 0; i < count; ++i) out[i] = qRgb(p[i], p[i], p[i]);
        }
        return;
    }
    default:
        // Other depths fall back to one GetPixelColor call per pixel, which works for any depth.
        for (int i = 0; i < count; ++i) {
            const Rgb c = image.GetPixelColor(x0 + i, y);
            out[i] = qRgb(c.red, c.green, c.blue);
        }
        return;
    }
}

// Mean of four pixels, channel by channel, rounded.
inline QRgb Mean4(QRgb a, QRgb b, QRgb c, QRgb d) {
    // Adding 2 before shifting by 2 rounds to nearest: reds 1, 1, 1, 2 sum to 5 and (5 + 2) >> 2 =
    // 1; reds 1, 2, 2, 2 sum to 7 and give 2.
    const int r = (qRed(a) + qRed(b) + qRed(c) + qRed(d) + 2) >> 2;
    const int g = (qGreen(a) + qGreen(b) + qGreen(c) + qGreen(d) + 2) >> 2;
    const int bl = (qBlue(a) + qBlue(b) + qBlue(c) + qBlue(d) + 2) >> 2;
    return qRgb(r, g, bl);
}

// Halves two rows of width w into `out` (w + 1) / 2 wide; an odd last column
// or row counts twice.
void HalveRows(const QRgb* a, const QRgb* b, int w, QRgb* out) {
    const int half = w / 2;
    for (int i = 0; i < half; ++i) out[i] = Mean4(a[2 * i], a[2 * i + 1], b[2 * i], b[2 * i + 1]);
    // For w = 5, half is 2: out[0] and out[1] average columns 0-1 and 2-3, and out[2] averages
    // column 4 of both rows, each taken twice, so the output is 3 wide.
    if (w & 1) out[half] = Mean4(a[w - 1], a[w - 1], b[w - 1], b[w - 1]);
}

} // namespace

quint64 ImagePyramid::fingerprint(const Image& image) const {
    // Size, depth, buffer and a sample of pixels: enough to see an in-place
    // rotation, inversion or conversion without reading the whole image.
    quint64 h = 1469598103934665603ull;
    // Each value is folded into h by xor and then multiply, so a change in any mixed value alters
    // the result.
    auto mix = [&h](quint64 v) { h = (h ^ v) * 1099511628211ull; };
    mix(static_cast<quint64>(image.Width()));
    mix(static_cast<quint64>(image.Height()));
    mix(static_cast<quint64>(image.Bpp()));
    // The buffer address makes a reallocated buffer count as a change even when the sampled pixels
    // agree.
    mix(reinterpret_cast<quintptr>(image.Row(0)));
    // 64 columns at the centres of 64 equal strips, x = W(2k+1)/128, each with 4 rows whose
    // numerators 8k+2j+1 run through the odd numbers 1..511, so 256 samples cover the whole
    // height; for W = 1280 the first column is x = 10.
    for (int k = 0; k < 64; ++k) {
        const int x = static_cast<int>((static_cast<long long>(image.Width()) * (2 * k + 1)) / 128);
        for (int j = 0; j < 4; ++j) {
            const int y = static_cast<int>((static_cast<long long>(image.Height()) * (8 * k + 2 * j + 1)) / 512);
            const Rgb c = image.GetPixelColor(x, y);
            mix((static_cast<quint64>(c.red) << 16) | (static_cast<quint64>(c.green) << 8) | c.blue);
        }
    }
    // Palette entries are mixed too, so an edit to the palette alone also changes the print.
    for (const Rgb& c : image.Palette()) mix((static_cast<quint64>(c.red) << 16) | (static_cast<quint64>(c.green) << 8) | c.blue);
    return h;
}

// Dropping the remembered image as well means the next check or level call starts from nothing.
void ImagePyramid::clear() {
    levels_.clear();
    from_ = nullptr;
    print_ = 0;
}

void ImagePyramid::check(const Image& image) {
    const quint64 print = fingerprint(image);
    // Another Image object or a changed fingerprint discards every level; the same image,
    // unchanged, keeps them.
    if (from_ != &image || print != print_) {
        levels_.clear();
        from_ = &image;
        print_ = print;
    }
}

const QImage& ImagePyramid::level(const Image& image, double scale, int& number) {
    // Only a different image object triggers a check here; an in-place change is caught only by an
    // explicit check, which paintContents runs after a whole repaint.
    if (from_ != &image) check(image);
    // The coarsest level 2^-n still at least as fine as the scale.
    int n = 0;
    while (n < 30 && std::ldexp(1.0, -(n + 1)) >= scale) ++n;
    number = 0;
    if (n == 0) return levels_.empty() ? empty_ : levels_.front();  // the caller draws from the image itself
    const int W = image.Width(), H = image.Height();
    // Levels are built on demand and kept, each one from the one before, until n exist.
    while (static_cast<int>(levels_.size()) < n) {
        const int k = static_cast<int>(levels_.size());  // building level k + 1
        // A 1x1 level cannot be halved further, so building stops and the deepest level built so
        // far serves.
        if (k > 0 && (levels_.back().width() <= 1 && levels_.back().height() <= 1)) break;
        QImage out;
        if (k == 0) {
            out = QImage((W + 1) / 2, (H + 1) / 2, QImage::Format_RGB32);
            std::vector<QRgb> a(static_cast<size_t>(W)), b(static_cast<size_t>(W));
            for (int j = 0; j < out.height(); ++j) {
                ConvertRow(image, 2 * j, 0, W, a.data());
                // With an odd height the last row pairs with itself and counts twice, like the odd
                // column in HalveRows.
                if (2 * j + 1 < H) ConvertRow(image, 2 * j + 1, 0, W, b.data());
                else b = a;
                HalveRows(a.data(), b.data(), W, reinterpret_cast<QRgb*>(out.scanLine(j)));
            }
        } else {
            const QImage& in = levels_.back();
            out = QImage((in.width() + 1) / 2, (in.height() + 1) / 2, QImage::Format_RGB32);
            for (int j = 0; j < out.height(); ++j) {
                const auto* a = reinterpret_cast<const QRgb*>(in.constScanLine(2 * j));
                // Later levels clamp the second row the same way when their height is odd.
                const auto* b = reinterpret_cast<const QRgb*>(in.constScanLine(std::min(2 * j + 1, in.height() - 1)));
                HalveRows(a, b, in.width(), reinterpret_cast<QRgb*>(out.scanLine(j)));
            }
        }
        levels_.push_back(std::move(out));
    }
    // number is the level actually returned: n, or fewer when building stopped at 1x1.
    number = static_cast<int>(levels_.size() < static_cast<size_t>(n) ? levels_.size() : static_cast<size_t>(n));
    return levels_[static_cast<size_t>(number - 1)];
}

void ConvertRegion(const Image& image, const QRect& source, QImage& out) {
    // Any part of source outside the image is dropped, so out may be smaller than asked for, or
    // empty.
    const QRect r = source.intersected(QRect(0, 0, image.Width(), image.Height()));
    // out is reallocated only when its size or format differs, so a caller's buffer is reused from
    // paint to paint.
    if (out.size() != r.size() || out.format() != QImage::Format_RGB32) out = QImage(r.size(), QImage::Format_RGB32);
    for (int j = 0; j < r.height(); ++j)
        ConvertRow(image, r.top() + j, r.left(), r.width(), reinterpret_cast<QRgb*>(out.scanLine(j)));
}

ImageView::ImageView(CVelmoraApp& app, QWidget* parent)
    : QAbstractScrollArea(parent), app_(app), core_(*app.GetImageView()) {
    // The opaque-paint attribute fits because paintContents fills every exposed rectangle. Mouse
    // tracking feeds the read-outs with no button held, strong focus lets the view's keys reach
    // keyPressEvent, and the subscription (undone in the destructor) delivers the AppObserver
    // calls.
    setFrameShape(QFrame::StyledPanel);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Window);
    setFocusPolicy(Qt::StrongFocus);
    app_.Events().Subscribe(this);
    updateCursor();
}

ImageView::~ImageView() { app_.Events().Unsubscribe(this); }

QPoint ImageView::scrollPosition() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void ImageView::setScrollPosition(QPoint position) {
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

QPoint ImageView::displayPosition(int x, int y) const {
    // The centre of pixel (x, y): the core's positions name pixel centres.
    const double s = core_.DisplayScale();
    // In the global view there is nothing to scroll, so the scroll bars' values are ignored.
    const QPoint origin = core_.globalView ? QPoint() : scrollPosition();
    // At scale 2, pixel 10 has its centre at 10.5, which lands on display 21 before the scroll is
    // subtracted.
    return QPoint(static_cast<int>(std::floor((x + 0.5) * s)), static_cast<int>(std::floor((y + 0.5) * s))) - origin;
}

QPoint ImageView::imagePosition(QPoint p) const {
    int x = 0, y = 0;
    const QPoint scroll = scrollPosition();
    // The core does the inverse mapping from viewport to image, given the scroll.
    core_.ImagePosition(p.x(), p.y(), scroll.x(), scroll.y(), x, y);
    return {x, y};
}

void ImageView::updateScrollRange() {
    const Image* image = core_.DisplayedImage();
    int w = 0, h = 0;
    if (image) {
        w = image->Width();
        h = image->Height();
        const double scale = core_.DisplayScale();
        if (scale != 1.0) {
            // Rounded up so that a last, partly shown pixel can still be scrolled into view.
            w = static_cast<int>(std::ceil(w * scale));
            h = static_cast<int>(std::ceil(h * scale));
        }
        if (core_.globalView) w = h = 0;  // the whole sheet is in sight
    }
    const QSize client = viewport()->size();
    // The range ends where the content's far edge meets the viewport's: a 3000-pixel-wide image at
    // scale 0.5 is 1500 wide, so a 1000-wide viewport scrolls 0..500; content narrower than the
    // viewport gives 0..0.
    horizontalScrollBar()->setRange(0, std::max(0, w - client.width()));
    verticalScrollBar()->setRange(0, std::max(0, h - client.height()));
    horizontalScrollBar()->setPageStep(client.width());
    verticalScrollBar()->setPageStep(client.height());
}

void ImageView::drawReduced(QPainter& painter, const Image& image, const QRect& exposed, QPoint scroll,
                               double scale) {
    int n = 0;
    const QImage& pyramidLevel = pyramid_.level(image, scale, n);
    if (n == 0) {
        // Between 1:2 and 1:1 the image itself, smoothed down.
        const QRect display = exposed.translated(scroll);
        // Display coordinates divided by the scale give image pixels, padded by 2 so that partly
        // covered edge pixels and the smoothing's neighbours are included, then clipped to the
        // image.
        const QRect source = QRect(static_cast<int>(std::floor(display.left() / scale)),
                                   static_cast<int>(std::floor(display.top() / scale)),
                                   static_cast<int>(std::ceil(display.width() / scale)) + 2,
                                   static_cast<int>(std::ceil(display.height() / scale)) + 2)
                                 .intersected(QRect(0, 0, image.Width(), image.Height()));
        if (source.isEmpty()) return;
        ConvertRegion(image, source, tile_);
        // The tile goes back at its image position times the scale, less the scroll; the clip
        // keeps the smoothed edges inside exposed.
        const QRectF target(source.left() * scale - scroll.x(), source.top() * scale - scroll.y(),
                            source.width() * scale, source.height() * scale);
        painter.save();
        painter.setClipRect(exposed);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(target, tile_);
        painter.restore();
        return;
    }
    const QImage& level = pyramidLevel;
    // Level pixel k covers display [k, k + 1) * f.
    const double f = scale * static_cast<double>(1 << n);
    const QRectF display = QRectF(exposed.translated(scroll));
    QRectF source(display.left() / f, display.top() / f, display.width() / f, display.height() / f);
    source = source.intersected(QRectF(0, 0, level.width(), level.height()));
    if (source.isEmpty()) return;
    // Whole level pixels, so that the smoothing reads no outside edge.
    const QRect whole = source.toAlignedRect().intersected(level.rect());
    const QRectF target(whole.left() * f - scroll.x(), whole.top() * f - scroll.y(), whole.width() * f,
                        whole.height() * f);
    painter.save();
    painter.setClipRect(exposed);
    // f is 1 only when the scale is an exact power of two; then level pixels map one to one and
    // smoothing is off.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, f != 1.0);
    painter.drawImage(target, level, QRectF(whole));
    painter.restore();
}

void ImageView::paintContents(QPainter& painter, const QRect& exposed) {
    // The background comes first: the viewport is marked opaque, and nothing else is drawn beyond
    // the image's edges.
    painter.fillRect(exposed, palette().color(QPalette::Window));
    const Image* image = core_.DisplayedImage();
    const QPoint scroll = core_.globalView ? QPoint() : scrollPosition();
    const double scale = core_.DisplayScale();
    if (image && image->Width() > 0 && image->Height() > 0 && scale > 0) {
        // After a whole repaint the image may have changed in place, so the fingerprint is checked
        // once then, not on every paint.
        if (pyramidCheck_) {
            pyramid_.check(*image);
            pyramidCheck_ = false;
        }
        if (scale < 1.0) {
            drawReduced(painter, *image, exposed, scroll, scale);
        } else {
            // Image pixels whose squares meet the exposed part, each drawn as a scale x scale block.
            const QRect display = exposed.translated(scroll);
            const int x0 = static_cast<int>(std::floor(display.left() / scale));
            const int y0 = static_cast<int>(std::floor(display.top() / scale));
            // The small epsilon keeps a display edge lying exactly on a pixel boundary from
            // pulling in the next pixel: at scale 2, display columns 0..9 give floor(10 / 2 -
            // 1e-9) = 4, so pixels 0..4.
            const int x1 = static_cast<int>(std::floor((display.right() + 1) / scale - 1e-9));
            const int y1 = static_cast<int>(std::floor((display.bottom() + 1) / scale - 1e-9));
            const QRect source =
                QRect(QPoint(x0, y0), QPoint(x1, y1)).intersected(QRect(0, 0, image->Width(), image->Height()));
            if (!source.isEmpty()) {
                ConvertRegion(*image, source, tile_);
                if (scale == 1.0) {
                    // At 1:1 the tile is drawn unscaled at its integer offset.
                    painter.drawImage(source.topLeft() - scroll, tile_);
                } else {
                    const QRectF target(source.left() * scale - scroll.x(), source.top() * scale - scroll.y(),
                                        source.width() * scale, source.height() * scale);
                    painter.save();
                    painter.setClipRect(exposed);
                    // Smoothing is off so that each image pixel stays a sharp block when zoomed
                    // in.
                    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                    painter.drawImage(target, tile_);
                    painter.restore();
                }
            }
        }
    }
    // Overlays: one-pixel solid lines, red or the highlight green.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const Overlay& o : core_.Overlays()) {
        // Green takes precedence over doubtful and doubtful over red; only a doubtful mark that is
        // not highlighted gets a 2-pixel pen.
        painter.setPen(QPen(o.green ? kGreen : o.doubtful ? kDoubtful : kRed, o.doubtful && !o.green ? 2 : 1));
        if (o.kind == Overlay::Kind::Rectangle) {
            const QPoint a = displayPosition(o.x, o.y), b = displayPosition(o.x2, o.y2);
            // The corners go through displayPosition, so rectangles sit on pixel centres just as
            // the crosses do.
            painter.drawPolygon(QPolygon({a, QPoint(b.x(), a.y()), b, QPoint(a.x(), b.y())}));
        } else {
            const QPoint c = displayPosition(o.x, o.y);
            // Crosses whose arms cannot reach the exposed area are skipped; growing the area by
            // the arm keeps a cross centred just outside but reaching in.
            if (!exposed.adjusted(-o.arm, -o.arm, o.arm, o.arm).contains(c)) continue;
            painter.drawLine(c.x() - o.arm, c.y(), c.x() + o.arm, c.y());
            painter.drawLine(c.x(), c.y() - o.arm, c.x(), c.y() + o.arm);
            // A point to look at says so in writing too, as its table row does.
            if (o.doubtful) painter.drawText(c + QPoint(o.arm / 2 + 2, -o.arm / 2 - 2), QStringLiteral("?"));
        }
    }
}

void ImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // While frozen, the grabbed snapshot is shown and nothing is read from the core.
    if (frozen_on_) {
        painter.drawPixmap(0, 0, frozen_);
        return;
    }
    // The range is refreshed on every paint, since the image or the scale may have changed without
    // a resize.
    updateScrollRange();
    QRect exposed = event->rect();
    if (!core_.globalView && core_.centreOnNextPaint && core_.DisplayedImage()) {
        // The first paint of a new scan shows the sheet's title area.
        int x = 0, y = 0;
        core_.CentreScrollPosition(viewport()->width(), viewport()->height(), x, y);
        setScrollPosition({x, y});
        // The jump in scroll position moves everything, so the whole viewport is painted, not just
        // the exposed part.
        exposed = viewport()->rect();
    }
    paintContents(painter, exposed);
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The core keeps the viewport size; in the global view the zoom is recomputed so that the
    // sheet still fits.
    core_.clientWidth = viewport()->width();
    core_.clientHeight = viewport()->height();
    if (core_.globalView) core_.ComputeZoom(core_.clientWidth, core_.clientHeight);
    updateScrollRange();
    emit resized();
}

// paintContents reads the scroll position itself, so any scroll simply repaints the whole
// viewport.
void ImageView::scrollContentsBy(int, int) { viewport()->update(); }

void ImageView::freeze(bool on) {
    // The snapshot is grabbed before the flag is set, so it captures an ordinary paint.
    if (on) frozen_ = viewport()->grab();
    frozen_on_ = on;
    // Unfreezing drops the snapshot's memory.
    if (!on) frozen_ = QPixmap();
    viewport()->update();
}

void ImageView::repaint(const ImageRegion& region) {
    OnOwnThread(this, [this, region] {
        // The flag is set even while frozen, so the first paint after unfreezing still
        // re-fingerprints the image.
        if (region.IsWhole()) pyramidCheck_ = true;
        if (frozen_on_) return;
        updateScrollRange();
        updateCursor();
        if (region.IsWhole()) {
            viewport()->update();
        } else {
            const QPoint a = displayPosition(region.x, region.y);
            const QPoint b = displayPosition(region.x + region.width, region.y + region.height);
            // The margin of one display pixel plus one scaled pixel covers rounding and the block
            // drawn for an edge pixel; at scale 2, m = 3.
            const int m = 1 + static_cast<int>(std::ceil(core_.DisplayScale()));
            viewport()->update(QRect(a, b).adjusted(-m, -m, m, m));
        }
    });
}

void ImageView::scrollTo(int x, int y) {
    OnOwnThread(this, [this, x, y] {
        // In the global view everything is already in sight, so the request is ignored.
        if (core_.globalView) return;
        // The range is refreshed first; otherwise setValue would clamp to a range left from before
        // a new image or zoom.
        updateScrollRange();
        int sx = 0, sy = 0;
        core_.CentredScroll(x, y, sx, sy);
        setScrollPosition({sx, sy});
    });
}

void ImageView::pointsChanged() {
    OnOwnThread(this, [this] {
        if (!frozen_on_) viewport()->update();
    });
}

void ImageView::commandStatesChanged() {
    OnOwnThread(this, [this] { updateCursor(); });
}

void ImageView::updateCursor() {
    // The closed hand shows only while a pan drag is under way.
    if (panning_ && core_.mouseMode == MouseMode::Pan)
        viewport()->setCursor(Qt::ClosedHandCursor);
    else
        viewport()->setCursor(ModeCursor(core_.mouseMode));
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (core_.mouseMode == MouseMode::Pan) {
            panning_ = true;
            // The press point and the scroll position at the press anchor the drag in
            // mouseMoveEvent.
            panPress_ = p;
            panScroll_ = scrollPosition();
        }
        const QPoint at = imagePosition(p);
        core_.OnLeftButtonDown(at.x(), at.y());
        // A non-empty refusal from the core means the click changed nothing; its text goes out
        // with the signal.
        if (!core_.refusal.empty()) emit refused(QString::fromStdString(core_.refusal));
    } else if (event->button() == Qt::RightButton) {
        core_.OnRightButtonDown();
        emit rightButtonPressed();
    }
    // A click takes the focus, so the keys that follow reach keyPressEvent.
    setFocus(Qt::MouseFocusReason);
    updateCursor();
    emit modeChanged();
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (panning_ && event->buttons() == Qt::LeftButton && core_.mouseMode == MouseMode::Pan)
        setScrollPosition(panScroll_ + panPress_ - p);
    const QPoint at = imagePosition(p);
    // Visibility is read before the core's move, so the signal also fires when that move hides the
    // window.
    const bool following = core_.followWindow.visible;
    core_.OnMouseMove(at.x(), at.y());
    if (following || core_.followWindow.visible) emit followWindowChanged();
    if (core_.DisplayedImage()) {
        // The read-outs are kept for lastReadout, and the signal announces them.
        readout_ = core_.Readouts(at.x(), at.y());
        emit readoutsChanged();
    }
}

void ImageView::mouseReleaseEvent(QMouseEvent*) {
    panning_ = false;
    updateCursor();
}

void ImageView::zoomAbout(float factor, QPoint p) {
    if (!core_.DisplayedImage()) return;
    QPoint scroll = scrollPosition();
    int sx = scroll.x(), sy = scroll.y();
    // The core changes the scale and returns the new scroll position in sx and sy; the range is
    // refreshed before that position is applied so that it is not clamped.
    core_.ZoomAbout(factor, p.x(), p.y(), sx, sy);
    updateScrollRange();
    setScrollPosition({sx, sy});
    viewport()->update();
    emit modeChanged();  // the global view's check mark may have gone
}

void ImageView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ShiftModifier) {  // Shift+wheel scrolls
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    // One notch (120) zooms by a quarter; smooth wheels give fractions of it.
    zoomAbout(static_cast<float>(std::pow(1.25, delta / 120.0)), event->position().toPoint());
    event->accept();
}

void ImageView::keyPressEvent(QKeyEvent* event) {
    ViewKey key = ViewKey::Other;
    // This is tested before the modifier check, so these keys zoom even with Ctrl or Alt held;
    // Equal zooms in as Plus does.
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal || event->key() == Qt::Key_Minus) {
        const QPoint centre(viewport()->width() / 2, viewport()->height() / 2);
        // 0.8 is the inverse of 1.25, so zooming in and then out returns to the same scale.
        zoomAbout(event->key() == Qt::Key_Minus ? 0.8f : 1.25f, centre);
        return;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        QAbstractScrollArea::keyPressEvent(event);  // accelerators, not the view's keys
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left: key = ViewKey::Left; break;
    case Qt::Key_Up: key = ViewKey::Up; break;
    case Qt::Key_Right: key = ViewKey::Right; break;
    case Qt::Key_Down: key = ViewKey::Down; break;
    case Qt::Key_Z: key = ViewKey::Z; break;
    case Qt::Key_X: key = ViewKey::X; break;
    case Qt::Key_Insert: key = ViewKey::Insert; break;
    case Qt::Key_Delete: key = ViewKey::Delete; break;
    case Qt::Key_A: key = ViewKey::A; break;
    case Qt::Key_D: key = ViewKey::D; break;
    case Qt::Key_S: key = ViewKey::S; break;
    case Qt::Key_W: key = ViewKey::W; break;
    case Qt::Key_C: key = ViewKey::Confirm; break;
    // Keys the view does not use go to the base class.
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    // The core may have moved a point or changed the mode, so the view is redrawn, the cursor
    // refreshed and the mode change reported.
    core_.OnKeyDown(key);
    if (!core_.refusal.empty()) emit refused(QString::fromStdString(core_.refusal));
    updateCursor();
    viewport()->update();
    emit modeChanged();
}

void ImageView::print() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The page is painted in the printer's pixels with the viewport's size, so it shows the same
    // part of the image as the screen.
    QPainter painter(&printer);
    // One image pixel per printer pixel: the page shows what the screen shows.
    paintContents(painter, QRect(QPoint(), viewport()->size()));
}

} // namespace velmora::gui
