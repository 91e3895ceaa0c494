/*
 * Reads and writes a control-point set as JSON through nlohmann::json. ParsePointsJson checks an
 * object with optional corners, grid and free sections into a copy of the set, and replaces the
 * caller's set only once all of it parses. ReadPointsJson wraps that parse with a size-limited
 * file read. PointsToJson writes the same layout back one point per line, adding status and
 * residual fields, plus an optional crs block that ParsePointsCrs reads on its own. Each failure
 * of a reader leaves a message in `error` that names where in the document it arose.
 */
#include "workflow/PointsJson.h"

#include "base/FileUtil.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace velmora {

namespace {

using nlohmann::json;

// Reads [a, b] of two finite numbers.
bool ReadPair(const json& object, const char* key, double& a, double& b, const std::string& where,
              std::string& error) {
    // A missing key and a wrong shape get different messages, for example `corners[2]: missing
    // "ground"`.
    const auto it = object.find(key);
    if (it == object.end()) {
        error = where + ": missing \"" + key + "\"";
        return false;
    }
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number()) {
        error = where + ": \"" + key + "\" must be an array of two numbers";
        return false;
    }
    a = (*it)[0].get<double>();
    b = (*it)[1].get<double>();
    // Non-finite values are refused, so no infinity or NaN reaches the point set.
    if (!std::isfinite(a) || !std::isfinite(b)) {
        error = where + ": \"" + key + "\" is not finite";
        return false;
    }
    return true;
}

bool ReadImagePair(const json& object, const std::string& where, ImagePoint& p, std::string& error) {
    double x = 0, y = 0;
    if (!ReadPair(object, "image", x, y, where, error)) return false;
    // Image positions are single precision; beyond that range they are no positions.
    if (std::fabs(x) > 1e9 || std::fabs(y) > 1e9) {
        error = where + ": \"image\" is out of range";
        return false;
    }
    p = {static_cast<float>(x), static_cast<float>(y)};
    return true;
}

