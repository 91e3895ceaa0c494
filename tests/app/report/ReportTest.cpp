/*
 * Tests the rectification report. FormatReport and WriteReport render a ReportInputs to GBK text
 * with CRLF line ends, and OnReport asks for a file through the scripted save dialog and writes
 * the document's current state. WriteRunReport takes residuals and σ from the chosen method's
 * assessment. Expected text is kept as UTF-8 with \n and converted through CrLf and Utf8ToGbk
 * before comparing bytes; files read back go through GbkToUtf8 for searching. MakeSheet builds the
 * 5 x 4 lattice most cases share.
 */
#include "app/DlgMapPara.h"
#include "app/DocReport.h"
#include "app/PointTable.h"
#include "app/PointEdit.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "base/Format.h"
#include "base/Gbk.h"
#include "support/ScriptedUserInterface.h"
#include "workflow/Assessment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace velmora {
namespace {

// Binary mode keeps the CRLF bytes. A missing file gives an empty string, which Run relies on when
// nothing was written.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Inserts \r before each \n, so "a\nb" becomes "a\r\nb"; input must use bare \n.
std::string CrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A 5 x 4 lattice, ground (500000 + 1000c, 3404000 - 1000r), image
// (100 + 100c, 50 + 100r), with point 7 (row 1, column 2) unset.
void MakeSheet(ControlPointSet& p) {
    // Five columns and four rows; point number k is r * 5 + c, so point 7 is row 1, column 2.
    p.ResetLattice(5, 4);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) {
            const int k = r * 5 + c;
            p.gridGround[k] = {500000.0 + 1000 * c, 3404000.0 - 1000 * r, k, 0};
            p.gridImage[k] = {100.f + 100 * c, 50.f + 100 * r};
        }
    // The unset point holds -1 in both its ground and image coordinates. RecountValid then counts
    // 19 valid points, which the report prints.
    p.gridGround[7] = {-1.0, -1.0, -1, 0};
    p.gridImage[7] = {-1.f, -1.f};
    p.RecountValid();
    // The four corners coincide with lattice points 0, 4, 19 and 15 in both ground and image.
    p.cornerGround[0] = {500000, 3404000};
    p.cornerGround[1] = {504000, 3404000};
    p.cornerGround[2] = {504000, 3401000};
    p.cornerGround[3] = {500000, 3401000};
    p.cornerImage[0] = {100, 50};
    p.cornerImage[1] = {500, 50};
    p.cornerImage[2] = {500, 350};
    p.cornerImage[3] = {100, 350};
}

const char* const kSeparator = "－－－－－－－－－－－－－－－－－－－－－－－－－－－－－－－－－－\n";

