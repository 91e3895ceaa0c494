/*
 * Moves a worker thread's user-interface calls onto the application's thread, and runs long work
 * on a worker while the window's event loop keeps turning. Each GuiThreadUserInterface method and
 * each Sink method wraps the matching call on the inner interface in a lambda and passes it to
 * onGuiThread. That call blocks the worker until the lambda has run, so any answer written into a
 * local by reference is ready when the method returns. RunOffThread pairs a std::thread with a
 * local QEventLoop, and the worker quits that loop when its work ends.
 */
#include "gui/LongRun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <thread>

namespace velmora::gui {

// Runs f directly when there is no application object or the caller is already on its thread,
// because a blocking queued call made from that thread would wait on itself forever.
void GuiThreadUserInterface::onGuiThread(const std::function<void()>& f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    // Posts f to the application's thread and blocks until it has run; this is why every caller's
    // lambda may capture its locals by reference.
    QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
}

void GuiThreadUserInterface::message(const std::string& text) {
    onGuiThread([&] { inner_.message(text); });
}

bool GuiThreadUserInterface::askYesNo(const std::string& text) {
    bool answer = false;
    onGuiThread([&] { answer = inner_.askYesNo(text); });
    return answer;
}

bool GuiThreadUserInterface::askOkCancel(const std::string& text, const std::string& title) {
    bool answer = false;
    onGuiThread([&] { answer = inner_.askOkCancel(text, title); });
    return answer;
}

std::optional<std::string> GuiThreadUserInterface::chooseOpenFile(const FileRequest& request) {
    std::optional<std::string> path;
    onGuiThread([&] { path = inner_.chooseOpenFile(request); });
    return path;
}

std::optional<std::string> GuiThreadUserInterface::chooseSaveFile(const FileRequest& request) {
    std::optional<std::string> path;
    onGuiThread([&] { path = inner_.chooseSaveFile(request); });
    return path;
}

std::optional<std::string> GuiThreadUserInterface::chooseFolder(const std::string& title) {
    std::optional<std::string> path;
    onGuiThread([&] { path = inner_.chooseFolder(title); });
    return path;
}

bool GuiThreadUserInterface::editDialog(DialogForm& form) {
    bool answer = false;
    onGuiThread([&] { answer = inner_.editDialog(form); });
    return answer;
}

void GuiThreadUserInterface::setWaitCursor(bool on) {
    onGuiThread([&] { inner_.setWaitCursor(on); });
}

// Null when the inner interface has no progress sink, which is why each Sink method checks it
// before forwarding.
ProgressSink* GuiThreadUserInterface::Sink::inner() { return owner_.inner_.progressSink(); }

void GuiThreadUserInterface::Sink::begin(const std::string& caption) {
    owner_.onGuiThread([&] {
        if (ProgressSink* s = inner()) s->begin(caption);
    });
}

void GuiThreadUserInterface::Sink::setCaption(const std::string& caption) {
    owner_.onGuiThread([&] {
        if (ProgressSink* s = inner()) s->setCaption(caption);
    });
}

void GuiThreadUserInterface::Sink::setPosition(int position) {
    owner_.onGuiThread([&] {
        if (ProgressSink* s = inner()) s->setPosition(position);
    });
}

void GuiThreadUserInterface::Sink::end() {
    owner_.onGuiThread([&] {
        if (ProgressSink* s = inner()) s->end();
    });
}

// Blocks the caller until work has finished on a new thread, while the local loop keeps handling
// the caller's events.
void RunOffThread(const std::function<void()>& work) {
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
        // The quit is queued to the loop's thread. If work ends between the done check and exec,
        // the event waits in the queue and exec returns as soon as it starts processing.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // Input to the window is the caller's business (it disables what must not
    // run meanwhile); painting and timers go on.
    if (!done) loop.exec();
    // By the time the loop returns, the worker has set done and posted the quit, so the join only
    // waits for the end of its lambda.
    worker.join();
}

} // namespace velmora::gui
