/*
 * Keeps a most-recent-first list of at most kSize distinct paths, where adding a known path moves
 * it to the front.
 */
#include "app/RecentFiles.h"

#include <algorithm>

namespace velmora {

void RecentFiles::Add(const std::string& path) {
    Remove(path);
    entries_.insert(entries_.begin(), path);
    if (entries_.size() > kSize) entries_.resize(kSize);
}

void RecentFiles::Remove(const std::string& path) {
    entries_.erase(std::remove(entries_.begin(), entries_.end(), path), entries_.end());
}

void RecentFiles::SetEntries(std::vector<std::string> entries) {
    entries_.clear();
    // Adding from the back keeps the given order, lets the first of any repeats win, and keeps
    // only the first kSize of the list.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) Add(*it);
}

} // namespace velmora
