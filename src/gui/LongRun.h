#pragma once
// Long work off the window's thread. The window's UserInterface is wrapped so
// that a worker's messages, dialogs and progress are shown by the window's
// thread (the worker waits for the answer), and the progress sink carries the
// person's request to stop.
#include "base/ProgressBar.h"
#include "app/UserInterface.h"

#include <QObject>

#include <atomic>
#include <functional>

namespace velmora::gui {

class GuiThreadUserInterface : public UserInterface {
public:
    explicit GuiThreadUserInterface(UserInterface& inner) : inner_(inner), sink_(*this) {}

    UserInterface& inner() { return inner_; }
    // The stop request of the running operation; cleared when one starts.
    void requestCancel() { cancel_ = true; }
    void clearCancel() { cancel_ = false; }
    bool cancelRequested() const { return cancel_; }

    void message(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    bool askOkCancel(const std::string& text, const std::string& title) override;
    std::optional<std::string> chooseOpenFile(const FileRequest& request) override;
    std::optional<std::string> chooseSaveFile(const FileRequest& request) override;
    std::optional<std::string> chooseFolder(const std::string& title) override;
    bool editDialog(DialogForm& form) override;
    ProgressSink* progressSink() override { return &sink_; }
    void setWaitCursor(bool on) override;

private:
    // Runs f on the window's thread and waits for it.
    void onGuiThread(const std::function<void()>& f);

    class Sink : public ProgressSink {
    public:
        explicit Sink(GuiThreadUserInterface& owner) : owner_(owner) {}
        void begin(const std::string& caption) override;
        void setCaption(const std::string& caption) override;
        void setPosition(int position) override;
        void end() override;
        bool cancelRequested() const override { return owner_.cancel_; }

    private:
        ProgressSink* inner();
        GuiThreadUserInterface& owner_;
    };

    UserInterface& inner_;
    Sink sink_;
    std::atomic<bool> cancel_{false};
};

// Runs `work` on a worker thread while the window's event loop keeps
// running (painting, progress, the stop request); returns when it is done.
void RunOffThread(const std::function<void()>& work);

} // namespace velmora::gui
