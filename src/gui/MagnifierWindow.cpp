/*
 * Draws the core's magnifier state in Qt widgets and hands user input to the core.
 * MagnifierPictureWidget paints the enlarged picture, the point's red cross-hair and an XOR cursor
 * cross-hair, and passes clicks to the Magnifier core. MagnifierWindow holds that widget above a
 * row of tool buttons, and passes buttons, keys, Escape and the pop-up menu to the same core.
 * After each input it repaints and emits changed, so the main window can refresh. FollowWindow
 * only reads a FollowView core: it centres the core's picture, scaled by its zoom, under a fixed
 * cross-hair.
 */
#include "gui/MagnifierWindow.h"
#include "gui/OwnThread.h"

#include "app/Commands.h"
#include "app/PointTable.h"
#include "app/Magnifier.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "gui/Icons.h"
#include "gui/ImageView.h"
#include "imagekit/Image.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace velmora::gui {
namespace {

// The picking magnifier is 132 x 147 units in 9-point 宋体, one and a half pixels a unit:
// a 200-pixel picture (so the point sits at control pixel 100) over a row of
// 18-pixel buttons.
constexpr int kPicture = 200;
// Sizes in pixels: the buttons start at pixel 201, and the dialog is 201 + 18 + 3 = 222 pixels
// tall at its smallest.
constexpr int kButton = 18;
constexpr int kButtonTop = kPicture + 1;
constexpr int kDialogHeight = kButtonTop + kButton + 3;

// left is in dialog units; the code multiplies it by 3/2 to get pixels, so 105 becomes 157 after
// integer division.
struct ButtonSpec {
    int id;
    int left;  // dialog units
    const char* tip;
};
// In the order of MagnifierButtonIcon's icons.
const ButtonSpec kButtons[kMagnifierButtonCount] = {
    {kButtonNudgeUp, 2, "上移 (W)"},         {kButtonNudgeDown, 14, "下移 (S)"},
    {kButtonNudgeLeft, 26, "左移 (A)"},      {kButtonNudgeRight, 38, "右移 (D)"},
    {kButtonPointAbove, 53, "上面的点 (↑)"}, {kButtonPointBelow, 65, "下面的点 (↓)"},
    {kButtonPrevious, 77, "前一点 (←)"},     {kButtonNext, 89, "后一点 (→)"},
    {kButtonRefineRow, 105, "重新测量本行格网点"}, {kButtonRefineColumn, 117, "重新测量本列格网点"},
};

const QColor kCrossRed(255, 0, 0);

} // namespace

// Converts the region covering the whole image, so the result has the image's own size; scaling
// happens later, when it is drawn.
QImage PictureImage(const Image& image) {
    QImage out;
    ConvertRegion(image, QRect(0, 0, image.Width(), image.Height()), out);
    return out;
}

// ---- Picture ----

