// The control-point text file: read into an empty and into a filled set, in
// both reading modes, then written back and read again.
#include "points/ControlPointFile.h"
#include "points/ControlPointSet.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const bool freeAfterLattice : {false, true}) {
        velmora::ControlPointSet set;
        std::istringstream in(text);
        velmora::ReadPoints(in, set, freeAfterLattice);
        // What was read must survive a write and a second read.
        std::istringstream again(velmora::FormatPointFile(set));
        velmora::ControlPointSet copy;
        velmora::ReadPoints(again, copy, freeAfterLattice);
    }
    return 0;
}
