#pragma once
// Long work in three steps. Preparing (the checks, the questions, the inputs
// copied from the document) and applying (the result written into the
// document, the messages shown) run on the window's thread; the run between
// them touches nothing the window reads, so it may go to a worker while the
// table and the view keep showing the document as it stands.
#include <functional>
#include <optional>

namespace velmora {

struct LongJob {
    std::function<void()> run;
    std::function<void()> apply;
};

// Runs a prepared job in place, all three steps on the caller's thread.
inline void RunInPlace(std::optional<LongJob> job) {
    if (!job) return;
    if (job->run) job->run();
    if (job->apply) job->apply();
}

} // namespace velmora
