/*
 * Draws a status-bar pane with a text and a QProgressBar child, placed to the right of the text
 * during an operation. The ProgressSink calls route through onOwnThread, so a worker thread's
 * calls run later on the widget's own thread. Begin() resets the bar and caption but leaves the
 * bar hidden; the first setPosition() shows and places it. End() hides it and restores kReadyText.
 * LayoutBar() recomputes the bar's rectangle from the text width and is rerun on every caption
 * change and resize.
 */
#include "gui/StatusProgress.h"

#include <QFontMetrics>
#include <QPainter>
#include <QProgressBar>
#include <QThread>

#include <algorithm>

namespace velmora::gui {

namespace {
// At 100 the bar reaches the right edge; at 50 it would end halfway between the caption and the
// edge.
constexpr int kPercentage = 100;  // share of the room right of the caption the bar takes
}

StatusProgress::StatusProgress(QWidget* parent)
    : QWidget(parent), bar_(new QProgressBar(this)), text_(QString::fromUtf8(kReadyText)) {
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    bar_->hide();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Runs f at once on the widget's thread, otherwise queues it to that thread; so callers never
// touch widgets from a worker.
template <typename F> void StatusProgress::onOwnThread(F&& f) {
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

void StatusProgress::showText(const QString& text) {
    text_ = text;
    update();
}

bool StatusProgress::barVisible() const { return running_ && !bar_->isHidden(); }
int StatusProgress::barValue() const { return bar_->value(); }
QRect StatusProgress::barGeometry() const { return bar_->geometry(); }

void StatusProgress::begin(const std::string& caption) {
    // The caption is converted into the capture, so the queued call does not depend on the
    // caller's string still existing.
    onOwnThread([this, c = QString::fromStdString(caption)] {
        running_ = true;
        text_ = c;
        bar_->setValue(0);
        layoutBar();
    });
}

void StatusProgress::setCaption(const std::string& caption) {
    onOwnThread([this, c = QString::fromStdString(caption)] {
        text_ = c;
        layoutBar();
        // repaint() paints at once instead of waiting for the event loop.
        if (running_ && bar_->isVisible()) repaint();
    });
}

void StatusProgress::setPosition(int position) {
    onOwnThread([this, position] {
        // Positions that arrive outside begin()/end() are dropped; out-of-range values are clamped
        // to 0..100.
        if (!running_) return;
        bar_->setValue(std::clamp(position, 0, 100));
        if (bar_->isHidden()) {
            bar_->show();
            layoutBar();
        }
        repaint();
    });
}

void StatusProgress::end() {
    onOwnThread([this] {
        running_ = false;
        bar_->hide();
        text_ = QString::fromUtf8(kReadyText);
        repaint();
    });
}

void StatusProgress::layoutBar() {
    const QFontMetrics fm(font());
    // The bar starts four space widths past the text. Example: text 120 px, space 4 px, width 400
    // gives left 136, right 400, a 264-px bar.
    const int left = fm.horizontalAdvance(text_) + 4 * fm.horizontalAdvance(QLatin1Char(' '));
    // max() keeps the width from going negative when the text is wider than the pane.
    const int right = std::max(left, left + (width() - left) * kPercentage / 100);
    // Height 22 gives an inset of 2, so the bar is 18 px high.
    const int inset = height() / 10;
    const QRect r(left, inset, right - left, height() - 2 * inset);
    if (r != bar_->geometry()) bar_->setGeometry(r);
}

QSize StatusProgress::sizeHint() const {
    const QFontMetrics fm(font());
    // The extra 200 px leaves room for the bar beside the text.
    return {fm.horizontalAdvance(text_) + 200, fm.height() + 4};
}

void StatusProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect().adjusted(0, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

void StatusProgress::resizeEvent(QResizeEvent*) { layoutBar(); }

} // namespace velmora::gui
