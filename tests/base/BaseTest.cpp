/*
 * Unit checks for the base helpers: printf-style formatting, GBK and UTF-8 conversion, path
 * extension splitting, atomic file writes and the progress-bar protocol. Each test stands alone,
 * and the only files touched are in the gtest temporary directory.
 */
#include "base/FileUtil.h"
#include "base/Format.h"
#include "base/Gbk.h"
#include "base/ProgressBar.h"
#include "support/ProgressRecorder.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(Format, CFormats) {
    // C semantics hold: "500000.000" has 10 characters and is padded to 12 by two spaces, 12.345f
    // rounds to 12.35 and is padded to width 8, and 7 is padded to width 4.
    EXPECT_EQ(Format("%12.3lf|%8.2f|%4d", 500000.0, 12.345f, 7), "  500000.000|   12.35|   7");
    // The result of 601 characters must come back whole and not cut short.
    const std::string longText(600, 'x');
    EXPECT_EQ(Format("%s!", longText.c_str()), longText + "!");
}

TEST(Gbk, RoundTripAndKnownBytes) {
    const std::string utf8 = "左上角 σx ΔX ×";
    const std::string gbk = Utf8ToGbk(utf8);
    EXPECT_EQ(gbk.substr(0, 2), "\xD7\xF3");  // 左
    EXPECT_NE(gbk.find("\xA6\xD2"), std::string::npos);  // σ
    EXPECT_NE(gbk.find("\xA6\xA4"), std::string::npos);  // Δ
    EXPECT_NE(gbk.find("\xA1\xC1"), std::string::npos);  // ×
    // The reverse conversion must restore the original UTF-8 byte for byte.
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
    // A lone lead byte does not stop the conversion.
    EXPECT_EQ(GbkToUtf8("a\xD7"), "a\xEF\xBF\xBD");
}

TEST(FileUtil, ExtensionRules) {
    struct Case { const char* path; const char* ext; const char* stem; };
    const Case cases[] = {
        {"Scan.TIF", ".tif", "Scan"},  {"scan.jpeg", ".jpeg", "scan"}, {"scan", "", "scan"},
        {"a.tif", ".tif", "a"},        {"ab.TIF", ".tif", "ab"},       {"abc.tif", ".tif", "abc"},
        {"D:\\maps\\H50.tif", ".tif", "D:\\maps\\H50"}, {"D:\\a.tif", ".tif", "D:\\a"},
        {"/tmp/a.tif", ".tif", "/tmp/a"}, {"out/a.tif", ".tif", "out/a"}, {"..\\a.tif", ".tif", "..\\a"},
        {"/tmp/maps.v2/scan", "", "/tmp/maps.v2/scan"}, {"D:\\maps.v2\\scan", "", "D:\\maps.v2\\scan"},
        {".tif", "", ".tif"},          {"maps/.hidden", "", "maps/.hidden"}, {"..", "", ".."}, {"a.", ".", "a"},
    };
    // The table sets the rules. The extension is lowercased and keeps its dot. A dot inside a
    // folder name (maps.v2) or at the start of the last name (.tif, .hidden) gives no extension.
    // Both slash kinds end a folder. "a." gives "." with stem "a".
    for (const auto& c : cases) {
        EXPECT_EQ(PathExtension(c.path), c.ext) << c.path;
        EXPECT_EQ(PathWithoutExtension(c.path), c.stem) << c.path;
    }
}

TEST(FileUtil, FailedWriteKeepsOldFile) {
    const std::string target = testing::TempDir() + "/atomic.txt";
    // A known file is laid down first, so that a failed write can be shown to leave it as it was.
    ASSERT_TRUE(WriteBytesAtomically(target, "good"));
    // A writer callback that returns false must fail the whole write.
    EXPECT_FALSE(WriteFileAtomically(target, [](const std::string&) { return false; }));
    FILE* f = std::fopen(target.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[8] = {};
    // Asking for 8 bytes yields exactly 4, so the old content was neither replaced nor extended.
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(buf, "good");
    // A target in a folder that does not exist is reported as failure.
    EXPECT_FALSE(WriteBytesAtomically("/nonexistent-dir/x.txt", "data"));
}

TEST(ProgressBar, ProtocolEndsWithReady) {
    test::ProgressRecorder ui;
    {
        // The bar lives in its own block so that what its destructor does can be checked
        // afterwards.
        CProgressBar bar(&ui);
        bar.SetCaption("按格网纠正...");
        EXPECT_EQ(ui.statusText, "按格网纠正...");
        bar.SetPos(50);
        bar.SetPos(100);
    }
    // Ending the bar replaces the caption and ends progress exactly once, matching the single
    // begin.
    EXPECT_EQ(ui.statusText, "就绪");
    EXPECT_EQ(ui.progressBegun, 1);
    EXPECT_EQ(ui.progressEnded, 1);
    EXPECT_EQ(ui.positions, (std::vector<int>{50, 100}));
    // Without a sink every call does nothing.
    CProgressBar silent(static_cast<ProgressSink*>(nullptr));
    // A null sink must not crash.
    silent.SetPos(10);
}
