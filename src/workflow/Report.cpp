/*
 * Builds the rectification report and writes it. ReportOfRun gathers the sheet, method,
 * coefficients and assessment residuals into ReportInputs. ReportText lays out six numbered
 * sections with LF line ends, and FormatReport converts the text to GBK and widens every LF to CR
 * LF before WriteReport stores it. Residuals are looked up by point number, lattice indexes first
 * and free points after them.
 */
#include "workflow/Report.h"

#include "base/FileUtil.h"
#include "base/Format.h"
#include "base/Gbk.h"
#include "points/ControlPointSet.h"

#include <algorithm>
#include <ctime>

namespace velmora {
namespace {

const char* const kSeparator = "－－－－－－－－－－－－－－－－－－－－－－－－－－－－－－－－－－\n";

// A point without a residual reports 0, 0 through the value-initialised Point2d.
Point2d ResidualOf(const ReportInputs& in, int pointNumber) {
    const auto it = in.residuals.find(pointNumber);
    return it == in.residuals.end() ? Point2d{} : it->second;
}

std::string ReportText(const ReportInputs& in) {
    const ControlPointSet& p = *in.points;
    std::string s;
    s += "******************************************************************\n";
    s += "***********************地形图自动纠正报告*************************\n";
    s += "******************************************************************\n";
    s += "\n";
    s += "1.四个角点的坐标：\n";
    s += "点位         GX        GY          IX      IY\n";
    const char* const names[4] = {"左上角", "右上角", "右下角", "左下角"};
    for (int i = 0; i < 4; ++i)
        s += names[i] + Format(" %12.3lf%12.3lf%8.2f%8.2f\n", p.cornerGround[i].X, p.cornerGround[i].Y,
                               static_cast<double>(p.cornerImage[i].x), static_cast<double>(p.cornerImage[i].y));
    s += kSeparator;
    s += "2.影像参数：\n";
    s += Format("影像分辨率：%f\n", static_cast<double>(in.scanDpi));
    s += Format("影像比例尺：%d\n", static_cast<int>(in.scaleDenominator));
    // Datum values other than 0, 1 and 2 leave the name empty.
    s += std::string("地图坐标系：") + (in.datum == 0 ? "1954北京坐标系" : in.datum == 1 ? "1980西安坐标系" : in.datum == 2 ? "1942 Pulkovo" : "") + "\n";
    s += kSeparator;
    s += "3.纠正方法：\n";
    // The terms are read only in the affine case (three) and the polynomial case (four); grid and
    // projective print no expression.
    const CoefficientPair* t = in.coefficients.term;
    switch (in.rectificationMethod) {
    case RectificationMethod::Grid: s += "按格网纠正（面元纠正）\n"; break;
    case RectificationMethod::Affine:
        s += "整体仿射变换纠正，表达式：\n";
        s += Format("x=%lf+dx×%lf+dy×%lf\n", t[0].x, t[1].x, t[2].x);
        s += Format("y=%lf+dx×%lf+dy×%lf\n", t[0].y, t[1].y, t[2].y);
        break;
    case RectificationMethod::Polynomial:
        s += "整体多项式纠正，表达式：\n";
        s += Format("x=%lf+dx*%lf+dy*%lf+dx*dy*%lf\n", t[0].x, t[1].x, t[2].x, t[3].x);
        s += Format("y=%lf+dx*%lf+dy*%lf+dx*dy*%lf\n", t[0].y, t[1].y, t[2].y, t[3].y);
        break;
    default: break;
    }
    s += kSeparator;
    s += Format("4.纠正中误差：σx=%lf,σy=%lf\n", in.sigmaX, in.sigmaY);
    s += kSeparator;
    s += "5.所有格网点的坐标：\n";
    // A zero or negative valid count prints the no-grid line even if the lattice has entries.
    if (p.gridValidCount <= 0) {
        s += "没有格网控制点\n";
    } else {
        s += Format("列数=%3d,行数=%3d,有效点数=%4d\n", p.gridColumns, p.gridRows, p.gridValidCount);
        s += "  ID Col Row IX      IY          GX          GY      ΔX      ΔY\n";
        // The loop stops at the shortest of the lattice and the two coordinate arrays.
        const int n = std::min<int>(p.LatticeSize(), std::min(p.gridGround.size(), p.gridImage.size()));
        for (int k = 0; k < n; ++k) {
            const GroundPoint& g = p.gridGround[k];
            const ImagePoint& i = p.gridImage[k];
            // Any negative coordinate, -1 meaning unset, skips the point, so the listed IDs can
            // have gaps.
            if (!(g.X >= 0 && g.Y >= 0 && i.x >= 0 && i.y >= 0)) continue;
            const Point2d d = ResidualOf(in, k);
            // The ID is the lattice index, read row by row: with 5 columns, index 12 is column 2,
            // row 2.
            s += Format("%4d%4d%4d%8.2f%8.2f%14.4lf%14.4lf%12.4lf%12.4lf\n", k, k % p.gridColumns, k / p.gridColumns,
                        static_cast<double>(i.x), static_cast<double>(i.y), g.X, g.Y, d.x, d.y);
        }
    }
    s += kSeparator;
    s += "6.其他控制点的坐标：\n";
    // The free count is capped by the size of freeImage.
    const int m = std::min<int>(p.FreeCount(), p.freeImage.size());
    if (m <= 0) {
        s += "没有其他控制点\n";
        // Only this branch adds a separator, so after a list of free points the time stamp follows
        // the last row directly.
        s += kSeparator;
    } else {
        s += Format("其他控制点个数：%d\n", m);
        s += "  ID  IX      IY          GX          GY      ΔX      ΔY\n";
        for (int k = 0; k < m; ++k) {
            // Free points are numbered after the lattice: with a 4 by 3 lattice, free point 0
            // looks up residual 12.
            const Point2d d = ResidualOf(in, p.LatticeSize() + k);
            s += Format("%4d%8.2f%8.2f%14.4lf%14.4lf%12.4lf%12.4lf\n", k, static_cast<double>(p.freeImage[k].x),
                        static_cast<double>(p.freeImage[k].y), p.freeGround[k].X, p.freeGround[k].Y, d.x, d.y);
        }
    }
    const ReportTime& tm = in.time;
    s += Format("%4d年%2d月%2d日%2d时%2d分%2d秒\n", tm.year, tm.month, tm.day, tm.hour, tm.minute, tm.second);
    return s;
}

} // namespace

// gmtime_r is the POSIX form; tm counts years from 1900 and months from 0, hence the adjustments.
ReportTime CurrentUtcTime() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}

