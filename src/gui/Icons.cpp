/*
 * Draws every icon in code: each toolbar command, each magnifier button and the application icon.
 * A drawing is a function painting on a 24 x 24 grid; PaintedIcon, a QIconEngine, scales it into
 * whatever rectangle Qt asks for, so one drawing serves every size and the disabled look.
 * CommandIcon wraps only ids listed in ToolBarCommands and dispatches through DrawCommand, which
 * tries the file and view drawings first, then the mode and point drawings. Shared helpers for
 * pens, point crosses, arrows, pages, windows, lenses and grid-line refits, and one fixed palette,
 * keep strokes alike across drawings.
 */
#include "gui/Icons.h"

#include "app/Commands.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>
#include <utility>

namespace velmora::gui {

namespace {

// One palette for every drawing here: kInk for outlines, kPaper for sheet fills, kGridLine for
// grid lines.
const QColor kInk(0x2b, 0x2b, 0x2b);
const QColor kBlue(0x2f, 0x6f, 0xd0);
const QColor kRed(0xd0, 0x3a, 0x2f);
const QColor kGreen(0x2e, 0x9b, 0x4f);
const QColor kYellow(0xf0, 0xc0, 0x48);
const QColor kPaper(0xfc, 0xfc, 0xf8);
const QColor kGridLine(0x9a, 0xb8, 0xe0);

using Draw = std::function<void(QPainter&)>;

// Paints a drawing made on a 24 x 24 grid into any rectangle; disabled icons fade.
class PaintedIcon : public QIconEngine {
public:
    explicit PaintedIcon(Draw draw) : draw_(std::move(draw)) {}
    // Centres the largest square that fits and scales the 24-unit grid to it: for a 48 x 32
    // rectangle side is 32, the drawing shifts 8 right and scales by 32/24, about 1.33. save and
    // restore hand the painter back unchanged.
    void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->translate(rect.topLeft());
        const qreal side = std::min(rect.width(), rect.height());
        p->translate((rect.width() - side) / 2, (rect.height() - side) / 2);
        p->scale(side / 24.0, side / 24.0);
        // Disabled icons are the same drawing at 35% opacity.
        if (mode == QIcon::Disabled) p->setOpacity(0.35);
        draw_(*p);
        p->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // Starts transparent so only the drawn shapes show.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    // The copy holds its own copy of the draw function.
    QIconEngine* clone() const override { return new PaintedIcon(draw_); }

private:
    Draw draw_;
};

// QIcon takes ownership of the engine.
QIcon Painted(Draw draw) { return QIcon(new PaintedIcon(std::move(draw))); }

// Round caps and joins; widths are in grid units, so they scale with the icon.
QPen Pen(const QColor& c, qreal w = 1.5) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A control point as the view marks it: a small cross.
void Cross(QPainter& p, QPointF c, qreal r, const QColor& color, qreal w = 1.6) {
    p.setPen(Pen(color, w));
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
}

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& color, qreal head = 3.5, qreal w = 1.8) {
    p.setPen(Pen(color, w));
    p.drawLine(from, to);
    // Head length is head along the line, half-width 0.8 × head across it. From (12,16.5) to
    // (3,16.5) with head 2.6: u is (-1,0), n is (0,-1), and the base corners are (5.6,14.42) and
    // (5.6,18.58).
    const QPointF d = to - from;
    const qreal len = std::hypot(d.x(), d.y());
    // A zero-length arrow gets its line but no head, since u divides by len.
    if (len <= 0) return;
    const QPointF u = d / len, n(-u.y(), u.x());
    QPolygonF tip;
    tip << to << to - u * head + n * head * 0.8 << to - u * head - n * head * 0.8;
    // Arrow leaves the brush set to color, so a drawing that fills a shape afterwards must set its
    // own brush.
    p.setBrush(color);
    p.setPen(Pen(color, 1.0));
    p.drawPolygon(tip);
}

void Page(QPainter& p, QRectF r) {
    // The dog-ear cuts 5 units off the top-right corner; the crease is drawn unfilled after the
    // outline.
    const qreal fold = 5;
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setPen(Pen(kInk, 1.3));
    p.setBrush(kPaper);
    p.drawPath(path);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold),
                              QPointF(r.right(), r.top() + fold)}));
}

