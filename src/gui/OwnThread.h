#pragma once
// Core notifications may come from a worker thread; widgets change only on
// their own thread.
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

namespace velmora::gui {

template <class F>
void OnOwnThread(QObject* object, F&& f) {
    if (QThread::currentThread() == object->thread())
        f();
    else
        QMetaObject::invokeMethod(object, std::forward<F>(f), Qt::QueuedConnection);
}

} // namespace velmora::gui
