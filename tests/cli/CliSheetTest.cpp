/*
 * End-to-end checks of the sheet and gk commands, run through popen with the locale variables
 * cleared unless a test passes its own. Cli keeps only standard output and the exit status. JSON
 * output is parsed with nlohmann::json and compared field by field, and text output is checked by
 * exact match or substring.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace {

// A code of -1 means the process did not exit normally.
struct CliRun {
    int code;
    std::string out;
};

// Standard output of `args`; `quietErrors` sends standard error away, `env` goes before the tool.
CliRun Cli(const std::string& args, bool quietErrors = true, const std::string& env = "LC_ALL= LC_MESSAGES= LANG=C ") {
    // `env` is a set of shell variable assignments that apply to this one command only.
    const std::string cmd = env + std::string(VELMORA_CLI) + " " + args + (quietErrors ? " 2>/dev/null" : "");
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    // The pclose status is decoded the same way as a std::system status.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(CliSheet, JsonForNewAndOldNumbers) {
    const CliRun fresh = Cli("sheet H50D012012 --json");
    // The old number must name the same sheet as the new one, but with datum 0, so the two sets of
    // corners differ only by ellipsoid.
    const CliRun old = Cli("sheet H-50-144 --json");
    ASSERT_EQ(fresh.code, 0);
    ASSERT_EQ(old.code, 0);
    const auto a = nlohmann::json::parse(fresh.out), b = nlohmann::json::parse(old.out);
    std::vector<std::string> keys;
    for (auto it = a.begin(); it != a.end(); ++it) keys.push_back(it.key());
    // Sorting makes the check independent of key order, and the record must have exactly these
    // eight keys.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"centralMeridian", "corners", "datum", "gridSpacing", "messages",
                                              "newNumber", "scaleCode", "scaleDenominator"}));
    EXPECT_EQ(a["newNumber"], "H50D012012");
    EXPECT_EQ(a["scaleCode"], 3);
    EXPECT_EQ(a["scaleDenominator"], 100000);
    EXPECT_EQ(a["datum"], 1);
    EXPECT_EQ(a["centralMeridian"], 117.0);
    EXPECT_EQ(a["gridSpacing"], 10000);
    EXPECT_TRUE(a["messages"].empty());
    EXPECT_EQ(b["newNumber"], "H50D012012");
    EXPECT_EQ(b["datum"], 0);
    ASSERT_EQ(a["corners"].size(), 4u);
    // The four corners, top-left first and then clockwise, must agree exactly in both records.
    const double lon[] = {119.3, 120.0, 120.0, 119.3}, lat[] = {28.2, 28.2, 28.0, 28.0};
    for (int i = 0; i < 4; ++i) {
        const auto& ca = a["corners"][i];
        const auto& cb = b["corners"][i];
        // Each corner has four fields: longitude, latitude, X and Y.
        EXPECT_EQ(ca.size(), 4u);
        EXPECT_EQ(ca["longitude"], lon[i]);
        EXPECT_EQ(ca["latitude"], lat[i]);
        EXPECT_EQ(cb["longitude"], lon[i]);
        EXPECT_EQ(cb["latitude"], lat[i]);
        // Same sheet, different ellipsoid: tens of metres apart, no more.
        const double dx = ca["X"].get<double>() - cb["X"].get<double>();
        const double dy = ca["Y"].get<double>() - cb["Y"].get<double>();
        EXPECT_GT(std::hypot(dx, dy), 1.0);
        EXPECT_LT(std::hypot(dx, dy), 100.0);
    }
    // The first corner's plane coordinates are pinned to the millimetre.
    EXPECT_NEAR(a["corners"][0]["X"].get<double>(), 745186.9938, 1e-3);
    EXPECT_NEAR(a["corners"][0]["Y"].get<double>(), 3137923.6709, 1e-3);
}

TEST(CliSheet, ScaleHintFrameAndFailure) {
    // The --scale hint resolves the ambiguous old number H-50-4 at 1:250000.
    const CliRun hinted = Cli("sheet H-50-4 --scale 250000 --frame graticule --json");
    ASSERT_EQ(hinted.code, 0);
    EXPECT_EQ(nlohmann::json::parse(hinted.out)["newNumber"], "H50C001004");

    // A rejected number prints no record (the panel's defaults would read as
    // one), only its reason on stderr, in English or in the panel's words.
    for (const char* json : {" --json", ""}) {
        // With or without --json, a rejected number exits with code 2 and prints nothing on
        // standard output.
        const CliRun failed = Cli(std::string("sheet H-50-144 --scale 500000") + json);
        EXPECT_EQ(failed.code, 2);
        EXPECT_EQ(failed.out, "");
    }
    // `2>&1 >/dev/null` sends standard error into the pipe and drops standard output. The trailing
    // `; true` makes the pipe's status meaningless, so only the text is checked.
    const CliRun english = Cli("sheet H-50-144 --scale 500000 2>&1 >/dev/null; true", false);
    EXPECT_EQ(english.out, "velmora-cli sheet: 'H-50-144' is not a sheet number: new sheet number: its row or "
                           "column lies outside the sheets of its scale\n");
    const CliRun panel = Cli("sheet H-50-144 --scale 500000 --panel-messages 2>&1 >/dev/null; true", false);
    EXPECT_EQ(panel.out, "velmora-cli sheet: 'H-50-144' is not a sheet number: 输入的新图号不对\n");
    const std::string chinese = "LC_ALL= LC_MESSAGES= LANG=zh_CN.UTF-8 ";
    // A Chinese locale alone selects the same wording as --panel-messages.
    EXPECT_EQ(Cli("sheet H-50-144 --scale 500000 2>&1 >/dev/null; true", false, chinese).out, panel.out);

    // An old number with a quarter suffix, without --json, prints one "key value" line per field.
    const CliRun text = Cli("sheet H-50-144-丁");
    EXPECT_EQ(text.code, 0);
    EXPECT_NE(text.out.find("newNumber H50E024024\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("scaleDenominator 50000\n"), std::string::npos) << text.out;
}

TEST(CliSheet, UsageErrors) {
    // Each of these is a usage mistake and exits with code 1.
    for (const char* args : {"sheet", "sheet A B", "sheet H50 --scale x", "sheet H50 --frame polar", "sheet H50 --bogus",
                             "gk", "gk forward --cm 117 32", "gk forward --datum 3 --cm 117 32 114",
                             "gk inverse 1 2"})
        EXPECT_EQ(Cli(args).code, 1) << args;
}

TEST(CliGk, ForwardAndInverse) {
    const CliRun f = Cli("gk forward --datum 0 --cm 117 32 114");
    EXPECT_EQ(f.code, 0);
    // Output is northing then easting with four decimals. Datum 1 moves the same point by about 61
    // m in northing.
    EXPECT_EQ(f.out, "3545851.1836 216458.5960\n");
    const CliRun g = Cli("gk forward --datum 1 --cm 117 32 114");
    EXPECT_EQ(g.out, "3545789.8774 216463.2252\n");
    // The inverse of the datum-0 result must give back 32°, 114° within 1e-8, printed with exactly
    // ten decimals.
    const CliRun i = Cli("gk inverse --datum 0 --cm 117 3545851.1836 216458.5960");
    EXPECT_EQ(i.code, 0);
    double lat = 0, lon = 0;
    ASSERT_EQ(std::sscanf(i.out.c_str(), "%lf %lf", &lat, &lon), 2);
    EXPECT_NEAR(lat, 32.0, 1e-8);
    EXPECT_NEAR(lon, 114.0, 1e-8);
    EXPECT_TRUE(std::regex_match(i.out, std::regex(R"(\d+\.\d{10} \d+\.\d{10}\n)"))) << i.out;
}

} // namespace