bool ReadInt(const json& object, const char* key, int lo, int hi, int& value, const std::string& where,
             std::string& error) {
    const auto it = object.find(key);
    // Only JSON integers pass, so a value written as 2.0 is refused.
    if (it == object.end() || !it->is_number_integer()) {
        error = where + ": \"" + key + "\" must be a whole number";
        return false;
    }
    // The value is read as 64-bit before the bounds check, so a large number is compared before
    // any narrowing to int.
    const auto v = it->get<int64_t>();
    if (v < lo || v > hi) {
        error = where + ": \"" + key + "\" must lie in " + std::to_string(lo) + ".." + std::to_string(hi);
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

// Per-row and per-column ranges of the points whose ground is not exactly (-1, -1).
void FillRanges(ControlPointSet& s) {
    // Points are walked in row-major order. This gives each row's lowest and highest listed index
    // and each column's topmost and bottommost, and a first value is set only while it is still
    // negative. For example, with 3 columns and only column 2 listed in row 1, rowFirst[1] =
    // rowLast[1] = 5.
    for (int r = 0; r < s.gridRows; ++r)
        for (int c = 0; c < s.gridColumns; ++c) {
            const int k = r * s.gridColumns + c;
            const GroundPoint& g = s.gridGround[k];
            if (g.X == -1.0 && g.Y == -1.0) continue;
            if (s.rowFirst[r] < 0) s.rowFirst[r] = k;
            s.rowLast[r] = k;
            if (s.columnFirst[c] < 0) s.columnFirst[c] = k;
            s.columnLast[c] = k;
        }
}

// Shortest text that reads back as the same float.
json FloatNumber(float v) {
    // to_chars without a precision gives the shortest text that reads back as the same float.
    // Parsing that text as a double then writes 0.1 rather than the widened 0.10000000149011612.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    double d = v;
    std::from_chars(buf, res.ptr, d);
    return d;
}

json PointJson(double X, double Y, ImagePoint image) {
    return json{{"ground", json::array({X, Y})}, {"image", json::array({FloatNumber(image.x), FloatNumber(image.y)})}};
}

} // namespace

bool ParsePointsJson(const std::string& text, ControlPointSet& points, std::string& error) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        error = std::string("not valid JSON: ") + e.what();
        return false;
    }
    if (!root.is_object()) {
        error = "the top level must be an object";
        return false;
    }
    // Sections absent from the text come back empty because the copy starts cleared, and a failed
    // parse leaves `points` untouched.
    ControlPointSet s = points;
    s.ResetCornerPositions();
    s.DropLattice();
    s.ClearFreePoints();

    // A set of free points alone (as the text format carries it) has no corners.
    const auto corners = root.find("corners");
    // A null section is treated the same as an absent one; the same holds for grid and free below.
    const bool hasCorners = corners != root.end() && !corners->is_null();
    if (hasCorners && (!corners->is_array() || corners->size() != 4)) {
        error = "\"corners\" must be an array of four points (top-left, top-right, bottom-right, bottom-left)";
        return false;
    }
    for (int i = 0; hasCorners && i < 4; ++i) {
        const json& c = (*corners)[i];
        const std::string where = "corners[" + std::to_string(i) + "]";
        if (!c.is_object()) {
            error = where + ": must be an object";
            return false;
        }
        if (!ReadPair(c, "ground", s.cornerGround[i].X, s.cornerGround[i].Y, where, error)) return false;
        if (!ReadImagePair(c, where, s.cornerImage[i], error)) return false;
    }

    if (const auto grid = root.find("grid"); grid != root.end() && !grid->is_null()) {
        if (!grid->is_object()) {
            error = "\"grid\" must be an object";
            return false;
        }
        int columns = 0, rows = 0;
        if (!ReadInt(*grid, "columns", 2, kMaxPointsJsonLatticeSide, columns, "grid", error)) return false;
        if (!ReadInt(*grid, "rows", 2, kMaxPointsJsonLatticeSide, rows, "grid", error)) return false;
        const auto list = grid->find("points");
        if (list == grid->end() || !list->is_array()) {
            error = "grid: \"points\" must be an array";
            return false;
        }
        s.ResetLattice(columns, rows);
        // `seen` catches a lattice position given twice; positions never given keep the values
        // ResetLattice left.
        std::vector<bool> seen(static_cast<size_t>(columns) * rows, false);
        for (size_t n = 0; n < list->size(); ++n) {
            const json& p = (*list)[n];
            const std::string where = "grid.points[" + std::to_string(n) + "]";
            if (!p.is_object()) {
                error = where + ": must be an object";
                return false;
            }
            int c = 0, r = 0;
            if (!ReadInt(p, "col", 0, columns - 1, c, where, error)) return false;
            if (!ReadInt(p, "row", 0, rows - 1, r, where, error)) return false;
            // The index is row-major: col 2, row 1 in a 5-column grid gives 7, the same index the
            // writer derives.
            const int k = r * columns + c;
            if (seen[k]) {
                error = where + ": column " + std::to_string(c) + ", row " + std::to_string(r) + " given twice";
                return false;
            }
            seen[k] = true;
            GroundPoint& g = s.gridGround[k];
            if (!ReadPair(p, "ground", g.X, g.Y, where, error)) return false;
            if (!ReadImagePair(p, where, s.gridImage[k], error)) return false;
            // Id is the lattice index only when the ground is non-negative, and -1 otherwise.
            g.Id = (g.X >= 0 && g.Y >= 0) ? k : -1;
        }
        // The valid count and row/column ranges depend on the whole lattice, so they are derived
        // only after every point is read.
        s.RecountValid();
        FillRanges(s);
    }

    if (const auto free = root.find("free"); free != root.end() && !free->is_null()) {
        if (!free->is_array()) {
            error = "\"free\" must be an array";
            return false;
        }
        for (size_t n = 0; n < free->size(); ++n) {
            const json& p = (*free)[n];
            const std::string where = "free[" + std::to_string(n) + "]";
            if (!p.is_object()) {
                error = where + ": must be an object";
                return false;
            }
            // Free points carry Id -1 whatever their ground.
            GroundPoint g{-1.0, -1.0, -1, 0};
            ImagePoint im;
            if (!ReadPair(p, "ground", g.X, g.Y, where, error)) return false;
            if (!ReadImagePair(p, where, im, error)) return false;
            s.freeGround.push_back(g);
            s.freeImage.push_back(im);
        }
    }
    // The caller's set changes only here, after every section has parsed.
    points = std::move(s);
    return true;
}

