#pragma once
// The one channel from the application core to its views. Views subscribe an
// AppObserver; the core announces what changed and the view decides how to
// show it (a Qt model emits dataChanged for one row, a widget repaints a
// region). Events may come from a worker thread while long work runs: an
// observer that touches widgets must hand them to its own thread.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// A region of the displayed image in its pixels; an empty one means all of it.
struct ImageRegion {
    int x = 0, y = 0, width = 0, height = 0;
    bool IsWhole() const { return width <= 0 || height <= 0; }
};

class AppObserver {
public:
    virtual ~AppObserver() = default;
    // The control-point set changed in a way that may touch every point.
    virtual void pointsChanged() {}
    // One row of the control-point table shows new values.
    virtual void rowChanged(int /*row*/) {}
    // The table's rows and columns were laid out anew.
    virtual void tableReset() {}
    // The table's selection or focus cell moved; the row should be in sight.
    virtual void selectionChanged(int /*row*/) {}
    // The table's check boxes (corner editing, adding points, plane/geographic).
    virtual void tableStateChanged() {}
    // The image view should repaint the region.
    virtual void repaint(const ImageRegion& /*region*/) {}
    // The image view should centre its visible area on scan pixel (x, y).
    virtual void scrollTo(int /*x*/, int /*y*/) {}
    // The magnifier was fed from scan pixel (x, y).
    virtual void magnifierFed(int /*x*/, int /*y*/) {}
    // Enabled/checked states of commands may have changed.
    virtual void commandStatesChanged() {}
    // The map-parameter panel's values changed in the core: the form shows them.
    virtual void panelValuesChanged() {}
    // The rectified image was written to `path`: the window says so.
    virtual void rectifiedSaved(const std::string& /*path*/) {}
    // A one-line note for the window's status line.
    virtual void statusText(const std::string& /*text*/) {}
};

class AppEvents {
public:
    void Subscribe(AppObserver* observer) {
        std::lock_guard lock(mutex_);
        if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
            observers_.push_back(observer);
    }
    void Unsubscribe(AppObserver* observer) {
        std::lock_guard lock(mutex_);
        observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
    }

    // Expires with the channel: a subscriber that may outlive it checks this
    // before unsubscribing.
    std::weak_ptr<const int> Lifetime() const { return lifetime_; }

    void PointsChanged() { Each([](AppObserver& o) { o.pointsChanged(); }); }
    void RowChanged(int row) { Each([row](AppObserver& o) { o.rowChanged(row); }); }
    void TableReset() { Each([](AppObserver& o) { o.tableReset(); }); }
    void SelectionChanged(int row) { Each([row](AppObserver& o) { o.selectionChanged(row); }); }
    void TableStateChanged() { Each([](AppObserver& o) { o.tableStateChanged(); }); }
    void Repaint(const ImageRegion& region = {}) { Each([&region](AppObserver& o) { o.repaint(region); }); }
    void ScrollTo(int x, int y) { Each([x, y](AppObserver& o) { o.scrollTo(x, y); }); }
    void MagnifierFed(int x, int y) { Each([x, y](AppObserver& o) { o.magnifierFed(x, y); }); }
    void CommandStatesChanged() { Each([](AppObserver& o) { o.commandStatesChanged(); }); }
    void PanelValuesChanged() { Each([](AppObserver& o) { o.panelValuesChanged(); }); }
    void RectifiedSaved(const std::string& path) { Each([&path](AppObserver& o) { o.rectifiedSaved(path); }); }
    void StatusText(const std::string& text) { Each([&text](AppObserver& o) { o.statusText(text); }); }

private:
    template <class F>
    void Each(F&& f) {
        std::vector<AppObserver*> copy;
        {
            std::lock_guard lock(mutex_);
            copy = observers_;
        }
        for (AppObserver* o : copy) f(*o);
    }
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
    std::mutex mutex_;
    std::vector<AppObserver*> observers_;
};

} // namespace velmora