MagnifierPictureWidget::MagnifierPictureWidget(CVelmoraApp& app, QWidget* parent)
    : QWidget(parent), app_(app), core_(app.GetCurrentDocument()->magnifier) {
    setObjectName("picture1036");
    setMinimumSize(kPicture, kPicture);
    resize(kPicture, kPicture);
    setMouseTracking(true);
    // Hiding the system cursor leaves the XOR cross-hair from paintEvent as the only pointer over
    // the picture.
    setCursor(Qt::BlankCursor);  // the inverted cross-hair is the cursor
    // StrongFocus lets a click give the picture the keys that MagnifierWindow::keyPressEvent
    // handles.
    setFocusPolicy(Qt::StrongFocus);
    // Every paint fills the whole rectangle first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Layers are painted in order: white ground and border, then the picture, then the red point
// cross, then the inverted cursor cross. A later layer covers an earlier one.
void MagnifierPictureWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect client = rect();
    p.fillRect(client, Qt::white);
    p.setPen(Qt::black);
    // Shrinking by one pixel keeps the right and bottom border lines inside the widget.
    p.drawRect(client.adjusted(0, 0, -1, -1));
    const velmora::MagnifierPicture& s = core_.picture;
    if (s.HasImage() && s.image->IsValid()) {
        // The picture is converted again on every paint, so it always shows the core's current
        // image.
        picture_ = PictureImage(*s.image);
        int left = 0, top = 0, right = 0, bottom = 0;
        // The core gives the target rectangle in widget pixels, and drawImage stretches the
        // picture to fill it.
        s.PictureRect(left, top, right, bottom);
        p.setClipRect(client);
        p.drawImage(QRect(left, top, right - left, bottom - top), picture_);  // nearest: whole pixels stay sharp
        p.setClipping(false);
    }
    // The point's cross-hair.
    p.setPen(QPen(kCrossRed, 1));
    // The red cross comes from the core, not from the mouse, so it marks the point even while the
    // cursor is outside.
    const int y = s.CrossHairY(), x = s.CrossHairX();
    p.drawLine(0, y, client.width(), y);
    p.drawLine(x, 0, x, client.height());
    // The cursor's cross-hair, inverting what lies under it.
    if (crossShown_) {
        // XOR with white inverts every pixel under the lines, so the cross stays visible on both
        // dark and light picture.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QPen(Qt::white, 1));
        p.drawLine(0, cross_.y(), client.width(), cross_.y());
        p.drawLine(cross_.x(), 0, cross_.x(), client.height());
    }
}

// Takes the focus for any button, but only a left click reaches the core.
void MagnifierPictureWidget::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    // Widget pixel coordinates go to the core as floats; the core decides which point moves.
    core_.OnClick(static_cast<float>(at.x()), static_cast<float>(at.y()));
    update();
    // A non-empty refusal left by OnClick is reported, but picked is still emitted, so the window
    // refreshes either way.
    if (!core_.refusal.empty()) emit refused(QString::fromStdString(core_.refusal));
    emit picked();
}

void MagnifierPictureWidget::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking is on, so this runs without a button held and the cross follows the pointer.
    cross_ = event->position().toPoint();
    crossShown_ = true;
    update();
}

// Stops drawing the cursor cross once the pointer leaves, so no stale cross stays on the picture.
void MagnifierPictureWidget::leaveEvent(QEvent*) {
    crossShown_ = false;
    update();
}

// ---- The picking magnifier ----

