#pragma once
// The recent-file list of four entries, most recent first. Where it is kept
// between runs is the window layer's business (QSettings); this is the rule.
#include <string>
#include <vector>

namespace velmora {

class RecentFiles {
public:
    static constexpr int kSize = 4;
    void Add(const std::string& path);
    void Remove(const std::string& path);
    const std::vector<std::string>& Entries() const { return entries_; }
    void SetEntries(std::vector<std::string> entries);

private:
    std::vector<std::string> entries_;
};

} // namespace velmora
