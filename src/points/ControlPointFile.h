#pragma once
// Control-point text files: a lattice section (or the marker "0"), then an
// optional free-point section. GBK labels, fixed-width right-aligned fields,
// CR LF when written; LF or CR LF accepted when read.
//
// Values too wide for their field (image coordinates from 10000 px, ground
// coordinates from 1e8 m, counts from 1000) are written as the C format widens
// them, so a field may touch the one before it. The reader splits such a line
// by the fixed field widths and the fixed number of decimals of each field;
// lines whose fields are all blank-separated are read as plain numbers.
#include "points/ControlPointSet.h"

#include <iosfwd>
#include <string>

namespace velmora {

// The file's text (GBK, CR LF): the lattice section when gridValidCount > 0,
// otherwise the marker 0; then the free points, if any.
std::string FormatPointFile(const ControlPointSet& set);
// Writes FormatPointFile atomically; false when the file cannot be written
// (what was at `path` before stays).
bool SavePoints(const std::string& path, const ControlPointSet& set);

enum class PointFileContent {
    Nothing,     // no marker, or a section head that did not match: the set is unchanged
    Lattice,     // the lattice was replaced (free points untouched)
    FreePoints,  // the lattice was dropped and free points appended
};

struct PointFileResult {
    PointFileContent content = PointFileContent::Nothing;
    int pointsRead = 0;  // point lines stored (lattice) or appended (free)
    int freeRead = 0;    // free points appended
    bool complete = false;  // every line the file announced was read
};

// Reads a control-point file into `set` as far as it matches. The program
// ignores a free section behind a lattice; a converter that must not lose
// points reads it too (`readFreeAfterLattice`).
PointFileResult ReadPoints(std::istream& in, ControlPointSet& set, bool readFreeAfterLattice = false);
// Opens and reads `path`; false when it cannot be opened (set unchanged).
bool LoadPoints(const std::string& path, ControlPointSet& set, PointFileResult* result = nullptr,
                bool readFreeAfterLattice = false);

} // namespace velmora
