/*
 * Checks the text point file. SavePoints and FormatPointFile write either a lattice section
 * (marker 1, counts, fixed-width lines) or a free-point section (marker 0), with CR LF endings.
 * ReadPoints and LoadPoints read it back into a ControlPointSet, reporting what was found, how
 * many points were read and whether the count was met. Malformed, truncated and oversized input
 * must load only up to the first bad line and never harm the set otherwise. The last tests run the
 * command-line tool's points convert between text and JSON and check its exit codes.
 */
#include "points/ControlPointFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace velmora {
namespace {

// GBK bytes of the labels, spelled out so the encoding is checked too.
const std::string kCounts = "\xc1\xd0\xca\xfd=";           // 列数=
const std::string kRows = ",\xd0\xd0\xca\xfd=";           // ,行数=
const std::string kValid = ",\xd3\xd0\xd0\xa7\xb5\xe3\xca\xfd=";  // ,有效点数=
const std::string kFree = "\xd7\xd4\xd3\xc9\xbf\xd8\xd6\xc6\xb5\xe3\xca\xfd=";  // 自由控制点数=

// Each file gets a points_ prefix in the test framework's temporary directory.
std::string TempPath(const std::string& name) { return testing::TempDir() + "/points_" + name; }

// Binary mode keeps the CR bytes so line endings can be checked.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

PointFileResult ReadText(const std::string& text, ControlPointSet& set) {
    std::istringstream in(text);
    return ReadPoints(in, set);
}

// Splits on CR LF and fails the test if any text follows the last CR LF, so every line must end
// with one.
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    for (size_t end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2)
        lines.push_back(text.substr(pos, end - pos));
    EXPECT_EQ(pos, text.size()) << "text after the last CR LF";
    return lines;
}

// A 7 x 7 lattice whose inner 5 x 5 points are written: (r, c) for r, c in 1..5
// at image (412.3 + 100c, 380.25 + 100r), ground (500000 + 1000c, 3405000 - 1000r).
ControlPointSet SevenBySeven() {
    // Lattice index k = r × 7 + c, so point (1, 1) is index 8 and point (5, 5) is index 40.
    ControlPointSet set;
    set.ResetLattice(7, 7);
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 5; ++c) {
            const int k = r * 7 + c;
            set.gridGround[k] = {500000.0 + 1000 * c, 3405000.0 - 1000 * r, k, 0};
            set.gridImage[k] = {412.3f + 100 * c, 380.25f + 100 * r};
        }
    set.gridGround[5 * 7 + 5].Y = -1;                   // ground Y is not tested when writing
    set.gridGround[0] = {500000.0, 3405000.0, 0, 0};     // no image position: not written
    set.gridGround[48] = {-1.0, 3399000.0, 48, 0};       // ground X unset: not written
    set.gridImage[48] = {1000.f, 1000.f};
    set.RecountValid();
    return set;
}

TEST(PointFile, SevenBySevenLatticeIsWrittenInTheFixedFormat) {
    const std::string path = TempPath("7x7.txt");
    ASSERT_TRUE(SavePoints(path, SevenBySeven()));
    const std::string bytes = ReadAll(path);
    // The first LF must sit right after the first CR.
    EXPECT_EQ(bytes.find("\n"), bytes.find("\r\n") + 1) << "every line ends with CR LF";
    const auto lines = SplitCrLf(bytes);
    // 28 lines: marker, counts, column header and 25 points.
    ASSERT_EQ(lines.size(), 28u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], kCounts + "  7" + kRows + "  7" + kValid + "  25");
    EXPECT_EQ(lines[2], "  ID Col Row IX      IY          GX          GY");
    // IDs are written from 0 in write order, not as the lattice index 8. Field widths 4, 4, 4, 8,
    // 8, 14, 14 add up to 56.
    EXPECT_EQ(lines[3], "   0   1   1  512.30  480.25   501000.0000  3404000.0000");
    EXPECT_EQ(lines[3].size(), 56u);
    EXPECT_EQ(lines[4], "   1   2   1  612.30  480.25   502000.0000  3404000.0000");
    // Point (5, 5) is written with its ground Y of −1.
    EXPECT_EQ(lines[27], "  24   5   5  912.30  880.25   505000.0000       -1.0000");
    for (const auto& l : lines) EXPECT_EQ(l.find('\n'), std::string::npos);
}

