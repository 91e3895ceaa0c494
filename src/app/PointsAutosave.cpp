/*
 * Writes the control points, the panel's sheet description and the table's mode as a line-based
 * text file, and reads them back. Each line is a tag followed by blank-separated numbers or, for
 * paths and the sheet number, the rest of the line. EncodeAutosave writes the lines and
 * DecodeAutosave rejects the whole file on any bad line, a missing end line or lattice lists of
 * the wrong length. PointsAutosave places the file beside the scan, falling back to a hashed name
 * in a state folder, and picks the newer one when reading. AutosaveDocument, DiscardAutosave and
 * RestoreAutosave connect this to the open document and the point table.
 */
#include "app/PointsAutosave.h"

#include "app/DlgMapPara.h"
#include "app/PointTable.h"
#include "app/PointEdit.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "base/FileUtil.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace velmora {
namespace {

// The first line of every file must start with this text, or decoding gives nullopt.
constexpr const char* kMagic = "velmora-autosave 1";
constexpr const char* kSuffix = ".autosave";

// Shortest text that reads back to the same value.
template <class T>
std::string Exact(T v) {
    char buf[64];
    // to_chars writes no terminator, so the string is built from the start of the buffer up to
    // r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Reads one blank-separated word and succeeds only if the whole word is the number. For example,
// "12x" fails, and so does "-1" for an unsigned type.
template <class T>
bool ReadNumber(std::istringstream& in, T& v) {
    std::string word;
    if (!(in >> word)) return false;
    const auto r = std::from_chars(word.data(), word.data() + word.size(), v);
    return r.ec == std::errc() && r.ptr == word.data() + word.size();
}

// Collects the file's text in memory so that Write can store it in one atomic step.
class Writer {
public:
    template <class... T>
    void Line(const char* tag, const T&... values) {
        out_ << tag;
        ((out_ << ' ' << Exact(values)), ...);
        out_ << '\n';
    }
    // Writes the text unescaped. With empty text the line is the tag plus one trailing blank, as
    // for the magic and end lines.
    void Text(const char* tag, const std::string& text) { out_ << tag << ' ' << text << '\n'; }
    template <class T>
    void List(const char* tag, const std::vector<T>& values) {
        out_ << tag << ' ' << values.size();
        for (const T& v : values) out_ << ' ' << Exact(static_cast<double>(v));
        out_ << '\n';
    }
    std::string Take() { return out_.str(); }

private:
    std::ostringstream out_;
};

template <class T>
bool ReadList(std::istringstream& in, std::vector<T>& values) {
    size_t n = 0;
    // The count is capped before the resize, so a corrupt count cannot ask for a huge allocation.
    if (!ReadNumber(in, n) || n > 100000000) return false;
    values.resize(n);
    for (T& v : values) {
        double d = 0;
        if (!ReadNumber(in, d)) return false;
        v = static_cast<T>(d);
    }
    return true;
}

// Text after the tag and its one blank, to the end of the line.
std::string Rest(const std::string& line, const std::string& tag) {
    // For example, "scan /maps/a.tif" gives "/maps/a.tif", while "scan " (empty text written by
    // Text) gives an empty string.
    return line.size() > tag.size() + 1 ? line.substr(tag.size() + 1) : std::string();
}

// One line of the file into `c`; false for a line that does not read.
bool ReadLine(const std::string& line, AutosaveContent& c) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    ControlPointSet& p = c.points;
    SheetDescription& s = c.panel.sheet;
    // Tags may come in any order. Ground, image and free lines append, so their order in the file
    // is the order of the points.
    if (tag == "scan") c.scanPath = Rest(line, tag);
    else if (tag == "saved") c.savedPointsPath = Rest(line, tag);
    else if (tag == "sheet") s.sheetNumber = Rest(line, tag);
    else if (tag == "table") {
        int corners = 1;
        if (!ReadNumber(in, corners)) return false;
        c.editingCorners = corners != 0;
    } else if (tag == "panel") {
        int standard = 1, datum = 1, units = 1;
        if (!(ReadNumber(in, standard) && ReadNumber(in, datum) && ReadNumber(in, units) &&
              ReadNumber(in, s.scaleDenominator) && ReadNumber(in, s.gridSpacing) &&
              ReadNumber(in, s.centralMeridian) && ReadNumber(in, s.scanDpi)))
            return false;
        // A datum outside 0 to 2, or units other than 0 or 1, rejects the line before any cast.
        if (datum < 0 || datum > 2 || (units != 0 && units != 1)) return false;
        s.standardSheet = standard != 0;
        s.datum = static_cast<Datum>(datum);
        c.panel.cornerUnits = static_cast<CornerUnits>(units);
        return true;
    } else if (tag == "corner") {
        int i = -1, status = 0;
        // The corner index is range-checked before it is used to index the four corner slots.
        if (!ReadNumber(in, i) || i < 0 || i > 3) return false;
        // The status is stored before its range check, but a failed check fails the whole decode,
        // so no out-of-range status leaves DecodeAutosave.
        return ReadNumber(in, p.cornerGround[i].X) && ReadNumber(in, p.cornerGround[i].Y) &&
               ReadNumber(in, p.cornerImage[i].x) && ReadNumber(in, p.cornerImage[i].y) &&
               ReadNumber(in, p.cornerLongitude[i]) && ReadNumber(in, p.cornerLatitude[i]) &&
               ReadNumber(in, status) && ReadNumber(in, p.cornerResidual[i]) &&
               (p.cornerStatus[i] = static_cast<PointStatus>(status), status >= 0 && status <= 3);
    } else if (tag == "lattice") {
        if (!(ReadNumber(in, p.gridColumns) && ReadNumber(in, p.gridRows) && ReadNumber(in, p.gridValidCount) &&
              ReadNumber(in, p.rowSearchHeight) && ReadNumber(in, p.columnSearchWidth)))
            return false;
        // Negative sizes and lattices with more than ten million points are rejected. The ground
        // and image counts are matched against this size only after the end line.
        if (p.gridColumns < 0 || p.gridRows < 0 || p.LatticeSize() > 10000000) return false;
    } else if (tag == "ground") {
        GroundPoint g;
        if (!(ReadNumber(in, g.X) && ReadNumber(in, g.Y) && ReadNumber(in, g.Id) && ReadNumber(in, g.Reserved)))
            return false;
        p.gridGround.push_back(g);
    } else if (tag == "image") {
        ImagePoint i;
        if (!(ReadNumber(in, i.x) && ReadNumber(in, i.y))) return false;
        p.gridImage.push_back(i);
    } else if (tag == "free") {
        GroundPoint g;
        ImagePoint i;
        if (!(ReadNumber(in, g.X) && ReadNumber(in, g.Y) && ReadNumber(in, g.Id) && ReadNumber(in, g.Reserved) &&
              ReadNumber(in, i.x) && ReadNumber(in, i.y)))
            return false;
        p.freeGround.push_back(g);
        p.freeImage.push_back(i);
    } else if (tag == "rowFirst") return ReadList(in, p.rowFirst);
    else if (tag == "rowLast") return ReadList(in, p.rowLast);
    else if (tag == "columnFirst") return ReadList(in, p.columnFirst);
    else if (tag == "columnLast") return ReadList(in, p.columnLast);
    else if (tag == "gridResidual") return ReadList(in, p.gridResidual);
    else if (tag == "gridStatus") {
        std::vector<int> status;
        if (!ReadList(in, status)) return false;
        // Cleared first, so a repeated gridStatus line replaces the earlier one instead of adding
        // to it.
        p.gridStatus.clear();
        for (int v : status) {
            if (v < 0 || v > 3) return false;
            p.gridStatus.push_back(static_cast<PointStatus>(v));
        }
    } else {
        // An unknown tag, including the empty tag of a blank line, rejects the whole file.
        return false;
    }
    return true;
}

std::filesystem::file_time_type ModifiedTime(const std::string& path, bool& exists) {
    std::error_code ec;
    // On failure ec is set and the time is not meaningful. Callers must look at exists before
    // using it.
    const auto t = std::filesystem::last_write_time(path, ec);
    exists = !ec;
    return t;
}

// nullopt when the file cannot be opened or its text does not decode.
std::optional<AutosaveContent> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return DecodeAutosave(text.str());
}