void Window(QPainter& p, QRectF r) {
    p.setPen(Pen(kInk, 1.3));
    p.setBrush(kPaper);
    p.drawRoundedRect(r, 1.5, 1.5);
    p.setBrush(kBlue);
    p.setPen(Qt::NoPen);
    // The title bar is inset 0.7 on each side so it stays inside the 1.3-unit outline.
    p.drawRect(QRectF(r.left() + 0.7, r.top() + 0.7, r.width() - 1.4, 3.3));
}

void Lens(QPainter& p, QPointF c, qreal r) {
    p.setPen(Pen(kInk, 2.6));
    // The handle is drawn first so the filled disc covers its inner end; 0.72r along both axes is
    // about 1.02r out, just past the rim.
    p.drawLine(c + QPointF(r * 0.72, r * 0.72), c + QPointF(r * 1.75, r * 1.75));
    p.setPen(Pen(kInk, 1.6));
    p.setBrush(QColor(0xdc, 0xea, 0xfb));
    p.drawEllipse(c, r, r);
}

// A grid line of points with a double arrow along it: re-measure a row (or a column).
void GridLineRefit(QPainter& p, bool row) {
    p.save();
    // Turning 90 degrees and shifting 24 maps (x, y) to (24 - y, x), so the row drawing at y = 12
    // becomes a column at x = 12 in the same square.
    if (!row) {
        p.translate(24, 0);
        p.rotate(90);
    }
    p.setPen(Pen(kGridLine, 1.0));
    for (qreal y : {5.0, 19.0}) p.drawLine(QPointF(3, y), QPointF(21, y));
    p.setPen(Pen(kBlue, 1.6));
    p.drawLine(QPointF(2, 12), QPointF(22, 12));
    for (qreal x : {5.0, 12.0, 19.0}) Cross(p, QPointF(x, 12), 3.0, kRed, 1.5);
    Arrow(p, QPointF(12, 16.5), QPointF(3, 16.5), kInk, 2.6, 1.3);
    Arrow(p, QPointF(12, 16.5), QPointF(21, 16.5), kInk, 2.6, 1.3);
    p.restore();
}