TEST(PointFile, FreeOnlyFileRoundTripsAndAppends) {
    ControlPointSet set;
    set.freeGround = {{500123.5, 3400999.25, -1, 0}, {-1.0, -1.0, -1, 0}};
    set.freeImage = {{100.5f, 200.25f}, {300.f, 400.f}};
    const std::string path = TempPath("free.txt");
    ASSERT_TRUE(SavePoints(path, set));
    // Unset ground is written as −1 like any other value.
    EXPECT_EQ(ReadAll(path), "0\r\n" + kFree + "   2\r\n"
                             "  ID  IX      IY          GX          GY\r\n"
                             "   0  100.50  200.25   500123.5000  3400999.2500\r\n"
                             "   1  300.00  400.00       -1.0000       -1.0000\r\n");

    // Loading drops the lattice and appends behind the free points already there;
    // loading the same file twice holds every point twice.
    ControlPointSet target = SevenBySeven();
    target.freeGround = {{1.0, 2.0, -1, 0}};
    target.freeImage = {{3.f, 4.f}};
    PointFileResult r;
    ASSERT_TRUE(LoadPoints(path, target, &r));
    EXPECT_EQ(r.content, PointFileContent::FreePoints);
    EXPECT_EQ(r.pointsRead, 2);
    EXPECT_TRUE(r.complete);
    EXPECT_FALSE(target.HasLattice());
    EXPECT_EQ(target.gridValidCount, 0);
    // A second load appends again: 1 + 2 + 2 = 5 free points, the file's copies at 1–2 and 3–4.
    ASSERT_TRUE(LoadPoints(path, target));
    ASSERT_EQ(target.FreeCount(), 5);
    ASSERT_EQ(target.freeImage.size(), 5u);
    EXPECT_EQ(target.freeGround[0].X, 1.0);
    for (int k : {1, 3}) {
        EXPECT_DOUBLE_EQ(target.freeGround[k].X, 500123.5);
        EXPECT_DOUBLE_EQ(target.freeGround[k].Y, 3400999.25);
        EXPECT_EQ(target.freeGround[k].Id, -1);
        EXPECT_EQ(target.freeImage[k].x, 100.5f);
        EXPECT_EQ(target.freeImage[k].y, 200.25f);
        EXPECT_EQ(target.freeGround[k + 1].X, -1.0);
        EXPECT_EQ(target.freeImage[k + 1].x, 300.f);
    }
}

TEST(PointFile, LatticeFileLoadsOnlyTheLatticeWithLfOrCrLf) {
    ControlPointSet source = SevenBySeven();
    source.freeGround = {{7.0, 8.0, -1, 0}};
    source.freeImage = {{9.f, 10.f}};
    const std::string crlf = FormatPointFile(source);
    std::string lf;
    // Removing every CR gives the same file with LF endings.
    for (char ch : crlf)
        if (ch != '\r') lf += ch;

    for (const std::string& text : {crlf, lf}) {
        ControlPointSet set;
        set.freeGround = {{1.0, 2.0, -1, 0}};
        set.freeImage = {{3.f, 4.f}};
        const PointFileResult r = ReadText(text, set);
        EXPECT_EQ(r.content, PointFileContent::Lattice);
        EXPECT_EQ(r.pointsRead, 25);
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(set.gridColumns, 7);
        EXPECT_EQ(set.gridRows, 7);
        EXPECT_EQ(set.gridValidCount, 24);  // the point with ground Y -1 is loaded but not listed
        EXPECT_EQ(set.FreeCount(), 1);      // the free section is not read
        EXPECT_EQ(set.freeGround[0].X, 1.0);
        const int k = 1 * 7 + 1;
        // On loading, each Id is the lattice index from column and row, 8 here, not the 0 written
        // in the file.
        EXPECT_EQ(set.gridGround[k].Id, k);
        EXPECT_DOUBLE_EQ(set.gridGround[k].X, 501000.0);
        EXPECT_EQ(set.gridImage[k].x, 512.3f);
        EXPECT_EQ(set.gridImage[k].y, 480.25f);
        EXPECT_EQ(set.gridGround[0].Id, -1);  // not in the file: unset
        EXPECT_EQ(set.gridImage[0].x, -1.f);
        EXPECT_EQ(set.gridGround[48].X, -1.0);
    }
}

