// The sheet-number parser on typed text, with the scale hint taken from the
// first byte, and the old-number helpers on their own.
#include "base/SilentUserInterface.h"
#include "mapsheet/SheetNumber.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const double kScales[] = {1000000, 500000, 250000, 200000, 100000, 50000, 25000, 10000, 5000, 0, -1, 1e300};
    const double scale = size ? kScales[data[0] % (sizeof kScales / sizeof kScales[0])] : 10000;
    const std::string text(reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);
    velmora::SilentUserInterface ui(false);  // every dialog cancelled
    velmora::SheetInfo info;
    velmora::ParseSheetNumber(ui, text, scale, info);
    velmora::ParseNewSheetNumber(ui, text, info);
    velmora::ConvertOldSheetNumber(ui, text, scale);
    velmora::SplitOldSheetNumber(text);
    return 0;
}
