#include "gui/ImageView.h"
#include "gui/Cursors.h"
#include "gui/OwnThread.h"

#include "app/Commands.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "imagekit/Image.h"

#include <QKeyEvent>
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
    const uint8_t* row = image.Row(y);
    switch (image.Bpp()) {
    case 24: {
        const uint8_t* p = row + static_cast<size_t>(x0) * 3;
        for (int i = 0; i < count; ++i, p += 3) out[i] = qRgb(p[2], p[1], p[0]);
        return;
    }
    case 8: {
        const auto& pal = image.Palette();
        const uint8_t* p = row + x0;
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
        for (int i = 0; i < count; ++i) {
            const Rgb c = image.GetPixelColor(x0 + i, y);
            out[i] = qRgb(c.red, c.green, c.blue);
        }
        return;
    }
}

} // namespace

void ConvertRegion(const Image& image, const QRect& source, QImage& out) {
    const QRect r = source.intersected(QRect(0, 0, image.Width(), image.Height()));
    if (out.size() != r.size() || out.format() != QImage::Format_RGB32) out = QImage(r.size(), QImage::Format_RGB32);
    for (int j = 0; j < r.height(); ++j)
        ConvertRow(image, r.top() + j, r.left(), r.width(), reinterpret_cast<QRgb*>(out.scanLine(j)));
}

CVelmoraView::CVelmoraView(CVelmoraApp& app, QWidget* parent)
    : QAbstractScrollArea(parent), app_(app), core_(*app.GetImageView()) {
    setFrameShape(QFrame::StyledPanel);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Window);
    setFocusPolicy(Qt::StrongFocus);
    app_.Events().Subscribe(this);
    updateCursor();
}

CVelmoraView::~CVelmoraView() { app_.Events().Unsubscribe(this); }

QPoint CVelmoraView::scrollPosition() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void CVelmoraView::setScrollPosition(QPoint position) {
    horizontalScrollBar()->setValue(position.x());
    verticalScrollBar()->setValue(position.y());
}

QPoint CVelmoraView::displayPosition(int x, int y) const {
    const double s = core_.globalView ? core_.zoom : 1.0;
    const QPoint origin = core_.globalView ? QPoint() : scrollPosition();
    return QPoint(static_cast<int>(std::floor(x * s + 0.5)), static_cast<int>(std::floor(y * s + 0.5))) - origin;
}

QPoint CVelmoraView::imagePosition(QPoint p) const {
    int x = 0, y = 0;
    const QPoint scroll = scrollPosition();
    core_.ImagePosition(p.x(), p.y(), scroll.x(), scroll.y(), x, y);
    return {x, y};
}

void CVelmoraView::updateScrollRange() {
    const Image* image = core_.DisplayedImage();
    int w = 0, h = 0;
    if (image) {
        w = image->Width();
        h = image->Height();
        if (core_.globalView) {
            w = static_cast<int>(std::floor(w * core_.zoom + 0.5));
            h = static_cast<int>(std::floor(h * core_.zoom + 0.5));
        }
    }
    const QSize client = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, w - client.width()));
    verticalScrollBar()->setRange(0, std::max(0, h - client.height()));
    horizontalScrollBar()->setPageStep(client.width());
    verticalScrollBar()->setPageStep(client.height());
}

const QImage& CVelmoraView::reducedCopy(const Image& image, QSize size) {
    if (!reducedStale_ && reducedFrom_ == &image && reduced_.size() == size) return reduced_;
    reduced_ = QImage(size, QImage::Format_RGB32);
    const int W = image.Width(), H = image.Height();
    std::vector<int> columns(static_cast<size_t>(size.width()));
    for (int i = 0; i < size.width(); ++i)
        columns[static_cast<size_t>(i)] = std::min(W - 1, static_cast<int>((i + 0.5) * W / size.width()));
    const int bytes = image.Bpp() / 8;
    for (int j = 0; j < size.height(); ++j) {
        const int y = std::min(H - 1, static_cast<int>((j + 0.5) * H / size.height()));
        auto* out = reinterpret_cast<QRgb*>(reduced_.scanLine(j));
        if (bytes == 3 || bytes == 1) {
            const uint8_t* row = image.Row(y);
            const auto& pal = image.Palette();
            for (int i = 0; i < size.width(); ++i) {
                const int x = columns[static_cast<size_t>(i)];
                if (bytes == 3) {
                    const uint8_t* p = row + static_cast<size_t>(x) * 3;
                    out[i] = qRgb(p[2], p[1], p[0]);
                } else if (pal.size() == 256) {
                    const Rgb& c = pal[row[x]];
                    out[i] = qRgb(c.red, c.green, c.blue);
                } else {
                    out[i] = qRgb(row[x], row[x], row[x]);
                }
            }
        } else {
            for (int i = 0; i < size.width(); ++i) {
                const Rgb c = image.GetPixelColor(columns[static_cast<size_t>(i)], y);
                out[i] = qRgb(c.red, c.green, c.blue);
            }
        }
    }
    reducedFrom_ = &image;
    reducedStale_ = false;
    return reduced_;
}

