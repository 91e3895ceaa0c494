#include "gui/Cursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>
#include <tuple>

namespace velmora::gui {
namespace {

// 32 x 32 cursors: a white halo under black ink keeps them readable on dark
// line work and on white paper alike.
QCursor Drawn(const std::function<void(QPainter&, const QColor&, qreal)>& draw, int hotX, int hotY) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, Qt::white, 3.5);
    draw(p, Qt::black, 1.5);
    p.end();
    return QCursor(pixmap, hotX, hotY);
}

void Pen(QPainter& p, const QColor& c, qreal w) {
    p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

// A thin cross-hair with a gap at the hot spot, as picking needs the pixel free.
void CrossHair(QPainter& p, const QColor& c, qreal w, QPointF at, qreal arm) {
    Pen(p, c, w);
    p.drawLine(QPointF(at.x() - arm, at.y()), QPointF(at.x() - 3, at.y()));
    p.drawLine(QPointF(at.x() + 3, at.y()), QPointF(at.x() + arm, at.y()));
    p.drawLine(QPointF(at.x(), at.y() - arm), QPointF(at.x(), at.y() - 3));
    p.drawLine(QPointF(at.x(), at.y() + 3), QPointF(at.x(), at.y() + arm));
}

QCursor MousePan() {
    // Four arrows from the centre.
    return Drawn([](QPainter& p, const QColor& c, qreal w) {
        Pen(p, c, w);
        p.drawLine(QPointF(4, 16), QPointF(28, 16));
        p.drawLine(QPointF(16, 4), QPointF(16, 28));
        for (const auto& [tip, a, b] : {std::tuple{QPointF(4, 16), QPointF(8, 12), QPointF(8, 20)},
                                        std::tuple{QPointF(28, 16), QPointF(24, 12), QPointF(24, 20)},
                                        std::tuple{QPointF(16, 4), QPointF(12, 8), QPointF(20, 8)},
                                        std::tuple{QPointF(16, 28), QPointF(12, 24), QPointF(20, 24)}}) {
            p.drawLine(tip, a);
            p.drawLine(tip, b);
        }
    }, 16, 16);
}

QCursor MouseQuery() {
    // A cross-hair with a question mark above right.
    return Drawn([](QPainter& p, const QColor& c, qreal w) {
        CrossHair(p, c, w, QPointF(10, 21), 9);
        Pen(p, c, w);
        QPainterPath q;
        q.moveTo(21, 6);
        q.cubicTo(21, 1, 29, 1, 29, 6);
        q.cubicTo(29, 9, 25, 9, 25, 13);
        p.drawPath(q);
        p.drawPoint(QPointF(25, 17));
    }, 10, 21);
}

QCursor MouseAddPt() {
    return Drawn([](QPainter& p, const QColor& c, qreal w) {
        CrossHair(p, c, w, QPointF(10, 21), 9);
        Pen(p, c, w + 0.5);
        p.drawLine(QPointF(20, 7), QPointF(30, 7));
        p.drawLine(QPointF(25, 2), QPointF(25, 12));
    }, 10, 21);
}

QCursor MouseDelPt() {
    return Drawn([](QPainter& p, const QColor& c, qreal w) {
        CrossHair(p, c, w, QPointF(10, 21), 9);
        Pen(p, c, w + 0.5);
        p.drawLine(QPointF(21, 3), QPointF(29, 11));
        p.drawLine(QPointF(29, 3), QPointF(21, 11));
    }, 10, 21);
}

QCursor MouseSample() {
    // A pipette whose tip is the hot spot.
    return Drawn([](QPainter& p, const QColor& c, qreal w) {
        Pen(p, c, w);
        p.drawLine(QPointF(2, 30), QPointF(6, 26));
        QPolygonF body({QPointF(6, 26), QPointF(19, 13), QPointF(23, 17), QPointF(10, 30)});
        p.drawPolygon(body);
        p.drawLine(QPointF(17, 11), QPointF(25, 19));
        QPainterPath bulb;
        bulb.addEllipse(QPointF(25, 7), 5, 5);
        p.drawPath(bulb);
        p.drawLine(QPointF(21, 11), QPointF(23, 13));
    }, 2, 30);
}

} // namespace

// Made once and kept to the end of the process: a cursor outliving the
// application object at exit must not free its pixmap then.
QCursor ModeCursor(MouseMode mode) {
    switch (mode) {
    case MouseMode::Pick: return QCursor(Qt::CrossCursor);
    case MouseMode::Pan: {
        static const QCursor* c = new QCursor(MousePan());
        return *c;
    }
    case MouseMode::Query: {
        static const QCursor* c = new QCursor(MouseQuery());
        return *c;
    }
    case MouseMode::AddPoint: {
        static const QCursor* c = new QCursor(MouseAddPt());
        return *c;
    }
    case MouseMode::DeletePoint: {
        static const QCursor* c = new QCursor(MouseDelPt());
        return *c;
    }
    case MouseMode::Sample: {
        static const QCursor* c = new QCursor(MouseSample());
        return *c;
    }
    default: return QCursor(Qt::ArrowCursor);
    }
}

} // namespace velmora::gui
