/*
 * Shows a tool window listing example sheet numbers, one row per entry of kSheetNameExamples
 * (scale, old number, new number), with the note kSheetNameNote below. The static QPointer
 * instance_ keeps one window at a time: open() raises the existing window or builds a new one.
 * Current() hands out that pointer. Because the window deletes itself on close, the pointer
 * becomes null and the next open() starts a fresh, unpinned window. PinButton's checked state is
 * the pinned flag. While pinned, Enter and loss of activation leave the window open; Esc and the
 * close box still close it.
 */
#include "gui/SheetNameExampleWindow.h"

#include "app/DlgMapPara.h"
#include "gui/Fonts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace velmora::gui {

// QPointer clears itself when the window is deleted on close, which is how open() and current()
// tell that no window is up.
QPointer<SheetNameExampleWindow> SheetNameExampleWindow::instance_;

// Checkable, so the checked state is the pinned flag itself; NoFocus keeps a click on the pin from
// taking keyboard focus.
PinButton::PinButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFixedSize(20, 20);
    setToolTip(QStringLiteral("保持可见"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

// hover_ only changes how paintEvent draws, so each crossing schedules a repaint.
void PinButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PinButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PinButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool pinned = isChecked();
    // Under the cursor the button shows a raised (or sunken, when pinned) face.
    if (hover_ || pinned) {
        // Pinned gets a darker border and fill than hover alone; the half-pixel offset puts the
        // 1-pixel pen on whole pixels.
        p.setPen(QColor(pinned ? 0x60 : 0xa0, pinned ? 0x60 : 0xa0, pinned ? 0x60 : 0xa0));
        p.setBrush(pinned ? QColor(0xd8, 0xd8, 0xd8) : QColor(0xf4, 0xf4, 0xf4));
        p.drawRoundedRect(QRectF(0.5, 0.5, 19, 19), 3, 3);
    }
    // The ink turns blue under the cursor in both states, so hover shows even when the pin is
    // down.
    const QColor ink = hover_ ? QColor(0x1f, 0x5f, 0xbf) : QColor(0x30, 0x30, 0x30);
    p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(ink);
    if (pinned) {
        // Seen from above: the pin stands in the paper.
        p.drawEllipse(QPointF(10, 10), 4.2, 4.2);
        p.setBrush(Qt::white);
        // A small white dot, set up and left of the centre, on the filled head.
        p.drawEllipse(QPointF(9, 9), 1.4, 1.4);
    } else {
        // Lying on its side: head at the right, needle to the left.
        p.drawLine(QPointF(3, 10), QPointF(9, 10));
        p.drawRect(QRectF(9, 7, 3, 6));
        p.drawRect(QRectF(12, 5, 2.5, 10));
        p.drawLine(QPointF(14.5, 10), QPointF(17, 10));
    }
}

// WA_DeleteOnClose makes every close, whether by Esc, Enter, deactivation or the close box,
// destroy the window.
SheetNameExampleWindow::SheetNameExampleWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowCloseButtonHint | Qt::WindowTitleHint), pin_(new PinButton(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("SheetNameExampleWindow"));
    setWindowTitle(QStringLiteral("图名示例"));
    setFont(CjkFont(9));
    pin_->setObjectName(QStringLiteral("pin"));

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(6, 4, 10, 10);
    auto* pinRow = new QHBoxLayout;
    pinRow->addWidget(pin_);
    pinRow->addStretch();
    top->addLayout(pinRow);

    // The grid has bold headers in row 0, a sunken rule spanning all three columns in row 1, and
    // one example per row from row 2.
    auto* table = new QGridLayout;
    table->setHorizontalSpacing(18);
    table->setVerticalSpacing(4);
    const QString headers[] = {QStringLiteral("比例尺"), QStringLiteral("旧图号"), QStringLiteral("新图号")};
    for (int c = 0; c < 3; ++c) {
        auto* h = new QLabel(headers[c], this);
        QFont bold = h->font();
        bold.setBold(true);
        h->setFont(bold);
        table->addWidget(h, 0, c);
    }
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    table->addWidget(rule, 1, 0, 1, 3);
    int row = 2;
    for (const SheetNameExample& e : kSheetNameExamples) {
        table->addWidget(new QLabel(QString::fromUtf8(e.scale), this), row, 0);
        table->addWidget(new QLabel(QString::fromUtf8(e.oldNumber), this), row, 1);
        auto* number = new QLabel(QString::fromUtf8(e.newNumber), this);
        // Only the new number can be selected with the mouse.
        number->setTextInteractionFlags(Qt::TextSelectableByMouse);
        table->addWidget(number, row, 2);
        ++row;
    }
    top->addLayout(table);
    auto* note = new QLabel(QString::fromUtf8(kSheetNameNote), this);
    note->setWordWrap(true);
    note->setMinimumWidth(300);
    top->addSpacing(6);
    top->addWidget(note);
    // SetFixedSize pins the window to the layout's size hint, so it cannot be resized.
    top->setSizeConstraint(QLayout::SetFixedSize);
}

// When a window already exists, parent and topLeft are ignored and it is only raised and
// activated.
SheetNameExampleWindow* SheetNameExampleWindow::open(QWidget* parent, QPoint topLeft) {
    if (instance_) {
        instance_->raise();
        instance_->activateWindow();
        return instance_;
    }
    instance_ = new SheetNameExampleWindow(parent);
    instance_->move(topLeft);
    instance_->show();
    instance_->raise();
    instance_->activateWindow();
    return instance_;
}

SheetNameExampleWindow* SheetNameExampleWindow::current() { return instance_; }

bool SheetNameExampleWindow::pinned() const { return pin_->isChecked(); }
void SheetNameExampleWindow::setPinned(bool on) { pin_->setChecked(on); }

void SheetNameExampleWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Pinned, Enter is swallowed; otherwise it closes like Esc.
        if (!pinned()) close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// wasActive_ means a window closes on deactivation only after it has been active once. A
// deactivation before it first gets focus leaves it open. After that, losing focus while unpinned
// closes it.
void SheetNameExampleWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            wasActive_ = true;
        else if (wasActive_ && !pinned())
            close();
    }
    QWidget::changeEvent(event);
}

} // namespace velmora::gui