MagnifierWindow::MagnifierWindow(CVelmoraApp& app, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      app_(app),
      core_(app.GetCurrentDocument()->magnifier) {
    setObjectName("magnifier106");
    setWindowTitle("选取像点坐标");
    // Non-modal, so the main window and the table stay usable while it is open.
    setModal(false);
    // Resizable: a larger picture shows more of the neighbourhood at a high zoom.
    setMinimumSize(kPicture, kDialogHeight);
    resize(kPicture, kDialogHeight);
    setSizeGripEnabled(true);
    // Appearing with a scan, it leaves the keys where the next step is.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The picture starts at the 200 x 200 size set by its own constructor; resizeEvent later fits
    // it to the dialog.
    picture_ = new MagnifierPictureWidget(app, this);
    picture_->move(0, 0);
    connect(picture_, &MagnifierPictureWidget::picked, this, &MagnifierWindow::after);
    connect(picture_, &MagnifierPictureWidget::refused, this, &MagnifierWindow::refused);
    // The buttons are created in kButtons order, and resizeEvent relies on buttons_[i] matching
    // kButtons[i].
    for (int i = 0; i < kMagnifierButtonCount; ++i) {
        const ButtonSpec& b = kButtons[i];
        auto* button = new QToolButton(this);
        button->setIcon(MagnifierButtonIcon(i));
        button->setIconSize(QSize(14, 14));
        button->setToolTip(QString::fromUtf8(b.tip));
        // Without this, a button click would take the keyboard focus from the picture and the
        // W/A/S/D keys would stop working.
        button->setFocusPolicy(Qt::NoFocus);  // keys stay with the picture
        button->setGeometry(b.left * 3 / 2, kButtonTop, kButton, kButton);
        const int id = b.id;
        // The id is copied into the lambda so each button runs its own command; the refusal is
        // cleared first so an old message is not shown again.
        connect(button, &QToolButton::clicked, this, [this, id] {
            core_.refusal.clear();
            core_.OnButton(id);
            if (!core_.refusal.empty()) emit refused(QString::fromStdString(core_.refusal));
            after();
        });
        buttons_.emplace_back(id, button);
    }
    // The zoom is set to 3 here, so every new window starts at 1:3 whatever the core held before.
    core_.windowCreated = true;
    core_.picture.SetZoom(3.0f);  // the dialog opens at 1:3
    // Subscribing registers magnifierFed and rowChanged; the destructor unsubscribes so the core
    // never calls a deleted window.
    app_.Events().Subscribe(this);
}

MagnifierWindow::~MagnifierWindow() { app_.Events().Unsubscribe(this); }

// Linear search over the ten buttons; returns null for an id no button uses.
QAbstractButton* MagnifierWindow::button(int id) const {
    for (const auto& [bid, b] : buttons_)
        if (bid == id) return b;
    return nullptr;
}

void MagnifierWindow::placeAt(QPoint topLeft) { move(topLeft); }

void MagnifierWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The picture gets the height left after the 22-pixel button strip, but never less than 200.
    // For example, a 400-pixel dialog gives a 378-pixel picture.
    const int pictureHeight = std::max(kPicture, height() - (kDialogHeight - kPicture));
    picture_->setGeometry(0, 0, width(), pictureHeight);
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i].second->move(kButtons[i].left * 3 / 2, pictureHeight + 1);
    // The core learns the new picture size so its PictureRect and cross-hair positions match what
    // is painted.
    core_.Resize(width(), pictureHeight);
    picture_->update();
}

// Common tail of every input path: repaint the picture, then tell the main window that shared
// state may have changed.
void MagnifierWindow::after() {
    picture_->update();
    emit changed();
}

// The parameters are unused: any feed or row change only repaints, through OnOwnThread with this
// window.
void MagnifierWindow::magnifierFed(int, int) {
    OnOwnThread(this, [this] { picture_->update(); });
}

void MagnifierWindow::rowChanged(int) {
    OnOwnThread(this, [this] { picture_->update(); });
}

void MagnifierWindow::keyPressEvent(QKeyEvent* event) {
    // Ctrl and Alt combinations go to the dialog's default handling, leaving them to shortcuts
    // such as undo and redo.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    MagnifierKey key;
    switch (event->key()) {
    case Qt::Key_Left: key = kKeyLeft; break;
    case Qt::Key_Up: key = kKeyUp; break;
    case Qt::Key_Right: key = kKeyRight; break;
    case Qt::Key_Down: key = kKeyDown; break;
    case Qt::Key_A: key = kKeyA; break;
    case Qt::Key_D: key = kKeyD; break;
    case Qt::Key_S: key = kKeyS; break;
    case Qt::Key_W: key = kKeyW; break;
    case Qt::Key_X: key = kKeyX; break;
    case Qt::Key_Z: key = kKeyZ; break;
    // N and C act on the point table, not on the magnifier core, so no refusal is checked for
    // them.
    case Qt::Key_N:
        app_.GetPointTableView()->SelectNextDoubtful();
        after();
        return;
    case Qt::Key_C:  // the doubtful point is right where it stands
        app_.GetPointTableView()->ConfirmSelectedPoint();
        after();
        return;
    default: QDialog::keyPressEvent(event); return;  // Escape arrives through reject()
    }
    // The refusal is cleared before OnKey, so only a refusal from this key reaches the status bar.
    core_.refusal.clear();
    core_.OnKey(key);
    if (!core_.refusal.empty()) emit refused(QString::fromStdString(core_.refusal));
    after();
}

