// A POINTS.json of free points alone converts to the text format and back.
#include "cli/CliRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

using velmora::clitest::CliStatus;

// Converts a JSON file of free points alone to the text format and checks the text. It then
// converts the text back to JSON and to text again, expecting identical text and no grid key in
// the JSON. A corners list holding one point must fail with code 2.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FreePointsJson, RoundTripsThroughTheTextFormat) {
    const std::string dir = testing::TempDir();
    const std::string json = dir + "/free.json", txt = dir + "/free.txt", back = dir + "/free_back.json",
                      txt2 = dir + "/free_back.txt";
    std::ofstream(json) << R"({"free":[{"ground":[500123.5,3400999.25],"image":[100.5,200.25]},)"
                           R"({"ground":[501000,3401000],"image":[300,400]}]})";
    ASSERT_EQ(CliStatus("points convert \"" + json + "\" \"" + txt + "\""), 0);
    // The text format: marker 0 (no lattice), then the free-point section.
    const std::string text = ReadAll(txt);
    // rfind at position 0 checks that the text starts with the marker line.
    EXPECT_EQ(text.rfind("0\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("   0  100.50  200.25   500123.5000  3400999.2500\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   1  300.00  400.00   501000.0000  3401000.0000\r\n"), std::string::npos) << text;
    ASSERT_EQ(CliStatus("points convert \"" + txt + "\" \"" + back + "\""), 0);
    ASSERT_EQ(CliStatus("points convert \"" + back + "\" \"" + txt2 + "\""), 0);
    // A full round trip must reproduce the text byte for byte.
    EXPECT_EQ(ReadAll(txt2), text);
    EXPECT_EQ(ReadAll(back).find("\"grid\""), std::string::npos);
    // Corners, when given, are still four.
    std::ofstream(dir + "/three.json") << R"({"corners":[{"ground":[1,2],"image":[1,2]}],"free":[]})";
    EXPECT_EQ(CliStatus("points convert \"" + dir + "/three.json\" \"" + dir + "/three.txt\""), 2);
}

} // namespace