// Residuals are indexed by point number, so the free point's residual sits at 20, after the
// lattice. Point 7 is skipped in the listing. Single-digit time fields are padded with a space, as
// in " 7月 3日".
TEST(Report, WholeFileForASmallSheet) {
    ControlPointSet points;
    MakeSheet(points);
    points.freeGround.push_back({501234.5678, 3402345.25, -1, 0});
    points.freeImage.push_back({123.25f, 456.5f});
    ReportInputs in;
    in.points = &points;
    in.scanDpi = 300.0f;
    in.scaleDenominator = 50000.0;
    in.datum = 0;
    in.rectificationMethod = RectificationMethod::Affine;
    in.coefficients.term[0] = {1.5, -2.25};
    in.coefficients.term[1] = {0.1, 0.0};
    in.coefficients.term[2] = {0.0, -0.1};
    in.coefficients.term[3] = {9.0, 9.0};  // not part of the affine expression
    in.sigmaX = 0.5;
    in.sigmaY = 0.25;
    in.residuals[12] = {-0.25, 1.5};
    in.residuals[20] = {0.125, -0.0625};  // the free point, numbered after the 20 lattice points
    // Year, month, day, hour, minute, second.
    in.time = {2004, 7, 3, 8, 5, 9};

    const std::string expected = std::string() +
        "******************************************************************\n"
        "***********************地形图自动纠正报告*************************\n"
        "******************************************************************\n"
        "\n"
        "1.四个角点的坐标：\n"
        "点位         GX        GY          IX      IY\n"
        "左上角   500000.000 3404000.000  100.00   50.00\n"
        "右上角   504000.000 3404000.000  500.00   50.00\n"
        "右下角   504000.000 3401000.000  500.00  350.00\n"
        "左下角   500000.000 3401000.000  100.00  350.00\n" +
        kSeparator +
        "2.影像参数：\n"
        "影像分辨率：300.000000\n"
        "影像比例尺：50000\n"
        "地图坐标系：1954北京坐标系\n" +
        kSeparator +
        "3.纠正方法：\n"
        "整体仿射变换纠正，表达式：\n"
        "x=1.500000+dx×0.100000+dy×0.000000\n"
        "y=-2.250000+dx×0.000000+dy×-0.100000\n" +
        kSeparator +
        "4.纠正中误差：σx=0.500000,σy=0.250000\n" +
        kSeparator +
        "5.所有格网点的坐标：\n"
        "列数=  5,行数=  4,有效点数=  19\n"
        "  ID Col Row IX      IY          GX          GY      ΔX      ΔY\n"
        "   0   0   0  100.00   50.00   500000.0000  3404000.0000      0.0000      0.0000\n"
        "   1   1   0  200.00   50.00   501000.0000  3404000.0000      0.0000      0.0000\n"
        "   2   2   0  300.00   50.00   502000.0000  3404000.0000      0.0000      0.0000\n"
        "   3   3   0  400.00   50.00   503000.0000  3404000.0000      0.0000      0.0000\n"
        "   4   4   0  500.00   50.00   504000.0000  3404000.0000      0.0000      0.0000\n"
        "   5   0   1  100.00  150.00   500000.0000  3403000.0000      0.0000      0.0000\n"
        "   6   1   1  200.00  150.00   501000.0000  3403000.0000      0.0000      0.0000\n"
        "   8   3   1  400.00  150.00   503000.0000  3403000.0000      0.0000      0.0000\n"
        "   9   4   1  500.00  150.00   504000.0000  3403000.0000      0.0000      0.0000\n"
        "  10   0   2  100.00  250.00   500000.0000  3402000.0000      0.0000      0.0000\n"
        "  11   1   2  200.00  250.00   501000.0000  3402000.0000      0.0000      0.0000\n"
        "  12   2   2  300.00  250.00   502000.0000  3402000.0000     -0.2500      1.5000\n"
        "  13   3   2  400.00  250.00   503000.0000  3402000.0000      0.0000      0.0000\n"
        "  14   4   2  500.00  250.00   504000.0000  3402000.0000      0.0000      0.0000\n"
        "  15   0   3  100.00  350.00   500000.0000  3401000.0000      0.0000      0.0000\n"
        "  16   1   3  200.00  350.00   501000.0000  3401000.0000      0.0000      0.0000\n"
        "  17   2   3  300.00  350.00   502000.0000  3401000.0000      0.0000      0.0000\n"
        "  18   3   3  400.00  350.00   503000.0000  3401000.0000      0.0000      0.0000\n"
        "  19   4   3  500.00  350.00   504000.0000  3401000.0000      0.0000      0.0000\n" +
        kSeparator +
        "6.其他控制点的坐标：\n"
        "其他控制点个数：1\n"
        "  ID  IX      IY          GX          GY      ΔX      ΔY\n"
        "   0  123.25  456.50   501234.5678  3402345.2500      0.1250     -0.0625\n"
        "2004年 7月 3日 8时 5分 9秒\n";

    const std::string path = testing::TempDir() + "/report_small.txt";
    ASSERT_TRUE(WriteReport(path, in));
    const std::string bytes = ReadAll(path);
    // The whole file must match byte for byte.
    EXPECT_EQ(bytes, Utf8ToGbk(CrLf(expected)));
    // The special signs in their GBK form: × A1C1, Δ A6A4, σ A6D2, － A3AD.
    for (const char* gbk : {"dx\xa1\xc1", "\xa6\xa4X", "\xa6\xd2x=", "\xa3\xad\xa3\xad", "\r\n\r\n1."})
        EXPECT_NE(bytes.find(gbk), std::string::npos) << gbk;

    // Two-digit fields fill their width with no padding.
    in.time = {1999, 12, 31, 23, 59, 58};
    EXPECT_NE(FormatReport(in).find(Utf8ToGbk("1999年12月31日23时59分58秒\r\n")), std::string::npos);
}