bool HasReportContent(const ControlPointSet& points) {
    // Content needs a valid grid point or a free point and, in either case, a lattice with
    // positive sides; free points without a lattice report nothing.
    if (points.gridValidCount == 0 && points.freeGround.empty()) return false;
    return points.gridColumns > 0 && points.gridRows > 0;
}

std::string FormatReport(const ReportInputs& inputs) {
    if (!inputs.points) return {};
    // GBK never uses the byte 0x0A inside a character, so line ends can be
    // widened after the conversion.
    const std::string text = ReportText(inputs);
    const std::string gbk = Utf8ToGbk(text);
    std::string out;
    // A sixteenth more than the GBK size is reserved for the inserted CRs; more line ends just
    // make the string grow.
    out.reserve(gbk.size() + gbk.size() / 16);
    for (char c : gbk) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

ReportInputs ReportOfRun(const ControlPointSet& points, const SheetDescription& sheet, RectificationMethod method,
                         const TransformCoefficients& coefficients, const Assessment& assessment,
                         const ReportTime& time) {
    ReportInputs report;
    report.points = &points;
    report.scanDpi = sheet.scanDpi;
    report.scaleDenominator = sheet.scaleDenominator;
    // A sheet without a datum is reported as Datum::Xian1980.
    report.datum = static_cast<int>(sheet.datum.value_or(Datum::Xian1980));
    report.rectificationMethod = method;
    report.coefficients = coefficients;
    report.sigmaX = assessment.sigmaX;
    report.sigmaY = assessment.sigmaY;
    // Pairs are taken up to the shorter of pointNumbers and figures, keyed by point number; a
    // repeated number keeps its last pair.
    for (size_t k = 0; k < assessment.pointNumbers.size() && k < assessment.figures.points.size(); ++k)
        report.residuals[assessment.pointNumbers[k]] = {assessment.figures.points[k].fitted.dxPx,
                                                        assessment.figures.points[k].fitted.dyPx};
    report.time = time;
    return report;
}

// Null points fail here instead of writing the empty text FormatReport would give.
bool WriteReport(const std::string& path, const ReportInputs& inputs) {
    if (!inputs.points) return false;
    const std::string bytes = FormatReport(inputs);
    return WriteBytesAtomically(path, bytes);
}

} // namespace velmora