// A short stable name for a scan path in the shared state folder.
std::string PathHash(const std::string& path) {
    // Prints the 64-bit hash in hexadecimal, up to 16 digits, so a 17-byte buffer is enough. Equal
    // file names from different folders get different state names.
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char ch : path) h = (h ^ ch) * 1099511628211ull;
    char buf[17];
    const auto r = std::to_chars(buf, buf + sizeof buf, h, 16);
    return std::string(buf, r.ptr);
}

std::string FileName(const std::string& path) {
    // Splits only at '/'. A path without one is returned whole.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string EncodeAutosave(const AutosaveContent& c) {
    Writer w;
    const ControlPointSet& p = c.points;
    const SheetDescription& s = c.panel.sheet;
    // The magic line is written first and the end line last; DecodeAutosave requires both.
    w.Text(kMagic, {});
    w.Text("scan", c.scanPath);
    w.Text("saved", c.savedPointsPath);
    w.Line("table", c.editingCorners ? 1 : 0);
    // An unset datum is written as Xian1980. A file read back therefore always holds a datum.
    w.Line("panel", s.standardSheet ? 1 : 0, static_cast<int>(s.datum.value_or(Datum::Xian1980)),
           static_cast<int>(c.panel.cornerUnits), s.scaleDenominator, s.gridSpacing, s.centralMeridian, s.scanDpi);
    w.Text("sheet", s.sheetNumber);
    for (int i = 0; i < 4; ++i)
        w.Line("corner", i, p.cornerGround[i].X, p.cornerGround[i].Y, p.cornerImage[i].x, p.cornerImage[i].y,
               p.cornerLongitude[i], p.cornerLatitude[i], static_cast<int>(p.cornerStatus[i]), p.cornerResidual[i]);
    w.Line("lattice", p.gridColumns, p.gridRows, p.gridValidCount, p.rowSearchHeight, p.columnSearchWidth);
    for (const GroundPoint& g : p.gridGround) w.Line("ground", g.X, g.Y, g.Id, g.Reserved);
    for (const ImagePoint& i : p.gridImage) w.Line("image", i.x, i.y);
    w.List("rowFirst", p.rowFirst);
    w.List("rowLast", p.rowLast);
    w.List("columnFirst", p.columnFirst);
    w.List("columnLast", p.columnLast);
    std::vector<int> status;
    for (PointStatus st : p.gridStatus) status.push_back(static_cast<int>(st));
    w.List("gridStatus", status);
    w.List("gridResidual", p.gridResidual);
    // Free points are written in pairs, up to the shorter of the two lists.
    for (size_t k = 0; k < p.freeGround.size() && k < p.freeImage.size(); ++k)
        w.Line("free", p.freeGround[k].X, p.freeGround[k].Y, p.freeGround[k].Id, p.freeGround[k].Reserved,
               p.freeImage[k].x, p.freeImage[k].y);
    w.Text("end", {});
    return w.Take();
}

