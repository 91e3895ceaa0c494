#include "gui/Splash.h"

#include "gui/Fonts.h"
#include "gui/Icons.h"

#include <QApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace velmora::gui {

QPointer<Splash> Splash::instance_;

Splash::Splash(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), owner_(owner) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("Splash"));
    setFixedSize(kSize);
    setCursor(Qt::ArrowCursor);
    timer_.setSingleShot(true);
    timer_.setInterval(kDurationMs);
    connect(&timer_, &QTimer::timeout, this, &Splash::finish);
    qApp->installEventFilter(this);
}

Splash* Splash::showOver(QWidget* owner) {
    if (instance_) return instance_;
    instance_ = new Splash(owner);
    const QRect area = owner && owner->isVisible() ? owner->frameGeometry()
                       : instance_->screen()    ? instance_->screen()->availableGeometry()
                                                : QRect(QPoint(0, 0), kSize);
    instance_->move(area.center() - QPoint(kSize.width() / 2, kSize.height() / 2));
    instance_->show();
    instance_->timer_.start();
    return instance_;
}

Splash* Splash::current() { return instance_; }

void Splash::finish() {
    close();
    if (owner_) owner_->window()->repaint();
}

void Splash::closeEvent(QCloseEvent* event) {
    // However it goes, keys and clicks reach the windows again at once.
    qApp->removeEventFilter(this);
    timer_.stop();
    if (instance_ == this) instance_ = nullptr;
    QWidget::closeEvent(event);
}

bool Splash::eventFilter(QObject*, QEvent* event) {
    // A question shown while the splash is up (the restore offer on opening
    // a scan) takes its keys and clicks; the splash gives way.
    const bool question = QApplication::activeModalWidget() != nullptr;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        if (question) return false;
        // Claim the key so no shortcut fires; the key press that follows ends the splash.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
        finish();
        return !question;  // else swallowed: it reaches no window
    default:
        return false;
    }
}

void Splash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QLinearGradient sky(r.topLeft(), r.bottomRight());
    sky.setColorAt(0, QColor(0x12, 0x3a, 0x6b));
    sky.setColorAt(1, QColor(0x1d, 0x7a, 0x8c));
    p.fillRect(r, sky);

    // A tilted scan being set straight: the motif twice, the first one turned.
    const QRectF sheet(300, 60, 180, 190);
    p.save();
    p.translate(sheet.center());
    p.rotate(-7);
    p.translate(-sheet.center());
    p.setOpacity(0.35);
    PaintSheetMotif(p, sheet);
    p.restore();
    PaintSheetMotif(p, sheet);

    p.setPen(Qt::white);
    QFont title = CjkFont(34);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRectF(36, 70, 260, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velmora"));
    p.setFont(CjkFont(13));
    p.drawText(QRectF(38, 135, 260, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("扫描地形图几何纠正"));
    p.setFont(CjkFont(10));
    p.setPen(QColor(0xd8, 0xe8, 0xf4));
    p.drawText(QRectF(38, 170, 260, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velmora 2.0 版"));
    p.setPen(QPen(QColor(255, 255, 255, 90), 1));
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace velmora::gui