// The file and view commands; false for any other.
bool DrawFileOrViewCommand(QPainter& p, int id) {
    switch (id) {
    case ID_FILE_OPEN: {
        QPainterPath back;
        back.moveTo(2.5, 6);
        back.lineTo(9, 6);
        back.lineTo(11, 8);
        back.lineTo(19, 8);
        back.lineTo(19, 19.5);
        back.lineTo(2.5, 19.5);
        back.closeSubpath();
        p.setPen(Pen(kInk, 1.3));
        p.setBrush(kYellow.darker(115));
        p.drawPath(back);
        QPolygonF front({QPointF(5.5, 11), QPointF(22, 11), QPointF(19, 19.5), QPointF(2.5, 19.5)});
        p.setBrush(kYellow);
        p.drawPolygon(front);
        break;
    }
    case ID_FILE_SAVE: {
        p.setPen(Pen(kInk, 1.3));
        p.setBrush(kBlue);
        QPainterPath body;
        body.moveTo(3, 3);
        body.lineTo(18, 3);
        body.lineTo(21, 6);
        body.lineTo(21, 21);
        body.lineTo(3, 21);
        body.closeSubpath();
        p.drawPath(body);
        p.setBrush(kPaper);
        p.drawRect(QRectF(6.5, 3, 10, 6.5));
        p.setBrush(QColor(0xe8, 0xee, 0xf6));
        p.drawRect(QRectF(6, 13, 12, 8));
        p.setBrush(kInk);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(13, 4.2, 2.2, 4));
        break;
    }
    case ID_REPORT: {
        Page(p, QRectF(4.5, 2.5, 15, 19));
        p.setPen(Pen(kInk, 1.1));
        // The last line, at y = 17.5, stops at 13, shorter than the three above it.
        for (qreal y : {8.5, 11.5, 14.5, 17.5}) p.drawLine(QPointF(7.5, y), QPointF(y > 16 ? 13 : 16.5, y));
        break;
    }
    case ID_VIEW_PANEL: {
        Window(p, QRectF(2.5, 3.5, 19, 17));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xf3, 0xd9, 0x8c));
        p.drawRect(QRectF(3.2, 7.2, 6.3, 12.6));
        p.setPen(Pen(kInk, 1.1));
        p.drawLine(QPointF(9.5, 7.2), QPointF(9.5, 20));
        for (qreal y : {10.0, 13.0, 16.0}) p.drawLine(QPointF(4.8, y), QPointF(8, y));
        break;
    }
    case ID_VIEW_TABLE: {
        p.setPen(Pen(kInk, 1.3));
        p.setBrush(kPaper);
        p.drawRect(QRectF(2.5, 4.5, 19, 15));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xcf, 0xdd, 0xf3));
        p.drawRect(QRectF(3.1, 5.1, 17.8, 3.4));
        p.setPen(Pen(kInk, 1.0));
        for (qreal y : {8.5, 12.0, 15.5}) p.drawLine(QPointF(2.5, y), QPointF(21.5, y));
        for (qreal x : {8.0, 14.5}) p.drawLine(QPointF(x, 4.5), QPointF(x, 19.5));
        break;
    }
    case ID_MAGNIFIER: {
        // The red cross under the lens is the point being magnified.
        Lens(p, QPointF(10, 10), 6.5);
        Cross(p, QPointF(10, 10), 3.2, kRed, 1.4);
        break;
    }
    case ID_GLOBAL_VIEW: {
        // The whole sheet fitted into the window.
        p.setPen(Pen(kInk, 1.3));
        p.setBrush(kPaper);
        p.drawRect(QRectF(2.5, 2.5, 19, 19));
        p.setPen(Pen(kGridLine, 1.0));
        for (qreal v : {9.0, 15.0}) {
            p.drawLine(QPointF(7, v), QPointF(17, v));
            p.drawLine(QPointF(v, 7), QPointF(v, 17));
        }
        p.setPen(Pen(kGreen, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(7, 7, 10, 10));
        for (int i = 0; i < 4; ++i) {
            // Bit 0 of i sets the x sign and bit 1 the y sign, giving the four diagonals; each
            // arrow runs from 4.2 to 8.2 out from the centre along both axes.
            const qreal sx = (i & 1) ? 1 : -1, sy = (i & 2) ? 1 : -1;
            const QPointF inner(12 + sx * 4.2, 12 + sy * 4.2), outer(12 + sx * 8.2, 12 + sy * 8.2);
            Arrow(p, inner, outer, kBlue, 2.6, 1.3);
        }
        break;
    }
    default:
        return false;
    }
    return true;
}

