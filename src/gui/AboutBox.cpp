/*
 * Builds the about dialog: an icon and version line on top, a painted banner in the middle, and a
 * right-aligned default button that accepts. The banner is painted once at construction, at the
 * dialog's device pixel ratio then, with a gradient, a sheet motif and two lines of text.
 */
#include "gui/AboutBox.h"

#include "gui/Fonts.h"
#include "gui/Icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::gui {

namespace {

QPixmap Banner(qreal dpr) {
    // The pixmap is kPictureSize times the pixel ratio and is marked with that ratio, so drawing
    // uses logical coordinates while staying sharp on high-density screens.
    QPixmap pm(AboutBox::kPictureSize * dpr);
    pm.setDevicePixelRatio(dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(AboutBox::kPictureSize));
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, QColor(0x12, 0x3a, 0x6b));
    g.setColorAt(1, QColor(0x1d, 0x7a, 0x8c));
    // The gradient covers the whole pixmap, whose starting contents are undefined.
    p.fillRect(r, g);
    PaintSheetMotif(p, QRectF(268, 14, 112, 108));
    p.setPen(Qt::white);
    QFont title = CjkFont(24);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRectF(24, 26, 230, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Velmora"));
    p.setFont(CjkFont(11));
    p.drawText(QRectF(26, 78, 230, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("扫描地形图几何纠正"));
    return pm;
}

} // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("关于 Velmora"));
    setFont(CjkFont());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(ApplicationIcon().pixmap(32, 32));
    head->addWidget(icon);
    auto* version = new QLabel(QStringLiteral("Velmora 2.0 版"), this);
    version->setObjectName(QStringLiteral("version"));
    head->addWidget(version, 1);
    top->addLayout(head);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("picture"));
    picture->setPixmap(Banner(devicePixelRatioF()));
    picture->setFixedSize(kPictureSize);
    top->addWidget(picture);

    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    // As the default button, it accepts the dialog when Enter is pressed.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(ok);
    top->addLayout(row);
    // Fixes the dialog at its layout's size hint, so it cannot be resized.
    top->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace velmora::gui