// Run removes the file first so a skipped write reads back empty. It then queues the path as the
// save dialog's answer, runs the command and decodes the result.
class ReportCommand : public testing::Test {
protected:
    test::ScriptedUserInterface ui;
    CVelmoraApp app{ui};
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    std::string path = testing::TempDir() + "/report_command.txt";

    std::string Run() {
        std::remove(path.c_str());
        ui.files = {path};
        doc.OnReport();
        return GbkToUtf8(ReadAll(path));
    }
};

// A projective method prints its heading with no expression, datum 5 prints an empty
// coordinate-system name, and scale 25000.9 prints as 25000. With no free points, the free-point
// section is a single line.
TEST_F(ReportCommand, WritesTheCurrentStateThroughTheSaveDialog) {
    MakeSheet(doc.points);
    app.Params().rectificationMethod = RectificationMethod::Projective;
    app.GetMapPanel()->sheet.datum = static_cast<Datum>(5);
    app.GetMapPanel()->sheet.scaleDenominator = 25000.9;
    PointTable& table = *app.GetPointTableView();
    // The table lists lattice points only, so its rows map to point numbers via RowPointNumber.
    table.editCorners = false;
    table.RebuildTable();
    // Residuals of the first two rows; the other rows have none: 0.
    doc.residuals[table.RowPointNumber(1)] = {1.0, 0.0};
    doc.residuals[table.RowPointNumber(2)] = {3.0, 0.0};

    const std::string text = Run();
    ASSERT_EQ(ui.fileRequests.size(), 1u);
    EXPECT_EQ(ui.fileRequests[0].suggestedName, "VelmoraRpt.txt");
    EXPECT_EQ(ui.fileRequests[0].defaultExtension, "txt");
    EXPECT_EQ(ui.fileRequests[0].filter, "输出报告(*.txt)|*.txt|All Files (*.*)|*.*||");
    EXPECT_NE(text.find(std::string("3.纠正方法：\r\n") + "－－"), std::string::npos);
    EXPECT_NE(text.find("地图坐标系：\r\n"), std::string::npos);
    EXPECT_NE(text.find("影像比例尺：25000\r\n"), std::string::npos);
    // 19 rows: mean 4/19, σ = sqrt(10/19 - (4/19)^2)
    EXPECT_NE(text.find("σx=0.694258,"), std::string::npos);
    EXPECT_NE(text.find("σy=0.000000"), std::string::npos);
    EXPECT_NE(text.find("没有其他控制点\r\n－－"), std::string::npos);
    EXPECT_TRUE(ui.messages.empty());
}

