/*
 * Lights the Caps and Num indicator labels from the native modifier mask of the key events that an
 * application-wide event filter sees. The filter is installed only on xcb, Wayland and offscreen
 * platforms; elsewhere the labels stay greyed, as the constructor set them. Each key event with
 * native data becomes LockStates through LockStatesFromKey and is shown at once, while the Scroll
 * label is always disabled.
 */
#include "gui/KeyboardIndicators.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>

namespace velmora::gui {
namespace {
// X11 core protocol and xkb share these bits: Lock is Caps Lock, Mod2 is Num Lock.
constexpr uint32_t kLockMask = 1u << 1;
constexpr uint32_t kMod2Mask = 1u << 4;

bool NativeMasksAreX11Style() {
    const QString platform = QGuiApplication::platformName();
    // Only these platforms get the filter; elsewhere nothing updates the labels.
    return platform == "xcb" || platform.startsWith("wayland") || platform == "offscreen";
}
} // namespace

LockStates LockStatesFromKey(uint32_t nativeModifiers, int key, bool press) {
    LockStates s;
    s.capsKnown = s.numKnown = true;
    s.caps = (nativeModifiers & kLockMask) != 0;
    s.num = (nativeModifiers & kMod2Mask) != 0;
    // The mask still carries the state from before the press, so pressing Caps Lock with the bit
    // clear shows Caps as on.
    if (press && key == Qt::Key_CapsLock) s.caps = !s.caps;
    if (press && key == Qt::Key_NumLock) s.num = !s.num;
    return s;
}

KeyboardIndicators::KeyboardIndicators(QLabel* caps, QLabel* num, QLabel* scroll, QObject* parent)
    : QObject(parent), caps_(caps), num_(num), scroll_(scroll) {
    // Empty states leave capsKnown and numKnown false, so both labels start greyed.
    show({});
    if (NativeMasksAreX11Style()) qApp->installEventFilter(this);
}

KeyboardIndicators::~KeyboardIndicators() { qApp->removeEventFilter(this); }

bool KeyboardIndicators::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        // Events made up by the program (no native data) say nothing about the keyboard.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->nativeModifiers() != 0 || key->nativeScanCode() != 0)
            show(LockStatesFromKey(key->nativeModifiers(), key->key(), event->type() == QEvent::KeyPress));
    }
    // Returning the base result lets every key event go on to its target.
    return QObject::eventFilter(watched, event);
}

void KeyboardIndicators::show(const LockStates& s) {
    caps_->setEnabled(s.capsKnown && s.caps);
    num_->setEnabled(s.numKnown && s.num);
    scroll_->setEnabled(false);
}

} // namespace velmora::gui