bool ReadPointsJson(const std::string& path, ControlPointSet& points, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    // The size is checked before any allocation; a failed tellg returns a negative value and is
    // refused here.
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > kMaxPointsJsonBytes) {
        error = path + ": file too large for a control-point file";
        return false;
    }
    in.seekg(0);
    std::string text(static_cast<size_t>(size), '\0');
    if (!in.read(text.data(), size)) {
        error = "cannot read " + path;
        return false;
    }
    if (!ParsePointsJson(text, points, error)) {
        // The path is put in front of the parser's message, for example `file.json: grid: "rows"
        // must be a whole number`.
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::optional<PointsCrs> ParsePointsCrs(const std::string& text) {
    // With exceptions off, bad JSON parses to a discarded value that is not an object, so the
    // function returns nullopt instead of throwing.
    const json root = json::parse(text, nullptr, false);
    if (!root.is_object() || !root.contains("crs") || !root["crs"].is_object()) return std::nullopt;
    const json& c = root["crs"];
    for (const char* key : {"datum", "centralMeridian", "scaleDenominator"})
        if (!c.contains(key) || !c[key].is_number()) return std::nullopt;
    // The datum is read as a number, so 1.0 is accepted as 1; only 0, 1 and 2 pass.
    const double datum = c["datum"].get<double>();
    PointsCrs crs{0, c["centralMeridian"].get<double>(), c["scaleDenominator"].get<double>()};
    if (!(datum == 0 || datum == 1 || datum == 2) || !(crs.centralMeridian > 0 && crs.centralMeridian <= 180) ||
        !(crs.scaleDenominator > 0 && crs.scaleDenominator <= 1e7))
        return std::nullopt;
    crs.datum = static_cast<int>(datum);
    return crs;
}

std::string PointsToJson(const ControlPointSet& s, const std::optional<PointsCrs>& crs) {
    // One point per line: readable, and diffs of edited files stay small.
    std::string out = "{\n  \"corners\": [\n";
    // How the extraction placed a point, and its distance in pixels from the
    // smooth transform through the measured points.
    auto withStatus = [](json p, PointStatus status, float residual) {
        // A point with status None gets no extra fields. A predicted point gets a status but no
        // residual. Residuals are rounded to two decimals, so 1.234 is written as 1.23.
        if (status == PointStatus::None) return p;
        p["status"] = PointStatusName(status);
        if (status != PointStatus::Predicted) p["residual"] = std::round(static_cast<double>(residual) * 100.0) / 100.0;
        return p;
    };
    for (int i = 0; i < 4; ++i)
        out += "    " +
               withStatus(PointJson(s.cornerGround[i].X, s.cornerGround[i].Y, s.cornerImage[i]), s.cornerStatus[i],
                          s.cornerResidual[i])
                   .dump() +
               (i < 3 ? ",\n" : "\n");
    out += "  ]";
    if (s.HasLattice()) {
        out += ",\n  \"grid\": {\"columns\": " + std::to_string(s.gridColumns) +
               ", \"rows\": " + std::to_string(s.gridRows) + ", \"points\": [";
        bool first = true;
        // The loop is bounded by the smallest of the lattice size and both vectors.
        const int n = std::min<int>(s.LatticeSize(), std::min(s.gridGround.size(), s.gridImage.size()));
        for (int k = 0; k < n; ++k) {
            const GroundPoint& g = s.gridGround[k];
            const ImagePoint& im = s.gridImage[k];
            // Positions whose ground and image are all exactly -1 are left out of the file.
            if (g.X == -1.0 && g.Y == -1.0 && im.x == -1.0f && im.y == -1.0f) continue;
            json p = PointJson(g.X, g.Y, im);
            // Column and row come from the index: k = 7 with 5 columns gives col 2, row 1.
            p["col"] = k % s.gridColumns;
            p["row"] = k / s.gridColumns;
            p = withStatus(std::move(p), s.GridStatus(k), s.GridResidual(k));
            out += std::string(first ? "\n" : ",\n") + "    " + p.dump();
            first = false;
        }
        // An empty points list closes on the same line as "[]}".
        out += first ? "]}" : "\n  ]}";
    }
    if (s.FreeCount() > 0) {
        out += ",\n  \"free\": [";
        // Free points are written without status or residual.
        for (int k = 0; k < s.FreeCount(); ++k)
            out += std::string(k ? ",\n" : "\n") + "    " +
                   PointJson(s.freeGround[k].X, s.freeGround[k].Y, s.freeImage[k]).dump();
        out += "\n  ]";
    }
    // The crs block is written last, and only when one is given.
    if (crs)
        out += ",\n  \"crs\": " + json{{"datum", crs->datum},
                                         {"centralMeridian", crs->centralMeridian},
                                         {"scaleDenominator", crs->scaleDenominator}}
                                        .dump();
    out += "\n}\n";
    return out;
}

bool WritePointsJson(const std::string& path, const ControlPointSet& points, std::string& error,
                     const std::optional<PointsCrs>& crs) {
    // Any write failure gives only the generic message naming the path.
    if (!WriteBytesAtomically(path, PointsToJson(points, crs))) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace velmora
