#pragma once
// The status bar's lock-key indicators. Qt has no portable query for lock
// states, but on X11 and Wayland every key event carries the keyboard's
// modifier mask, in which Caps Lock (Lock) and Num Lock (Mod2) have fixed
// bits. The indicators follow the last key event the application saw; Scroll
// Lock has no bit of its own and stays unknown (greyed).
#include <QObject>

#include <cstdint>

class QLabel;
class QKeyEvent;

namespace velmora::gui {

struct LockStates {
    bool capsKnown = false, caps = false;
    bool numKnown = false, num = false;
};

// Lock states after a key event with the native modifier mask `nativeModifiers`.
// A press of the lock key itself reports the state before it, so it is flipped.
LockStates LockStatesFromKey(uint32_t nativeModifiers, int key, bool press);

class KeyboardIndicators : public QObject {
    Q_OBJECT
public:
    // Watches every key event of the application; labels: CAP, NUM, SCRL.
    KeyboardIndicators(QLabel* caps, QLabel* num, QLabel* scroll, QObject* parent = nullptr);
    ~KeyboardIndicators() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(const LockStates& states);
    QLabel* caps_;
    QLabel* num_;
    QLabel* scroll_;
};

} // namespace velmora::gui
