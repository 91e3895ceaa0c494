// The build keeps the layers: no source file includes a header of a layer
// above its own (the arrows of the house plan only run down).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// What each folder of src/ may include besides itself.
const std::map<std::string, std::set<std::string>>& Allowed() {
    // A folder with no entry here has no rule at all, so UpwardIncludes reports every include it
    // makes of another folder. An empty set, as for base, allows only its own folder.
    static const std::map<std::string, std::set<std::string>> allowed = {
        {"base", {}},
        {"imagekit", {"base"}},
        {"mapsheet", {"base"}},
        {"points", {"base", "mapsheet"}},
        {"fitting", {"base"}},
        {"synth", {"base", "imagekit", "mapsheet"}},
        {"extract", {"base", "imagekit", "mapsheet", "points", "fitting"}},
        {"rectify", {"base", "imagekit", "mapsheet", "points", "fitting"}},
        {"imageprep", {"base", "imagekit"}},
        {"workflow", {"base", "imagekit", "mapsheet", "points", "fitting", "extract", "rectify"}},
        {"app", {"base", "imagekit", "mapsheet", "points", "fitting", "extract", "rectify", "imageprep", "workflow"}},
        {"gui", {"base", "imagekit", "mapsheet", "points", "fitting", "extract", "rectify", "imageprep", "workflow",
                 "app"}},
        {"cli", {"base", "imagekit", "mapsheet", "points", "fitting", "extract", "rectify", "imageprep", "workflow",
                 "app", "synth"}},
    };
    return allowed;
}

// "file: includes module/header.h" for every include that runs up. The tests
// mirror src/, so tests/<module> is held to its module's rule; their shared
// support sits below everything.
std::vector<std::string> UpwardIncludes(const fs::path& src, const std::set<std::string>& everywhere = {}) {
    // This matches only quoted includes whose path begins with a lowercase folder name and a
    // slash, and capture 1 is that folder. Angle-bracket includes like <vector> and quoted ones
    // without a folder, like "CliRun.h", never match.
    static const std::regex include(R"(^\s*#\s*include\s*"([a-z]+)/)");
    std::vector<std::string> found;
    // The walk covers every file below the root, at any depth.
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        // The module is the first part of the path relative to the root. A file lying directly in
        // the root therefore takes its own file name as module, which has no rule.
        const std::string module = fs::relative(entry.path(), src).begin()->string();
        const auto rule = Allowed().find(module);
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, include)) continue;
            const std::string target = m[1];
            // An include of the file's own folder, or of any folder in `everywhere`, is never
            // reported.
            if (target == module || everywhere.count(target)) continue;
            if (rule == Allowed().end() || !rule->second.count(target))
                found.push_back(fs::relative(entry.path(), src).string() + ": " + line);
        }
    }
    return found;
}

TEST(Layers, NoSourceIncludesALayerAboveItsOwn) {
    // VELMORA_SOURCE_DIR must be defined when this is compiled. It names the tree whose src/ is
    // scanned.
    const fs::path src = fs::path(VELMORA_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src));
    std::string report;
    for (const std::string& f : UpwardIncludes(src)) report += f + "\n";
    // On failure, every offending line is printed, one per line.
    EXPECT_TRUE(report.empty()) << report;
}

TEST(Layers, NoTestIncludesALayerAboveItsFolder) {
    const fs::path tests = fs::path(VELMORA_SOURCE_DIR) / "tests";
    ASSERT_TRUE(fs::is_directory(tests));
    std::string report;
    // Any test may include support, whatever its folder.
    for (const std::string& f : UpwardIncludes(tests, {"support"}))
        if (f.rfind("support/", 0) != 0) report += f + "\n";
    EXPECT_TRUE(report.empty()) << report;
}

// This checks the checker itself on a tree written to the temporary directory.
TEST(Layers, AnUpwardIncludeIsFound) {
    const fs::path root = fs::path(testing::TempDir()) / "layers";
    fs::create_directories(root / "fitting");
    fs::create_directories(root / "app");
    // fitting may include only base. Its fitting include is skipped as its own folder, so the app
    // include is the one finding.
    std::ofstream(root / "fitting" / "Fit.cpp") << "#include \"fitting/Fit.h\"\n#include \"app/VelmoraApp.h\"\n";
    // app is allowed workflow, and <vector> never matches the pattern, so Doc.cpp adds nothing.
    std::ofstream(root / "app" / "Doc.cpp") << "#include \"workflow/Assessment.h\"\n#include <vector>\n";
    const auto found = UpwardIncludes(root);
    // Exactly one finding, so both the allowed and the skipped cases were honoured.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("fitting/Fit.cpp"), std::string::npos);
}

} // namespace
} // namespace velmora