// The mouse modes and the point commands.
void DrawModeOrPointCommand(QPainter& p, int id) {
    switch (id) {
    case ID_MODE_PAN: {
        for (int i = 0; i < 4; ++i) {
            // Angles 0, 90, 180 and 270 degrees; each tip lies 9.5 units from the centre.
            const qreal a = i * 90.0 * M_PI / 180.0;
            Arrow(p, QPointF(12, 12), QPointF(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)), kInk, 3.6, 1.8);
        }
        p.setBrush(kBlue);
        p.setPen(Pen(kInk, 1.0));
        // The hub is drawn last so it covers where the four arrows meet.
        p.drawEllipse(QPointF(12, 12), 2.2, 2.2);
        break;
    }
    case ID_MODE_PICK: {
        p.setPen(Pen(kInk, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 7, 7);
        p.setPen(Pen(kInk, 1.5));
        p.drawLine(QPointF(12, 1.5), QPointF(12, 8));
        p.drawLine(QPointF(12, 16), QPointF(12, 22.5));
        p.drawLine(QPointF(1.5, 12), QPointF(8, 12));
        p.drawLine(QPointF(16, 12), QPointF(22.5, 12));
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(QPointF(12, 12), 1.8, 1.8);
        break;
    }
    case ID_MODE_QUERY: {
        // Finding a point: a point cross under the lens.
        Cross(p, QPointF(8.5, 8.5), 5.5, kRed, 1.8);
        Lens(p, QPointF(11, 11), 5.2);
        p.setPen(Pen(kBlue, 1.6));
        // Pixel size is in grid units, so the question mark scales with the icon; its 10 x 10 box
        // is centred on the lens at (11,11).
        QFont f;
        f.setPixelSize(8);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(6, 6, 10, 10), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    case ID_MODE_ADD: {
        Cross(p, QPointF(9, 9), 6, kInk, 1.6);
        p.setPen(Pen(kInk, 1.0));
        p.setBrush(kGreen);
        p.drawEllipse(QPointF(17, 17), 5.5, 5.5);
        p.setPen(Pen(Qt::white, 1.9));
        p.drawLine(QPointF(14, 17), QPointF(20, 17));
        p.drawLine(QPointF(17, 14), QPointF(17, 20));
        break;
    }
    case ID_MODE_DELETE: {
        Cross(p, QPointF(9, 9), 6, kInk, 1.6);
        p.setPen(Pen(kInk, 1.0));
        p.setBrush(kRed);
        p.drawEllipse(QPointF(17, 17), 5.5, 5.5);
        p.setPen(Pen(Qt::white, 1.9));
        p.drawLine(QPointF(14.7, 14.7), QPointF(19.3, 19.3));
        p.drawLine(QPointF(19.3, 14.7), QPointF(14.7, 19.3));
        break;
    }
    case ID_ADJUST_ROW:
        GridLineRefit(p, true);
        break;
    case ID_ADJUST_COLUMN:
        GridLineRefit(p, false);
        break;
    case ID_LOCK_POINTS: {
        p.setPen(Pen(kInk, 2.0));
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        shackle.moveTo(7.5, 11);
        shackle.lineTo(7.5, 7.5);
        // The rect's centre is (12,7.5) with radius 4.5; starting at 180 degrees, the negative
        // sweep runs from the left end over the top to the right end.
        shackle.arcTo(QRectF(7.5, 3, 9, 9), 180, -180);
        shackle.lineTo(16.5, 11);
        p.drawPath(shackle);
        p.setPen(Pen(kInk, 1.3));
        p.setBrush(kYellow);
        // The body is drawn after the shackle so it covers the shackle's ends.
        p.drawRoundedRect(QRectF(4.5, 10.5, 15, 11), 1.5, 1.5);
        p.setBrush(kInk);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 15), 1.6, 1.6);
        p.drawRect(QRectF(11.3, 15, 1.4, 3.5));
        break;
    }
    case ID_APP_ABOUT: {
        p.setPen(Pen(kInk, 1.2));
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 7), 1.6, 1.6);
        p.drawRoundedRect(QRectF(10.6, 10, 2.8, 8.5), 1, 1);
        break;
    }
    default:
        break;
    }
}

void DrawCommand(QPainter& p, int id) {
    if (!DrawFileOrViewCommand(p, id)) DrawModeOrPointCommand(p, id);
}

void DrawMagnifierButton(QPainter& p, int index) {
    const QPointF c(12, 12);
    switch (index) {
    // Indexes 0 to 3 are plain arrows pointing up, down, left and right.
    case 0: Arrow(p, QPointF(12, 20), QPointF(12, 4), kInk, 5, 2.2); break;   // nudge up
    case 1: Arrow(p, QPointF(12, 4), QPointF(12, 20), kInk, 5, 2.2); break;   // nudge down
    case 2: Arrow(p, QPointF(20, 12), QPointF(4, 12), kInk, 5, 2.2); break;   // nudge left
    case 3: Arrow(p, QPointF(4, 12), QPointF(20, 12), kInk, 5, 2.2); break;   // nudge right
    case 4:  // the point above
        Cross(p, QPointF(12, 5.5), 3.8, kRed, 1.7);
        Arrow(p, QPointF(12, 21), QPointF(12, 11), kBlue, 4, 2.0);
        break;
    case 5:  // the point below
        Cross(p, QPointF(12, 18.5), 3.8, kRed, 1.7);
        Arrow(p, QPointF(12, 3), QPointF(12, 13), kBlue, 4, 2.0);
        break;
    case 6:  // previous point
    case 7: {  // next point
        // Two triangles, 8 wide, at x 4 and 12 meet at x = 12 into a double chevron; next points
        // right, previous left.
        const bool next = index == 7;
        p.setPen(Pen(kInk, 1.0));
        p.setBrush(kInk);
        for (qreal x0 : {4.0, 12.0}) {
            QPolygonF tri;
            if (next)
                tri << QPointF(x0, 5) << QPointF(x0 + 8, 12) << QPointF(x0, 19);
            else
                tri << QPointF(x0 + 8, 5) << QPointF(x0, 12) << QPointF(x0 + 8, 19);
            p.drawPolygon(tri);
        }
        break;
    }
    case 8: GridLineRefit(p, true); break;
    case 9: GridLineRefit(p, false); break;
    // An index the switch does not list draws nothing.
    default: (void)c; break;
    }
}

} // namespace