std::optional<AutosaveContent> DecodeAutosave(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    // Anything before the magic, such as a leading blank line, makes the text not an autosave.
    if (!std::getline(in, line) || line.rfind(kMagic, 0) != 0) return std::nullopt;
    AutosaveContent c;
    bool ended = false;
    while (std::getline(in, line)) {
        // Lines after the end line are never read.
        if (line.rfind("end", 0) == 0) {
            ended = true;
            break;
        }
        if (!ReadLine(line, c)) return std::nullopt;
    }
    const ControlPointSet& p = c.points;
    const size_t lattice = static_cast<size_t>(p.LatticeSize());
    // Without an end line the file counts as cut short. The grid ground and image lines must each
    // number exactly LatticeSize().
    if (!ended || p.gridGround.size() != lattice || p.gridImage.size() != lattice) return std::nullopt;
    // A status list may be absent, but if present it must cover the whole lattice.
    if (!p.gridStatus.empty() && p.gridStatus.size() != lattice) return std::nullopt;
    return c;
}

std::string PointsAutosave::BesidePath(const std::string& scanPath) { return scanPath + kSuffix; }

std::string PointsAutosave::StatePath(const std::string& scanPath) const {
    if (stateFolder_.empty()) return {};
    // For example, for "/maps/a.tif" the name is the hash of the full path, then "-a.tif", then
    // ".autosave". An empty state folder means there is no fallback place.
    return stateFolder_ + "/" + PathHash(scanPath) + "-" + FileName(scanPath) + kSuffix;
}

bool PointsAutosave::Write(const AutosaveContent& content) const {
    const std::string text = EncodeAutosave(content);
    // The scan's folder is tried first; the state folder is used only when that write fails.
    if (WriteBytesAtomically(BesidePath(content.scanPath), text)) {
        // The newest one is beside the scan: an older one in the state folder would only mislead.
        if (const std::string other = StatePath(content.scanPath); !other.empty()) std::remove(other.c_str());
        return true;
    }
    const std::string state = StatePath(content.scanPath);
    if (state.empty()) return false;
    std::error_code ec;
    // A failure to create the folder is not reported here; the write below then fails and returns
    // false.
    std::filesystem::create_directories(stateFolder_, ec);
    return WriteBytesAtomically(state, text);
}