// Free points with no lattice produce no report and no dialog. A lattice whose points are all
// unset still gets a report: unset corners printed as -1, a no-lattice-points line and the free
// point list.
TEST_F(ReportCommand, WhatIsReportedWhen) {
    // Free points but no lattice: nothing, not even a dialog.
    doc.points.AppendFreePoint(10, 20);
    // Empty because the file was removed and never written.
    EXPECT_EQ(Run(), "");
    EXPECT_TRUE(ui.log.empty());

    // A lattice without valid points and free points: the corners and the free list.
    doc.points.ResetLattice(3, 3);
    const std::string text = Run();
    EXPECT_NE(text.find("5.所有格网点的坐标：\r\n没有格网控制点\r\n"), std::string::npos);
    EXPECT_NE(text.find("其他控制点个数：1\r\n"), std::string::npos);
    EXPECT_NE(text.find("左上角       -1.000      -1.000   -1.00   -1.00\r\n"), std::string::npos);

    // Cancel writes nothing; an unwritable path is said and leaves nothing.
    ui.files.clear();
    // An empty file list answers the save dialog as cancelled.
    doc.OnReport();
    ui.files = {testing::TempDir() + "/no/such/dir/r.txt"};
    doc.OnReport();
    // Only the unwritable path raises a message, and that message contains the path.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("no/such/dir/r.txt"), std::string::npos);
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// Point 12 is moved 2 px in x. Against the fit through the corners that row's residual is -2 and
// the other 18 are 0. So σx = sqrt(4/19 - (2/19)^2), about 0.4466.
TEST_F(ReportCommand, RunReportTakesSigmaFromTheResidualsOfTheMethod) {
    MakeSheet(doc.points);
    doc.points.gridImage[12].x += 2;  // one point 2 px off the affine lattice
    doc.points.RecountValid();
    app.Params().rectificationMethod = RectificationMethod::Affine;
    // The time is passed explicitly so the output does not depend on the clock.
    ASSERT_TRUE(WriteRunReport(path, app, {2004, 7, 3, 8, 5, 9}));
    const std::string text = GbkToUtf8(ReadAll(path));
    // Residuals through the corners: -2 at one of 19 rows, 0 elsewhere.
    const double mean = -2.0 / 19, sigma = std::sqrt(4.0 / 19 - mean * mean);
    EXPECT_NE(text.find(Format("σx=%lf,σy=0.000000", sigma)), std::string::npos) << text;
    // Writing the run report leaves the point table listing lattice points.
    EXPECT_FALSE(app.GetPointTableView()->editCorners);
}

TEST_F(ReportCommand, RunReportListsEachPointsResidualOfTheAssessment) {
    MakeSheet(doc.points);
    doc.points.gridImage[12].x += 2;
    doc.points.gridImage[3].y -= 1;
    doc.points.RecountValid();
    app.Params().rectificationMethod = RectificationMethod::Polynomial;
    app.GetMapPanel()->sheet.scaleDenominator = 50000;
    ASSERT_TRUE(WriteRunReport(path, app, {2004, 7, 3, 8, 5, 9}));
    const std::string text = GbkToUtf8(ReadAll(path));
    const Assessment a = Assess(doc.points, RectificationMethod::Polynomial, 50000);
    ASSERT_TRUE(a.ok);
    // Both shifts leave non-zero residuals at these points, which the check below confirms.
    for (int k : {0, 3, 12, 19}) {
        const Point2d d = *a.ResidualPx(k);
        EXPECT_NE(d.x, 0.0);
        // Locates a lattice row by its id, column and row fields, each 4 wide.
        const std::string line = Format("%4d%4d%4d", k, k % 5, k / 5);
        const size_t at = text.find("\r\n" + line);
        ASSERT_NE(at, std::string::npos) << k;
        // Skips \r\n, the 12 characters of id, column and row, two 8-wide image columns and two
        // 14-wide ground columns, then reads the two 12-wide residuals.
        EXPECT_EQ(text.substr(at + 2 + 12 + 16 + 28, 24), Format("%12.4lf%12.4lf", d.x, d.y)) << k;
    }
    EXPECT_NE(text.find(Format("σx=%lf,σy=%lf", a.sigmaX, a.sigmaY)), std::string::npos) << text;
}

// After a hand edit under the grid method the report lists what the table
// shows: each point's residual against the bilinear model through all points.
TEST_F(ReportCommand, TheReportAgreesWithTheTableAfterAnEdit) {
    // Under the grid method, both the report and the point table must show each point's residual
    // as computed by Assess on the edited points.
    MakeSheet(doc.points);
    doc.points.RecountValid();
    app.Params().rectificationMethod = RectificationMethod::Grid;
    PointTable& table = *app.GetPointTableView();
    table.editCorners = false;
    table.RebuildTable();
    {
        // The image point moves while the PointEdit exists, and the block ends it before the
        // report runs.
        PointEdit edit(app);
        doc.points.gridImage[12].x += 3;
    }
    const std::string text = Run();
    const Assessment a = Assess(doc.points, RectificationMethod::Grid, app.GetMapPanel()->sheet.scaleDenominator);
    ASSERT_TRUE(a.ok);
    for (int k : {0, 12, 19}) {
        int row = -1;
        // Finds the table row holding point k; rows start at 1.
        for (int r = 1; r < table.RowCount(); ++r)
            if (table.RowPointNumber(r) == k) row = r;
        ASSERT_GT(row, 0);
        const Point2d d = *a.ResidualPx(k);
        // The table shows the same residual with six decimals; only its first 9 characters are
        // compared.
        EXPECT_EQ(table.GetItemText(row, kColResidualX).substr(0, 9), Format("%9.6lf", d.x)) << k;
        const size_t at = text.find("\r\n" + Format("%4d%4d%4d", k, k % 5, k / 5));
        ASSERT_NE(at, std::string::npos) << k;
        EXPECT_EQ(text.substr(at + 2 + 12 + 16 + 28, 24), Format("%12.4lf%12.4lf", d.x, d.y)) << k;
    }
    EXPECT_NE(text.find(Format("σx=%lf,σy=%lf", a.sigmaX, a.sigmaY)), std::string::npos) << text;
}

} // namespace
} // namespace velmora
