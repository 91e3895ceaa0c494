// The sheet-number parser on typed text, with the scale hint taken from the
// first byte, and the old-number helpers on their own.
#include "base/Diagnostics.h"
#include "mapsheet/SheetNumber.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const double kScales[] = {1000000, 500000, 250000, 200000, 100000, 50000, 25000, 10000, 5000, 0, -1, 1e300};
    const double scale = size ? kScales[data[0] % (sizeof kScales / sizeof kScales[0])] : 10000;
    const std::string text(reinterpret_cast<const char*>(data) + (size ? 1 : 0), size ? size - 1 : 0);
    velmora::Diagnostics why;
    velmora::SheetInfo info;
    velmora::ParseSheetNumber(text, scale, info, &why);
    velmora::ParseNewSheetNumber(text, info, &why);
    velmora::ConvertOldSheetNumber(text, scale, &why);
    velmora::SplitOldSheetNumber(text);
    return 0;
}