const std::vector<int>& ToolBarCommands() {
    // Toolbar order; each 0 marks a separator and has no icon.
    static const std::vector<int> commands = {
        ID_FILE_OPEN, ID_FILE_SAVE, ID_REPORT, 0, ID_VIEW_PANEL, ID_VIEW_TABLE, ID_MAGNIFIER, ID_GLOBAL_VIEW, 0,
        ID_MODE_PAN, ID_MODE_PICK, ID_MODE_QUERY, ID_MODE_ADD, ID_MODE_DELETE, 0, ID_ADJUST_ROW, ID_ADJUST_COLUMN, 0,
        ID_LOCK_POINTS, ID_APP_ABOUT,
    };
    return commands;
}

QIcon CommandIcon(int commandId) {
    for (int id : ToolBarCommands())
        if (id != 0 && id == commandId) return Painted([commandId](QPainter& p) { DrawCommand(p, commandId); });
    return {};
}

QIcon MagnifierButtonIcon(int index) {
    // Out-of-range indexes get a null icon.
    if (index < 0 || index >= kMagnifierButtonCount) return {};
    return Painted([index](QPainter& p) { DrawMagnifierButton(p, index); });
}

void PaintSheetMotif(QPainter& p, const QRectF& r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(kPaper);
    p.drawRect(r);
    // Contours, then the kilometre grid over them.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xc0, 0x8a, 0x4a), 1.0));
    // Contour rings grow 8% of the width and 7% of the height per ring around the hill, so they
    // scale with r.
    const QPointF hill(r.left() + r.width() * 0.62, r.top() + r.height() * 0.45);
    for (int i = 1; i <= 4; ++i)
        p.drawEllipse(hill, r.width() * 0.08 * i, r.height() * 0.07 * i);
    p.setPen(QPen(QColor(0x4a, 0x90, 0xd0), 1.4));
    QPainterPath river;
    river.moveTo(r.left(), r.top() + r.height() * 0.8);
    river.cubicTo(r.left() + r.width() * 0.3, r.top() + r.height() * 0.6, r.left() + r.width() * 0.5,
                  r.bottom(), r.right(), r.top() + r.height() * 0.7);
    p.drawPath(river);
    p.setPen(QPen(kGridLine, 0.8));
    // Splits r into sixths, drawing five interior lines each way.
    for (int i = 1; i < 6; ++i) {
        const qreal x = r.left() + r.width() * i / 6, y = r.top() + r.height() * i / 6;
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
    // At least 3 units, else 7% of the shorter side: a 15 x 15 sheet gets 3, a 100-wide and
    // 100-high one 7.
    const qreal arm = std::max<qreal>(3, std::min(r.width(), r.height()) * 0.07);
    // Each cross is centred on a corner, so half of each arm lies outside r.
    for (const QPointF& c : {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()}) Cross(p, c, arm, kRed, 1.8);
    p.restore();
}

QIcon ApplicationIcon() {
    return Painted([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        // A blue rounded tile fills the grid with a half-unit margin.
        p.drawRoundedRect(QRectF(0.5, 0.5, 23, 23), 4, 4);
        // The sheet motif sits inset 4.5 units on every side of the tile.
        PaintSheetMotif(p, QRectF(4.5, 4.5, 15, 15));
    });
}

} // namespace velmora::gui
