// velmora-cli batch on a small list: a broken sheet fails alone, a second run
// redoes only what is not complete, and two threads write the same bytes as one.
#include "CliRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::clitest {
namespace {

namespace fs = std::filesystem;

// The table line of `sheetOutput`'s row: the rows are told apart by their note or order.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(Batch, BrokenSheetFailsAloneAndRunsResumeAndThreadsAgree) {
    const fs::path dir = fs::path(testing::TempDir()) / "batch";
    fs::create_directories(dir);
    const std::string d = dir.string() + "/";
    ASSERT_EQ(Cli("synth --sheet J50F020020 --dpi 150 --no-content --seed 5 -o '" + d + "scan.tif' --truth '" + d +
                  "truth.json'")
                  .code,
              0);
    {
        const std::string scan = Slurp(d + "scan.tif");
        std::ofstream(d + "broken.tif", std::ios::binary) << scan.substr(0, scan.size() / 3);
    }
    // Relative paths are relative to the list; a header names the columns.
    std::ofstream(d + "list.csv") << "scan,sheet,dpi,method,output\n"
                                     "scan.tif,J50F020020,150,,out/one.tif\n"
                                     "broken.tif,J50F020020,150,,bad.tif\n"
                                     "scan.tif,J50F020020,150,affine,two.tif\n";
    const std::string batch = "batch '" + d + "list.csv' --quiet";

    const CliResult first = Cli(batch + " -j 2");
    EXPECT_EQ(first.code, 2) << first.out << first.err;
    auto rows = Lines(first.out);
    ASSERT_EQ(rows.size(), 4u) << first.out;
    EXPECT_NE(rows[0].find("status"), std::string::npos);
    EXPECT_NE(rows[1].find(" done "), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find(" failed "), std::string::npos) << rows[2];
    EXPECT_NE(rows[2].find("cannot open the scan"), std::string::npos) << rows[2];
    EXPECT_NE(rows[3].find(" done "), std::string::npos) << rows[3];
    // The missing folder of the first output was made.
    for (const char* f : {"out/one.tif", "out/one.tfw", "two.tif", "two.tfw"}) EXPECT_TRUE(fs::exists(d + f)) << f;
    EXPECT_FALSE(fs::exists(d + "bad.tif"));
    const std::string twoByTwoThreads = Slurp(d + "two.tif"), worldByTwoThreads = Slurp(d + "two.tfw");

    // As if stopped after two.tif was written but before it was vouched for.
    fs::remove(d + "two.tif.done");
    const auto oneTime = fs::last_write_time(d + "out/one.tif");
    const CliResult second = Cli(batch + " -j 1");
    EXPECT_EQ(second.code, 2);
    rows = Lines(second.out);
    ASSERT_EQ(rows.size(), 4u) << second.out;
    EXPECT_NE(rows[1].find("kept"), std::string::npos) << rows[1];
    EXPECT_EQ(rows[3].find("kept"), std::string::npos) << rows[3];
    EXPECT_NE(rows[3].find(" done "), std::string::npos) << rows[3];
    EXPECT_EQ(fs::last_write_time(d + "out/one.tif"), oneTime);
    EXPECT_TRUE(Slurp(d + "two.tif") == twoByTwoThreads) << "one thread and two threads differ";
    EXPECT_EQ(Slurp(d + "two.tfw"), worldByTwoThreads);

    // The marker: a plain JSON object, what the outputs were made from, a real time.
    const auto marker = nlohmann::json::parse(Slurp(d + "out/one.tif.done"));
    ASSERT_TRUE(marker["madeFrom"].is_object()) << marker.dump();
    EXPECT_GT(marker["madeFrom"]["scanTime"].get<long long>(), 0);
    EXPECT_EQ(marker["status"], "done");
    // Both runs' rows in the summary, appended as they finished.
    const auto csv = Lines(Slurp(d + "list-summary.csv"));
    ASSERT_EQ(csv.size(), 7u) << Slurp(d + "list-summary.csv");
    EXPECT_EQ(csv[0], "started,line,sheet,scan,output,status,rms_mm,seconds,note");
    const auto jsonLines = Lines(Slurp(d + "list-summary.jsonl"));
    ASSERT_EQ(jsonLines.size(), 6u);
    int kept = 0;
    for (const std::string& l : jsonLines) kept += nlohmann::json::parse(l)["kept"].get<bool>();
    EXPECT_EQ(kept, 1);

    // A layout for every sheet is part of what the outputs are made from: the sheet is made again.
    const auto plainSize = fs::file_size(d + "out/one.tif");
    const CliResult deflated = Cli(batch + " --share 1/3 --compress deflate --summary '" + d + "deflated'");
    EXPECT_EQ(deflated.code, 0) << deflated.out << deflated.err;
    EXPECT_EQ(deflated.out.find("kept"), std::string::npos) << deflated.out;
    EXPECT_LT(fs::file_size(d + "out/one.tif"), plainSize);
}

TEST(Batch, ListMistakes) {
    const std::string d = testing::TempDir();
    std::ofstream(d + "columns.csv") << "scan,sheet,dpi,colour\n";
    std::ofstream(d + "misspelt.csv") << "file,sheet\na.tif,J50F020020\n";
    std::ofstream(d + "rows.csv") << "a.tif,J50G040040,0\n"
                                     "a.tif,J50F020020,150,,,,facets\n"
                                     "a.tif,J50F020020,150,,,,,,a.gif\n";
    // A header naming other columns is a usage error naming the right ones.
    for (const char* list : {"columns.csv", "misspelt.csv"}) {
        const CliResult columns = Cli("batch " + d + list);
        EXPECT_EQ(columns.code, 1);
        EXPECT_NE(columns.err.find("'; the columns are scan,sheet,dpi,scale,spacing,datum,method,resampling,output"),
                  std::string::npos)
            << columns.err;
    }
    EXPECT_NE(Cli("batch " + d + "misspelt.csv").err.find("unknown column 'file'"), std::string::npos);
    const CliResult rows = Cli("batch " + d + "rows.csv");
    EXPECT_EQ(rows.code, 2);
    for (const char* needle : {"line 1: dpi '0'", "line 2: method 'facets'", "line 3: output must end"})
        EXPECT_NE(rows.out.find(needle), std::string::npos) << needle << "\n" << rows.out;
    EXPECT_EQ(Cli("batch " + d + "rows.csv --share 3/2").code, 1);
    EXPECT_EQ(Cli("batch " + d + "missing.csv").code, 2);
}

} // namespace
} // namespace velmora::clitest
