// velmora-cli compare-points: how far extracted control points lie from the
// generator's truth, in scan pixels.
#include "base/Format.h"
#include "cli/Command.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::cli {
namespace {

constexpr const char* kUsage = "compare-points POINTS.json TRUTH.json [--tolerance PX]";
// Exit status when the figures miss the goal (2 is a file that cannot be read).
constexpr int kMiss = 3;

struct Pt {
    double X, Y, x, y;
    bool doubtful = false;  // the extraction did not report it as found
    // Border points: the frame side ('t', 'b', 'l', 'r'; 0 unknown) and
    // whether the kilometre line crossing it there is an easting.
    char side = 0;
    bool easting = false;
};

// A point left where the other points put it ("predicted") was not measured:
// its missed line is named and the run ends with exit 3, so it is a flag,
// not a point reported found.
bool NotVouchedFor(const std::string& status) { return status == "doubtful" || status == "predicted"; }

bool Load(const std::string& path, nlohmann::json& j, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    j = nlohmann::json::parse(ss.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = path + " is not a JSON object";
        return false;
    }
    return true;
}

// Points of an array of {"ground":[X,Y],"image":[x,y]}; malformed entries are skipped.
std::vector<Pt> Points(const nlohmann::json& arr) {
    std::vector<Pt> out;
    if (!arr.is_array()) return out;
    for (const auto& p : arr) {
        if (!p.is_object() || !p.contains("ground") || !p.contains("image")) continue;
        const auto &g = p["ground"], &i = p["image"];
        if (!g.is_array() || !i.is_array() || g.size() != 2 || i.size() != 2) continue;
        if (!g[0].is_number() || !g[1].is_number() || !i[0].is_number() || !i[1].is_number()) continue;
        Pt pt{g[0].get<double>(), g[1].get<double>(), i[0].get<double>(), i[1].get<double>(),
              NotVouchedFor(p.value("status", std::string()))};
        const std::string side = p.contains("side") && p["side"].is_string() ? p["side"].get<std::string>() : "";
        if (side.size() == 1) pt.side = side[0];
        pt.easting = p.value("line", std::string()) == "easting";
        out.push_back(pt);
    }
    return out;
}

struct Options {
    std::string points, truth;
    double tolerance = 1.0;
};

int Compare(const Options& o) {
    const std::vector<std::string> files = {o.points, o.truth};
    const double tolerance = o.tolerance;
    nlohmann::json found, truth;
    std::string error;
    if (!Load(files[0], found, error) || !Load(files[1], truth, error)) {
        std::fprintf(stderr, "velmora-cli compare-points: %s\n", error.c_str());
        return 2;
    }
    const std::vector<Pt> truthGrid = Points(truth.value("grid", nlohmann::json()));
    const std::vector<Pt> truthBorder = Points(truth.value("border", nlohmann::json()));
    const std::vector<Pt> truthCorners = Points(truth.value("corners", nlohmann::json()));
    // Listed lattice points, without the four lattice corners (the sheet
    // corners, compared on their own).
    std::vector<Pt> listed, edge;  // edge: on the lattice's outer rows and columns, where border points are
    if (found.contains("grid") && found["grid"].is_object()) {
        const auto& grid = found["grid"];
        const int columns = grid.value("columns", 0), rows = grid.value("rows", 0);
        const auto& points = grid.value("points", nlohmann::json());
        for (size_t k = 0; points.is_array() && k < points.size(); ++k) {
            const auto& q = points[k];
            if (!q.is_object()) continue;
            const int c = q.value("col", -1), r = q.value("row", -1);
            if ((c == 0 || c == columns - 1) && (r == 0 || r == rows - 1)) continue;
            const bool onEdge = c == 0 || c == columns - 1 || r == 0 || r == rows - 1;
            // On the top and bottom rows the lattice holds eastings' crossings
            // with the frame, on the outer columns northings'.
            const char side = r == 0 ? 't' : r == rows - 1 ? 'b' : c == 0 ? 'l' : c == columns - 1 ? 'r' : 0;
            for (Pt p : Points(nlohmann::json::array({q}))) {
                p.side = side;
                p.easting = side == 't' || side == 'b';
                if (p.x >= 0 && p.y >= 0 && p.X >= 0 && p.Y >= 0) (onEdge ? edge : listed).push_back(p);
            }
        }
    }
    const std::vector<Pt> corners = Points(found.value("corners", nlohmann::json()));
    // Intersections are matched by both coordinates, wherever the lattice holds them.
    std::vector<Pt> interior = listed;
    interior.insert(interior.end(), edge.begin(), edge.end());

    // Interior intersections: matched by their ground position.
    // Points off by more than the tolerance that the extraction reported as found.
    int wrongFound = 0;
    // Points the extraction flagged as doubtful, and how many of them really were off.
    int flagged = 0, flaggedOff = 0;
    auto countFlag = [&](const Pt& p, double e) {
        flagged += p.doubtful;
        flaggedOff += p.doubtful && e > tolerance;
    };
    int within = 0, matched = 0;
    double sum2 = 0, worst = 0;
    for (const Pt& t : truthGrid) {
        for (const Pt& p : interior) {
            if (std::fabs(p.X - t.X) > 0.5 || std::fabs(p.Y - t.Y) > 0.5) continue;
            const double e = std::hypot(p.x - t.x, p.y - t.y);
            ++matched;
            within += e <= tolerance;
            wrongFound += e > tolerance && !p.doubtful;
            countFlag(p, e);
            sum2 += e * e;
            worst = std::max(worst, e);
            break;
        }
    }
    // Border points: a border point of the extraction on the same kilometre
    // line, nearest the truth's crossing with the frame. An interior point on
    // that line is another point, however near. Where the truth names the
    // side and the line, only a crossing of that line with that side matches:
    // where the grid converges, a northing may cross the top frame a few
    // metres from an easting's crossing whose northing rounds to it.
    int borderMatched = 0;
    // Frame points off by more than the tolerance that the extraction reported as found.
    int borderWrongFound = 0;
    double borderWorst = 0;
    for (const Pt& t : truthBorder) {
        const Pt* best = nullptr;
        double bestOff = 100;  // metres along the line
        for (const Pt& p : edge) {
            if (t.side && (p.side != t.side || p.easting != t.easting)) continue;
            const bool sameE = std::fabs(p.X - t.X) < 0.5 && (!t.side || t.easting);
            const bool sameN = std::fabs(p.Y - t.Y) < 0.5 && (!t.side || !t.easting);
            const double along = sameE ? std::fabs(p.Y - t.Y) : sameN ? std::fabs(p.X - t.X) : 1e300;
            if (along < bestOff) best = &p, bestOff = along;
        }
        if (!best) continue;
        ++borderMatched;
        const double e = std::hypot(best->x - t.x, best->y - t.y);
        borderWorst = std::max(borderWorst, e);
        borderWrongFound += e > tolerance && !best->doubtful;
        countFlag(*best, e);
    }
    std::string cornerText;
    double cornerWorst = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (i < corners.size() && i < truthCorners.size() && corners[i].x >= 0 && corners[i].y >= 0) {
            const double e = std::hypot(corners[i].x - truthCorners[i].x, corners[i].y - truthCorners[i].y);
            cornerWorst = std::max(cornerWorst, e);
            wrongFound += e > tolerance && !corners[i].doubtful;
            countFlag(corners[i], e);
            cornerText += Format(" %.2f", e);
        } else {
            cornerWorst = 1e9;
            cornerText += " -";
        }
    }
    const size_t expected = truthGrid.size();
    const double share = expected ? 100.0 * within / static_cast<double>(expected) : 0.0;
    const double rms = matched ? std::sqrt(sum2 / matched) : 0.0;
    // Goals: 99 % of the intersections within 1 px, RMS 0.3 px, corners within 1 px.
    const bool met = expected > 0 && share >= 99.0 && rms <= 0.3 && cornerWorst <= 1.0;
    std::printf("%s\n", Format("expected %zu listed %d within %.1fpx %d (%.1f%%) rms %.3f max %.3f corners%s "
                               "border %d/%zu max %.2f border-wrong-found %d wrong-found %d flagged %d (%d off) %s",
                               expected, matched, tolerance, within, share, rms, worst, cornerText.c_str(),
                               borderMatched, truthBorder.size(), borderWorst, borderWrongFound, wrongFound, flagged, flaggedOff,
                               met ? "ok" : "MISS")
                            .c_str());
    return met ? 0 : kMiss;
}

// A field of the wrong type makes the JSON library throw; that is a bad file, not a crash.
int RunCompare(const Options& o) {
    try {
        return Compare(o);
    } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "velmora-cli compare-points: malformed file: %s\n", e.what());
        return 2;
    }
}

CommandRunner SetUp(CLI::App& command) {
    auto o = std::make_shared<Options>();
    command.add_option("POINTS", o->points, "POINTS.json written by extract")->required();
    command.add_option("TRUTH", o->truth, "TRUTH.json written by synth")->required();
    command.add_option("--tolerance", o->tolerance, "pixels within which a point counts as found (default 1)")
        ->check(NumberIn(0, 1e6, true));
    return [o] { return RunCompare(*o); };
}

const CommandRegistrar reg("compare-points", kUsage,
                           "How far extracted control points lie from the generator's truth, in scan pixels.",
                           &SetUp);

} // namespace
} // namespace velmora::cli