// Escape reaches the dialog as button 2: the point below, and the window stays.
void MagnifierWindow::reject() {
    // Escape does not close the window: it is handed to the core as a key, and the dialog stays
    // open.
    core_.OnKey(kKeyEscape);
    after();
}

// Closing only hides the window; it stays alive for the next show, and the core's visible flag
// follows.
void MagnifierWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    hide();
    core_.visible = false;
    // The main window listens to this signal to refresh its command states, such as the magnifier
    // action's check.
    emit hiddenByUser();
}

// The menu is built once, on first use; after that, each call only resets the enabled and checked
// states from the core.
QMenu* MagnifierWindow::popupMenu() {
    if (!menu_) {
        menu_ = new QMenu(this);
        // Id 0 marks the separator. The ids up to 32779 are the five ratio items, and they alone
        // are checkable.
        const std::pair<int, const char*> items[] = {{32775, "1:1"}, {32776, "1:2"}, {32777, "1:3"}, {32778, "1:4"},
                                                     {32779, "1:5"}, {0, nullptr},    {32807, "增强"}, {32813, "均衡"}};
        for (const auto& [id, text] : items) {
            if (id == 0) {
                menu_->addSeparator();
                continue;
            }
            QAction* a = menu_->addAction(QString::fromUtf8(text));
            a->setData(id);
            a->setCheckable(id <= 32779);
            // The id is copied into the lambda so each item sends its own command to the core.
            const int command = id;
            connect(a, &QAction::triggered, this, [this, command] {
                core_.OnMenuCommand(command);
                after();
            });
        }
    }
    for (QAction* a : menu_->actions()) {
        if (a->isSeparator()) continue;
        const int id = a->data().toInt();
        a->setEnabled(core_.IsMenuEnabled(id));
        a->setChecked(core_.IsMenuChecked(id));
    }
    return menu_;
}

void MagnifierWindow::contextMenuEvent(QContextMenuEvent* event) {
    // A menu opened from the keyboard has no mouse position, so it opens at (5, 5) inside the
    // window.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(5, 5)) : event->globalPos();
    popupMenu()->exec(at);
}

// ---- The follow window ----

FollowWindow::FollowWindow(velmora::FollowView& core, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), core_(core) {
    setObjectName("follow166");
    // Fixed at 200 x 200, so its centre in paintEvent is always pixel (100, 100).
    setFixedSize(kPicture, kPicture);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Mouse events pass through to the view underneath, so the window never takes clicks meant for
    // the image.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    core_.windowCreated = true;
}

// setVisible is called only on a change, and the repaint only while shown.
void FollowWindow::sync() {
    if (isVisible() != core_.visible) setVisible(core_.visible);
    if (core_.visible) update();
}

void FollowWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect client = rect();
    p.fillRect(client, Qt::white);
    // The +1 centres on the middle pixel: with left 0 and right 199, cx is 100.
    const int cx = (client.left() + client.right() + 1) / 2, cy = (client.top() + client.bottom() + 1) / 2;
    if (core_.image && core_.image->IsValid()) {
        picture_ = PictureImage(*core_.image);
        // The picture is scaled by the core's zoom and centred on (cx, cy). With zoom 4 and a
        // 50-pixel-wide image, w is 200 and drawing starts at x 0.
        const int w = core_.zoom * picture_.width(), h = core_.zoom * picture_.height();
        p.setClipRect(client);
        p.drawImage(QRect(cx - w / 2, cy - h / 2, w, h), picture_);
        p.setClipping(false);
    }
    p.setPen(QPen(kCrossRed, 1));
    p.drawLine(0, cy, client.width(), cy);
    p.drawLine(cx, 0, cx, client.height());
}

} // namespace velmora::gui