TEST(PointFile, ValuesWiderThanTheirFieldsReadBack) {
    ControlPointSet set;
    set.ResetLattice(3, 2);
    set.gridGround[5] = {123456789.1234, 3404000.5, 5, 0};
    set.gridImage[5] = {12345.67f, 123456.5f};
    set.gridGround[0] = {987654321.0, 100000000.0, 0, 0};
    set.gridImage[0] = {10000.f, 99999.99f};
    set.RecountValid();
    set.freeGround = {{123456789.5, 987654321.25, -1, 0}};
    set.freeImage = {{-12345.5f, 10000.25f}};

    const std::string text = FormatPointFile(set);
    // The fields touch each other: no blank before the wide values.
    EXPECT_NE(text.find("   0   0   010000.0099999.99987654321.0000100000000.0000"), std::string::npos);

    ControlPointSet lattice;
    // The 3 x 2 lattice has points 0 and 5 written. IY 123456.5 needs nine characters in an
    // eight-wide field and must still read back.
    ASSERT_EQ(ReadText(text, lattice).pointsRead, 2);
    EXPECT_DOUBLE_EQ(lattice.gridGround[5].X, 123456789.1234);
    EXPECT_DOUBLE_EQ(lattice.gridGround[5].Y, 3404000.5);
    EXPECT_EQ(lattice.gridImage[5].x, 12345.67f);
    EXPECT_EQ(lattice.gridImage[5].y, 123456.5f);
    EXPECT_DOUBLE_EQ(lattice.gridGround[0].X, 987654321.0);
    EXPECT_DOUBLE_EQ(lattice.gridGround[0].Y, 100000000.0);
    EXPECT_EQ(lattice.gridImage[0].x, 10000.f);
    EXPECT_EQ(lattice.gridImage[0].y, 99999.99f);

    // The free section alone (marker 0).
    set.DropLattice();
    ControlPointSet free;
    ASSERT_EQ(ReadText(FormatPointFile(set), free).pointsRead, 1);
    EXPECT_DOUBLE_EQ(free.freeGround[0].X, 123456789.5);
    EXPECT_DOUBLE_EQ(free.freeGround[0].Y, 987654321.25);
    EXPECT_EQ(free.freeImage[0].x, -12345.5f);
    EXPECT_EQ(free.freeImage[0].y, 10000.25f);
}

TEST(PointFile, MalformedFilesLoadAsFarAsTheyMatch) {
    // Declares a 3 x 2 lattice with 4 points. The column header is cut short, and the lattice
    // cases below still load, so its text is not checked.
    const std::string head = "1\n" + kCounts + "  3" + kRows + "  2" + kValid + "   4\n  ID Col Row IX\n";
    const std::string p0 = "   0   0   0  100.00  100.00   500000.0000  3400000.0000\n";
    const std::string p1 = "   1   1   0  200.00  100.00   501000.0000  3400000.0000\n";
    struct Case {
        const char* name;
        std::string text;
        PointFileContent content;
        int read;
        bool complete;
    };
    const Case cases[] = {
        {"empty", "", PointFileContent::Nothing, 0, false},
        {"garbage", "hello world\n", PointFileContent::Nothing, 0, false},
        {"binary", std::string("\x01\xff\x00\x7f", 4) + std::string(100000, 'x'), PointFileContent::Nothing, 0, false},
        {"marker only", "1\n", PointFileContent::Nothing, 0, false},
        {"bad counts", "1\n" + kCounts + "  x" + kRows + "  2" + kValid + "   4\n" + p0,
         PointFileContent::Nothing, 0, false},
        {"huge lattice", "1\n" + kCounts + "99999" + kRows + "99999" + kValid + "   4\n" + p0,
         PointFileContent::Nothing, 0, false},
        {"stops at garbage", head + p0 + "   1   1   0  abc\n" + p1, PointFileContent::Lattice, 1, false},
        {"truncated line", head + p0 + "   1   1   0  200.00  10", PointFileContent::Lattice, 1, false},
        {"fewer lines than counted", head + p0 + p1, PointFileContent::Lattice, 2, false},
        {"outside the lattice is skipped",
         head + "   0   3   0  100.00  100.00   500000.0000  3400000.0000\n" + p1, PointFileContent::Lattice, 1, false},
        {"overlong line", head + p0 + std::string(10000, ' ') + "1\n" + p1, PointFileContent::Lattice, 1, false},
        {"marker 0 alone", "0\n", PointFileContent::FreePoints, 0, true},
        {"free stops at garbage",
         "0\n" + kFree + "   3\nhdr\n   0  100.50  200.25   500123.5000  3400999.2500\n   1  nan  1 2 3\n",
         PointFileContent::FreePoints, 1, false},
    };
    // Nothing means the set stays as SevenBySeven built it. Lattice means it was replaced by the
    // 3-column lattice holding only the points read before the break. complete is true only when
    // as many points as declared were read, so two good lines of four are incomplete. Column 3
    // lies past the last column, 2, and is skipped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControlPointSet set = SevenBySeven();
        const PointFileResult r = ReadText(c.text, set);
        EXPECT_EQ(r.content, c.content);
        EXPECT_EQ(r.pointsRead, c.read);
        EXPECT_EQ(r.complete, c.complete);
        if (c.content == PointFileContent::Nothing) {
            EXPECT_EQ(set.gridColumns, 7);  // what was there stays
            EXPECT_EQ(set.gridValidCount, 24);
        }
        if (c.content == PointFileContent::Lattice) {
            EXPECT_EQ(set.gridColumns, 3);
            EXPECT_EQ(set.gridValidCount, c.read);  // the points before the break are stored
        }
    }

    // Every prefix of a good file loads without harm.
    const std::string full = FormatPointFile(SevenBySeven());
    // Cutting a good file at every byte must never crash or read more than its 25 points.
    for (size_t n = 0; n <= full.size(); ++n) {
        ControlPointSet set;
        EXPECT_LE(ReadText(full.substr(0, n), set).pointsRead, 25);
    }
}

