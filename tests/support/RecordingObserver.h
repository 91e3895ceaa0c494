/*
 * Subscribes itself to an AppEvents channel for as long as it lives and turns each notification
 * into a counter bump or an appended argument. A test can then check how many repaints, resets and
 * state changes came, and in what order rows, scroll targets and magnifier positions arrived.
 */
#pragma once
// Counts what the core announced on its channel, for tests.
#include "app/AppEvents.h"

#include <utility>
#include <vector>

namespace velmora::test {

struct RecordingObserver : AppObserver {
    explicit RecordingObserver(AppEvents& events) : events_(events) { events_.Subscribe(this); }
    ~RecordingObserver() override { events_.Unsubscribe(this); }
    // Copying is deleted because a copy would share the channel reference and unsubscribe itself
    // on destruction without ever having subscribed.
    RecordingObserver(const RecordingObserver&) = delete;
    RecordingObserver& operator=(const RecordingObserver&) = delete;

    int repaints = 0, tableResets = 0, panelShows = 0, commandStates = 0, pointChanges = 0;
    std::vector<int> rows;  // rowChanged
    std::vector<std::pair<int, int>> scrolls, magnifierFeeds;

    void repaint(const ImageRegion&) override { ++repaints; }
    void tableReset() override { ++tableResets; }
    void panelValuesChanged() override { ++panelShows; }
    void commandStatesChanged() override { ++commandStates; }
    void pointsChanged() override { ++pointChanges; }
    void rowChanged(int row) override { rows.push_back(row); }
    void scrollTo(int x, int y) override { scrolls.emplace_back(x, y); }
    void magnifierFed(int x, int y) override { magnifierFeeds.emplace_back(x, y); }

private:
    AppEvents& events_;
};

} // namespace velmora::test