void CVelmoraView::paintContents(QPainter& painter, const QRect& exposed) {
    painter.fillRect(exposed, palette().color(QPalette::Window));
    const Image* image = core_.DisplayedImage();
    const QPoint scroll = core_.globalView ? QPoint() : scrollPosition();
    if (image && image->Width() > 0 && image->Height() > 0) {
        if (core_.globalView) {
            const QSize size(static_cast<int>(std::floor(image->Width() * core_.zoom + 0.5)),
                             static_cast<int>(std::floor(image->Height() * core_.zoom + 0.5)));
            if (!size.isEmpty()) {
                const QImage& reduced = reducedCopy(*image, size);
                const QRect r = exposed.intersected(QRect(QPoint(), size));
                painter.drawImage(r.topLeft(), reduced, r);
            }
        } else {
            const QRect source = exposed.translated(scroll).intersected(QRect(0, 0, image->Width(), image->Height()));
            if (!source.isEmpty()) {
                ConvertRegion(*image, source, tile_);
                painter.drawImage(source.topLeft() - scroll, tile_);
            }
        }
    }
    // Overlays: one-pixel solid lines, red or the highlight green.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const Overlay& o : core_.Overlays()) {
        painter.setPen(QPen(o.green ? kGreen : o.doubtful ? kDoubtful : kRed, o.doubtful && !o.green ? 2 : 1));
        if (o.kind == Overlay::Kind::Rectangle) {
            const QPoint a = displayPosition(o.x, o.y), b = displayPosition(o.x2, o.y2);
            painter.drawPolygon(QPolygon({a, QPoint(b.x(), a.y()), b, QPoint(a.x(), b.y())}));
        } else {
            const QPoint c = displayPosition(o.x, o.y);
            if (!exposed.adjusted(-o.arm, -o.arm, o.arm, o.arm).contains(c)) continue;
            painter.drawLine(c.x() - o.arm, c.y(), c.x() + o.arm, c.y());
            painter.drawLine(c.x(), c.y() - o.arm, c.x(), c.y() + o.arm);
        }
    }
}

void CVelmoraView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    if (frozen_on_) {
        painter.drawPixmap(0, 0, frozen_);
        return;
    }
    updateScrollRange();
    QRect exposed = event->rect();
    if (!core_.globalView && core_.centreOnNextPaint && core_.DisplayedImage()) {
        // The first paint of a new scan shows the sheet's title area.
        int x = 0, y = 0;
        core_.CentreScrollPosition(viewport()->width(), viewport()->height(), x, y);
        setScrollPosition({x, y});
        exposed = viewport()->rect();
    }
    paintContents(painter, exposed);
}

void CVelmoraView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    core_.clientWidth = viewport()->width();
    core_.clientHeight = viewport()->height();
    if (core_.globalView) core_.ComputeZoom(core_.clientWidth, core_.clientHeight);
    updateScrollRange();
    emit resized();
}

void CVelmoraView::scrollContentsBy(int, int) { viewport()->update(); }

void CVelmoraView::freeze(bool on) {
    if (on) frozen_ = viewport()->grab();
    frozen_on_ = on;
    if (!on) frozen_ = QPixmap();
    viewport()->update();
}

void CVelmoraView::repaint(const ImageRegion& region) {
    OnOwnThread(this, [this, region] {
        if (region.IsWhole()) reducedStale_ = true;
        if (frozen_on_) return;
        updateScrollRange();
        updateCursor();
        if (region.IsWhole()) {
            viewport()->update();
        } else {
            const QPoint a = displayPosition(region.x, region.y);
            const QPoint b = displayPosition(region.x + region.width, region.y + region.height);
            viewport()->update(QRect(a, b).adjusted(-1, -1, 1, 1));
        }
    });
}

void CVelmoraView::scrollTo(int x, int y) {
    OnOwnThread(this, [this, x, y] {
        if (core_.globalView) return;
        updateScrollRange();
        setScrollPosition({x - viewport()->width() / 2, y - viewport()->height() / 2});
    });
}

void CVelmoraView::pointsChanged() {
    OnOwnThread(this, [this] {
        if (!frozen_on_) viewport()->update();
    });
}

void CVelmoraView::commandStatesChanged() {
    OnOwnThread(this, [this] { updateCursor(); });
}

void CVelmoraView::updateCursor() {
    if (panning_ && core_.mouseMode == MouseMode::Pan)
        viewport()->setCursor(Qt::ClosedHandCursor);
    else
        viewport()->setCursor(ModeCursor(core_.mouseMode));
}

void CVelmoraView::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (core_.mouseMode == MouseMode::Pan) {
            panning_ = true;
            panPress_ = p;
            panScroll_ = scrollPosition();
        }
        const QPoint at = imagePosition(p);
        core_.OnLeftButtonDown(at.x(), at.y());
    } else if (event->button() == Qt::RightButton) {
        core_.OnRightButtonDown();
        emit rightButtonPressed();
    }
    setFocus(Qt::MouseFocusReason);
    updateCursor();
    emit modeChanged();
}

void CVelmoraView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (panning_ && event->buttons() == Qt::LeftButton && core_.mouseMode == MouseMode::Pan)
        setScrollPosition(panScroll_ + panPress_ - p);
    const QPoint at = imagePosition(p);
    const bool following = core_.followWindow.visible;
    core_.OnMouseMove(at.x(), at.y());
    if (following || core_.followWindow.visible) emit followWindowChanged();
    if (core_.DisplayedImage()) {
        readout_ = core_.Readouts(at.x(), at.y());
        emit readoutsChanged();
    }
}

void CVelmoraView::mouseReleaseEvent(QMouseEvent*) {
    panning_ = false;
    updateCursor();
}

void CVelmoraView::keyPressEvent(QKeyEvent* event) {
    ViewKey key = ViewKey::Other;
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
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    core_.OnKeyDown(key);
    updateCursor();
    viewport()->update();
    emit modeChanged();
}

void CVelmoraView::print() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter painter(&printer);
    // One image pixel per printer pixel: the page shows what the screen shows.
    paintContents(painter, QRect(QPoint(), viewport()->size()));
}

} // namespace velmora::gui