std::optional<AutosaveContent> PointsAutosave::Find(const std::string& scanPath) const {
    std::optional<AutosaveContent> best;
    std::filesystem::file_time_type bestTime{};
    // Both places are checked. The later one must be strictly newer to win, so on a tie the file
    // beside the scan is kept.
    for (const std::string& path : {BesidePath(scanPath), StatePath(scanPath)}) {
        if (path.empty()) continue;
        bool exists = false;
        const auto when = ModifiedTime(path, exists);
        if (!exists || (best && when <= bestTime)) continue;
        auto content = ReadFile(path);
        // Another scan's autosave under a clashing name is not this one's.
        if (!content || content->scanPath != scanPath) continue;
        bool saved = false;
        // With no saved point file the autosave's own time is used, and saved stays false, so the
        // staleness test never drops it.
        const auto savedTime = content->savedPointsPath.empty() ? when : ModifiedTime(content->savedPointsPath, saved);
        // A point file that is missing, or older than the autosave, keeps the autosave as a
        // candidate.
        if (saved && savedTime >= when) continue;  // the point file holds everything since
        best = std::move(content);
        bestTime = when;
    }
    return best;
}

void PointsAutosave::Remove(const std::string& scanPath) const {
    for (const std::string& path : {BesidePath(scanPath), StatePath(scanPath)})
        if (!path.empty()) std::remove(path.c_str());
}

void AutosaveDocument(CVelmoraApp& app) {
    CVelmoraDoc* doc = app.GetCurrentDocument();
    PointTable* table = app.GetPointTableView();
    // Only a document with a source image and a path on disk gets an autosave.
    if (!doc || !table || !doc->sourceImage || doc->PathName().empty()) return;
    // An unmodified set has nothing to keep, so the stale file goes instead. This happens after a
    // save, a load, or undoing back to the saved set.
    if (!table->PointsModified()) {
        app.Autosave().Remove(doc->PathName());
        return;
    }
    AutosaveContent c;
    c.scanPath = doc->PathName();
    c.savedPointsPath = table->SavedPointsPath();
    c.editingCorners = table->editCorners;
    // The panel's fields as the form last handed them over: asking the form
    // now could reach widgets from a worker thread.
    if (const CDlgMapPara* panel = app.GetMapPanel()) c.panel = panel->Values();
    c.points = doc->points;
    // The result is ignored; when neither place takes the file there is simply no autosave.
    app.Autosave().Write(c);
}

void DiscardAutosave(CVelmoraApp& app) {
    if (CVelmoraDoc* doc = app.GetCurrentDocument(); doc && !doc->PathName().empty())
        app.Autosave().Remove(doc->PathName());
}

void RestoreAutosave(CVelmoraApp& app, const AutosaveContent& c) {
    CVelmoraDoc* doc = app.GetCurrentDocument();
    PointTable* table = app.GetPointTableView();
    CDlgMapPara* panel = app.GetMapPanel();
    // Nothing is restored unless the document, the table and the panel all exist.
    if (!doc || !table || !panel) return;
    panel->sheet = c.panel.sheet;
    panel->cornerUnits = c.panel.cornerUnits;
    // A set without a lattice sets the panel to 2 by 2, the same as a loaded free-point file.
    panel->params.gridColumns = c.points.HasLattice() ? c.points.gridColumns : 2;
    panel->params.gridRows = c.points.HasLattice() ? c.points.gridRows : 2;
    doc->standardSheet = c.panel.sheet.standardSheet;
    panel->ShowValues();
    table->SetSavedPointsPath(c.savedPointsPath);
    // The table's form first: the edit below writes the autosave again as it stands.
    table->selectedPoint = -1;
    table->SetCornerEditing(c.editingCorners);
    {
        // One undoable edit: Ctrl+Z goes back to the scan as it opened.
        PointEdit edit(app);
        doc->points = c.points;
    }
    // The table is redrawn after the edit, in the mode the autosave recorded.
    if (c.editingCorners)
        table->ShowCorners(table->coordinateMode == 1);
    else
        table->RebuildTable();
    app.GetImageView()->Invalidate();
    app.Events().PointsChanged();
    app.Events().CommandStatesChanged();
}

} // namespace velmora
