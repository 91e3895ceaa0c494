#pragma once
// What a step of the sheet process has to say, as data: a code the caller
// decides by, a severity, the system's own message text and the points it
// concerns. The front end decides how a diagnostic reaches a person.
//
// A few numeric routines also write internal failure lines to standard output;
// they go through DiagnosticLine so the command-line tool can keep stdout clean.
#include <functional>
#include <string>
#include <vector>

namespace velmora {

enum class DiagnosticCode {
    Message,              // said by a step below without a code of its own
    SheetNumberRejected,  // the sheet number did not parse
    ParametersRejected,   // resolution, scale, datum or grid spacing out of range
    CornersRejected,      // the corners do not fit each other or the grid spacing
    FrameLineNotFound,    // a frame line was not found or not fitted while placing the corners
    ResolutionMismatch,   // the frame's size does not fit the stated resolution
    CornerOffShape,       // a found corner does not fit the sheet's shape
    GridNotGenerated,     // no lattice could be laid out
    GridLineNotFound,     // a grid line or segment was not found: its points stay predicted
    GridMisplaced,        // the grid lines mostly stand elsewhere than the sheet number puts them
    PointsDoubtful,       // measured points stand out from the others
    FitFailed,            // the control points do not determine the transform
    NoMethod,             // the rectification method has no residuals of its own
    RectifyFailed,        // the output could not be made
    Cancelled,            // the person asked to stop
};

enum class Severity { Info, Warning, Error };

struct Diagnostic {
    DiagnosticCode code = DiagnosticCode::Message;
    Severity severity = Severity::Warning;
    std::string text;         // the system's message, UTF-8
    std::vector<int> points;  // point numbers concerned (corners 0..3 or lattice/free numbers)
};

// Diagnostics in the order they arose.
class Diagnostics {
public:
    void Add(DiagnosticCode code, Severity severity, std::string text, std::vector<int> points = {});
    void Append(const Diagnostics& other);
    int Count(DiagnosticCode code) const;
    bool Has(DiagnosticCode code) const { return Count(code) > 0; }
    bool HasErrors() const;
    bool empty() const { return items_.empty(); }
    size_t size() const { return items_.size(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const Diagnostic& operator[](size_t i) const { return items_[i]; }

private:
    std::vector<Diagnostic> items_;
};

void DiagnosticLine(const std::string& line);
// Replaces the handler (default: the line and '\n' to stdout); returns the old one.
std::function<void(const std::string&)> SetDiagnosticHandler(std::function<void(const std::string&)> handler);

} // namespace velmora