TEST(PointFile, UnwritableTargetLeavesNothingBehind) {
    // A missing directory makes saving fail.
    EXPECT_FALSE(SavePoints(TempPath("no/such/dir/p.txt"), SevenBySeven()));
    const std::string dir = TempPath("ro_dir");
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/kept.txt";
    ASSERT_TRUE(SavePoints(path, SevenBySeven()));
    const std::string before = ReadAll(path);
    // The directory becomes read-only, so the old file must survive a failed save byte for byte.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    ControlPointSet other;
    other.freeGround = {{1, 2, -1, 0}};
    other.freeImage = {{3, 4}};
    const bool wrote = SavePoints(path, other);
    // Permissions are restored before checking so the directory can be removed later.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    if (!wrote) {  // root may write anyway
        EXPECT_EQ(ReadAll(path), before);
    }
    EXPECT_FALSE(LoadPoints(TempPath("missing.txt"), other));
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// Runs the tool named by VELMORA_CLI through the shell with stderr discarded. Returns its exit
// code, or −1 when it did not exit normally.
int RunCli(const std::string& args) {
    const int status = std::system((std::string("\"") + VELMORA_CLI + "\" " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Text to JSON and back must reproduce the saved file byte for byte, the JSON holding the free
// points.
TEST(PointsConvert, TextToJsonAndBackKeepsEveryPoint) {
    ControlPointSet set = SevenBySeven();
    set.freeGround = {{500123.5, 3400999.25, -1, 0}, {-1.0, -1.0, -1, 0}};
    set.freeImage = {{100.5f, 200.25f}, {300.f, 400.f}};
    const std::string txt = TempPath("convert_in.txt"), json = TempPath("convert.json"),
                      back = TempPath("convert_back.txt");
    ASSERT_TRUE(SavePoints(txt, set));
    ASSERT_EQ(RunCli("points convert \"" + txt + "\" \"" + json + "\""), 0);
    EXPECT_NE(ReadAll(json).find("\"free\""), std::string::npos);
    ASSERT_EQ(RunCli("points convert \"" + json + "\" \"" + back + "\""), 0);
    EXPECT_EQ(ReadAll(back), ReadAll(txt));
}

TEST(PointsConvert, RefusesBadArgumentsAndBrokenFiles) {
    const std::string broken = TempPath("convert_broken.txt"), out = TempPath("convert_never.json");
    // The broken file declares two points but its second line is cut short.
    std::ofstream(broken, std::ios::binary) << "1\r\n" << kCounts << "  3" << kRows << "  2" << kValid
                                            << "   2\r\nhdr\r\n   0   0   0  1.00  2.00  3.0000  4.0000\r\n   1 x\r\n";
    std::filesystem::remove(out);
    // A broken or missing input gives exit code 2 and no output file. An unsupported output
    // extension or an unknown subcommand gives 1.
    EXPECT_EQ(RunCli("points convert \"" + broken + "\" \"" + out + "\""), 2);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(RunCli("points convert \"" + broken + "\" \"" + TempPath("x.png") + "\""), 1);
    EXPECT_EQ(RunCli("points split a.txt b.json"), 1);
    EXPECT_EQ(RunCli("points convert \"" + TempPath("missing.json") + "\" \"" + out + "\""), 2);
}

} // namespace
} // namespace velmora
