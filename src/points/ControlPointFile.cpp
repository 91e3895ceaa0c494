/*
 * Writes a ControlPointSet as GBK text and reads such text back. ReadPoints pulls lines through
 * ReadNonBlankLine, checks the marker and the labelled counts of the lattice head, splits each
 * point line with ParsePointLine and hands a following free section to ReadFreeSection. The GBK
 * labels are built once in function-local statics and compared byte for byte, so writer and reader
 * use the same bytes.
 */
#include "points/ControlPointFile.h"

#include "base/FileUtil.h"
#include "base/Format.h"
#include "base/Gbk.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <istream>
#include <string_view>
#include <vector>

namespace velmora {
namespace {

// Written as the column header; the reader skips whatever non-blank line stands in its place
// without comparing it.
constexpr const char* kLatticeHeader = "  ID Col Row IX      IY          GX          GY";
constexpr const char* kFreeHeader = "  ID  IX      IY          GX          GY";

// Lines longer than this are not point-file lines; reading them whole would let
// a hostile file without line breaks take all memory.
constexpr size_t kMaxLineLength = 4096;
// A lattice is a few dozen lines and columns; anything near this is garbage.
constexpr long long kMaxLatticeSize = 1000000;

// The labels as they stand in the file.
const std::string& ColumnsLabel() { static const std::string s = Utf8ToGbk("列数="); return s; }
// The comma belongs to the label because the writer puts each label right after the previous
// count; ReadLabelledInt consumes the three labels of the head in turn.
const std::string& RowsLabel() { static const std::string s = Utf8ToGbk(",行数="); return s; }
const std::string& ValidLabel() { static const std::string s = Utf8ToGbk(",有效点数="); return s; }
const std::string& FreeCountLabel() { static const std::string s = Utf8ToGbk("自由控制点数="); return s; }

// Field of a point line: width and decimals (-1: an integer).
struct Field {
    int width;
    int decimals;
};
// Columns ID, Col, Row, IX, IY, GX, GY, with the writer's widths and decimals; readers take column
// v[1], row v[2], image v[3], v[4], ground v[5], v[6].
constexpr Field kLatticeFields[] = {{4, -1}, {4, -1}, {4, -1}, {8, 2}, {8, 2}, {14, 4}, {14, 4}};
constexpr Field kFreeFields[] = {{4, -1}, {8, 2}, {8, 2}, {14, 4}, {14, 4}};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// One line without its line end; false at the end of the input. `tooLong`
// marks a line cut at kMaxLineLength (the rest is skipped).
bool ReadLine(std::istream& in, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    std::streambuf* buf = in.rdbuf();
    if (!buf) return false;
    bool any = false;
    for (;;) {
        const int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) break;
        any = true;
        if (c == '\n') break;
        // Past the limit bytes are consumed but dropped until the line feed, so memory stays
        // bounded and the next line is still found.
        if (line.size() < kMaxLineLength)
            line.push_back(static_cast<char>(c));
        else
            tooLong = true;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

bool IsBlankLine(std::string_view s) {
    for (char c : s)
        if (!IsBlank(c)) return false;
    return true;
}

// Next line that holds more than blanks (scanf skips white space the same way).
bool ReadNonBlankLine(std::istream& in, std::string& line, bool& tooLong) {
    while (ReadLine(in, line, tooLong))
        if (tooLong || !IsBlankLine(line)) return true;
    return false;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

// The whole text as a number (decimals < 0: an integer); finite values only.
bool ParseNumber(std::string_view s, int decimals, double& value) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (decimals < 0) {
        long long v = 0;
        const auto r = std::from_chars(first, last, v);
        if (r.ec != std::errc() || r.ptr != last) return false;
        if (v < -2147483647LL || v > 2147483647LL) return false;
        value = static_cast<double>(v);
        return true;
    }
    const auto r = std::from_chars(first, last, value);
    return r.ec == std::errc() && r.ptr == last && std::isfinite(value);
}

// Blank-separated fields, as the C library reads them.
bool ParseSeparated(std::string_view line, const Field* fields, size_t count, double* values) {
    size_t k = 0;
    size_t pos = 0;
    while (true) {
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        if (pos >= line.size()) break;
        size_t end = pos;
        while (end < line.size() && !IsBlank(line[end])) ++end;
        if (k >= count || !ParseNumber(line.substr(pos, end - pos), fields[k].decimals, values[k])) return false;
        ++k;
        pos = end;
    }
    return k == count;
}

// Fields by their fixed widths: a field that starts with a blank fills exactly
// its width; one that does not is as wide as its value (a float up to its
// fixed number of decimals, an integer up to the next non-digit, or exactly its
// width when a float follows without a blank).
bool ParseFixed(std::string_view line, const Field* fields, size_t count, double* values) {
    size_t pos = 0;
    for (size_t k = 0; k < count; ++k) {
        const Field& f = fields[k];
        if (pos >= line.size()) return false;
        size_t start = pos, end;
        if (IsBlank(line[pos])) {
            end = pos + static_cast<size_t>(f.width);
            if (end > line.size()) return false;
            start = pos + (TrimLeft(line.substr(pos, f.width)).data() - (line.data() + pos));
        } else {
            end = pos;
            if (line[end] == '-') ++end;
            const size_t digitsStart = end;
            while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
            if (end == digitsStart) return false;
            if (f.decimals < 0) {
                if (end < line.size() && line[end] == '.') {
                    end = pos + static_cast<size_t>(f.width);
                    if (end > line.size()) return false;
                }
            } else {
                if (end >= line.size() || line[end] != '.') return false;
                ++end;
                for (int d = 0; d < f.decimals; ++d, ++end)
                    if (end >= line.size() || !std::isdigit(static_cast<unsigned char>(line[end]))) return false;
            }
        }
        if (!ParseNumber(line.substr(start, end - start), f.decimals, values[k])) return false;
        pos = end;
    }
    return IsBlankLine(line.substr(pos));
}

bool ParsePointLine(std::string_view line, const Field* fields, size_t count, double* values) {
    return ParseSeparated(line, fields, count, values) || ParseFixed(line, fields, count, values);
}

// "label" followed by an integer (blanks allowed in front of it); advances `s`.
bool ReadLabelledInt(std::string_view& s, const std::string& label, long long& value) {
    if (s.substr(0, label.size()) != label) return false;
    s.remove_prefix(label.size());
    s = TrimLeft(s);
    size_t n = 0;
    if (n < s.size() && (s[n] == '-' || s[n] == '+')) ++n;
    while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
    double v = 0;
    if (!ParseNumber(s.substr(0, n), -1, v)) return false;
    value = static_cast<long long>(v);
    s.remove_prefix(n);
    return true;
}

// Image coordinates are stored as float: a finite double beyond float range turns infinite on the
// cast and is refused.
bool FitsFloat(double v) { return std::isfinite(static_cast<float>(v)); }

// The free-point section from its count line (already in `line`); appends
// to the set's free points.
void ReadFreeSection(std::istream& in, std::string& line, ControlPointSet& set, PointFileResult& result) {
    bool tooLong = false;
    result.complete = false;
    std::string_view s = TrimLeft(line);
    long long count = 0;
    if (!ReadLabelledInt(s, FreeCountLabel(), count)) return;
    // The column header line must exist unless the count is zero or negative; its content is not
    // checked.
    result.complete = ReadNonBlankLine(in, line, tooLong) || count <= 0;  // the column header
    for (long long n = 0; n < count && result.complete; ++n) {
        double v[5];
        if (!ReadNonBlankLine(in, line, tooLong) || tooLong || !ParsePointLine(line, kFreeFields, 5, v) ||
            !FitsFloat(v[1]) || !FitsFloat(v[2])) {
            result.complete = false;
            break;
        }
        set.freeGround.push_back(GroundPoint{v[3], v[4], -1, 0});
        set.freeImage.push_back(ImagePoint{static_cast<float>(v[1]), static_cast<float>(v[2])});
        ++result.freeRead;
    }
}

} // namespace

// The lattice is written only when gridValidCount is positive and both lattice vectors cover
// LatticeSize; the head's count is the number of points actually written.
std::string FormatPointFile(const ControlPointSet& set) {
    std::string out;
    auto line = [&](const std::string& text) {
        out += text;
        out += "\r\n";
    };
    const int lattice = set.LatticeSize();
    const bool latticeComplete = lattice > 0 && static_cast<int>(set.gridGround.size()) >= lattice &&
                                 static_cast<int>(set.gridImage.size()) >= lattice;
    if (set.gridValidCount > 0 && latticeComplete) {
        std::vector<int> written;
        for (int k = 0; k < lattice; ++k) {
            const ImagePoint& i = set.gridImage[k];
            if (i.x >= 0 && i.y >= 0 && set.gridGround[k].X >= 0) written.push_back(k);
        }
        line("1");
        line(ColumnsLabel() + Format("%3d", set.gridColumns) + RowsLabel() + Format("%3d", set.gridRows) +
             ValidLabel() + Format("%4d", static_cast<int>(written.size())));
        line(kLatticeHeader);
        int id = 0;
        for (int k : written) {
            const ImagePoint& i = set.gridImage[k];
            const GroundPoint& g = set.gridGround[k];
            // IDs are renumbered from 0; index 12 in a lattice of 5 columns gives column 2, row 2,
            // which the reader turns back into 2 + 2 * 5 = 12.
            line(Format("%4d%4d%4d%8.2f%8.2f%14.4lf%14.4lf", id++, k % set.gridColumns, k / set.gridColumns,
                        static_cast<double>(i.x), static_cast<double>(i.y), g.X, g.Y));
        }
    } else {
        line("0");
    }
    const int m = std::min(set.FreeCount(), static_cast<int>(set.freeImage.size()));
    if (m > 0) {
        line(FreeCountLabel() + Format("%4d", m));
        line(kFreeHeader);
        for (int k = 0; k < m; ++k) {
            const ImagePoint& i = set.freeImage[k];
            const GroundPoint& g = set.freeGround[k];
            line(Format("%4d%8.2f%8.2f%14.4lf%14.4lf", k, static_cast<double>(i.x), static_cast<double>(i.y), g.X,
                        g.Y));
        }
    }
    return out;
}

bool SavePoints(const std::string& path, const ControlPointSet& set) {
    return WriteBytesAtomically(path, FormatPointFile(set));
}

PointFileResult ReadPoints(std::istream& in, ControlPointSet& set, bool readFreeAfterLattice) {
    PointFileResult result;
    std::string line;
    bool tooLong = false;

    // An empty file, a cut first line or a marker that is not a single integer returns Nothing
    // with the set untouched.
    if (!ReadNonBlankLine(in, line, tooLong) || tooLong) return result;
    double marker = 0;
    if (!ParseSeparated(line, kLatticeFields, 1, &marker)) return result;

    if (marker != 0) {
        if (!ReadNonBlankLine(in, line, tooLong) || tooLong) return result;
        std::string_view s = TrimLeft(line);
        long long columns = 0, rows = 0, count = 0;
        if (!ReadLabelledInt(s, ColumnsLabel(), columns) || !ReadLabelledInt(s, RowsLabel(), rows) ||
            !ReadLabelledInt(s, ValidLabel(), count))
            return result;
        // The counts are already within the int range, so the product fits in long long; the cap
        // keeps a bad head from allocating a huge lattice. Up to here the set is unchanged.
        if (columns <= 0 || rows <= 0 || columns * rows > kMaxLatticeSize) return result;

        set.ResetLattice(static_cast<int>(columns), static_cast<int>(rows));
        // Every slot starts unlisted (negative ground), so slots the file leaves out stay
        // unlisted.
        for (auto& g : set.gridGround) g = GroundPoint{-1.0, -1.0, -1, 0};
        // From here on the set is changed, so a partial read still reports Lattice.
        result.content = PointFileContent::Lattice;
        result.complete = ReadNonBlankLine(in, line, tooLong) || count <= 0;  // the column header
        for (long long n = 0; n < count && result.complete; ++n) {
            double v[7];
            if (!ReadNonBlankLine(in, line, tooLong) || tooLong || !ParsePointLine(line, kLatticeFields, 7, v) ||
                !FitsFloat(v[3]) || !FitsFloat(v[4])) {
                result.complete = false;
                break;
            }
            const long long c = static_cast<long long>(v[1]), r = static_cast<long long>(v[2]);
            // Points outside the lattice are skipped without ending the read and not counted; a
            // repeated column and row overwrites the earlier point and is counted again.
            if (c < 0 || c >= columns || r < 0 || r >= rows) continue;
            const int index = static_cast<int>(c + r * columns);
            set.gridGround[index] = GroundPoint{v[5], v[6], index, 0};
            set.gridImage[index] = ImagePoint{static_cast<float>(v[3]), static_cast<float>(v[4])};
            ++result.pointsRead;
        }
        // The valid count comes from the stored points, not from the count in the head.
        set.RecountValid();
        // The free section is read only on request and after a complete lattice; pointsRead keeps
        // the lattice count, freeRead the free one.
        if (readFreeAfterLattice && result.complete && ReadNonBlankLine(in, line, tooLong) && !tooLong)
            ReadFreeSection(in, line, set, result);
        return result;
    }

    // The free branch drops the lattice before reading and appends to the existing free points
    // rather than replacing them.
    set.DropLattice();
    result.content = PointFileContent::FreePoints;
    if (!ReadNonBlankLine(in, line, tooLong)) {
        result.complete = true;  // "0" alone: no lattice, no free points
        return result;
    }
    if (tooLong) return result;
    ReadFreeSection(in, line, set, result);
    result.pointsRead = result.freeRead;
    return result;
}

bool LoadPoints(const std::string& path, ControlPointSet& set, PointFileResult* result,
                bool readFreeAfterLattice) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const PointFileResult r = ReadPoints(in, set, readFreeAfterLattice);
    if (result) *result = r;
    // True whenever the file opened, even when nothing matched; callers check the result's
    // content.
    return true;
}

} // namespace velmora
