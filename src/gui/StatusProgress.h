#pragma once
// Pane 0 of the status bar: the prompt or "就绪" when idle, and during a long
// operation its caption with a smooth bar to the right of it.
#include "base/ProgressBar.h"

#include <QWidget>

class QProgressBar;

namespace velmora::gui {

class StatusProgress : public QWidget, public velmora::ProgressSink {
    Q_OBJECT
public:
    explicit StatusProgress(QWidget* parent = nullptr);

    // The idle text of the pane (a command prompt, "就绪"); kept under a running bar.
    void showText(const QString& text);
    QString text() const { return text_; }
    bool barVisible() const;
    int barValue() const;
    QRect barGeometry() const;

    // ProgressSink; safe to call from a worker thread (forwarded to this one).
    void begin(const std::string& caption) override;
    void setCaption(const std::string& caption) override;
    void setPosition(int position) override;
    void end() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutBar();
    template <typename F> void onOwnThread(F&& f);

    QProgressBar* bar_;
    QString text_;
    bool running_ = false;
};

} // namespace velmora::gui
