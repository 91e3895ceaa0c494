#pragma once
// What describes one sheet: its number, scale, datum, kilometre-grid spacing,
// central meridian and the scan's resolution. The one home of these values;
// the panel and the command line fill it, the process steps read it.
#include <optional>
#include <string>

namespace velmora {

// The values are the datum combo's indexes and what the settings store.
enum class Datum : int { Beijing1954 = 0, Xian1980 = 1, Pulkovo1942 = 2 };

struct SheetDescription {
    // A sheet of the national series, read from its number; false for a
    // rectangle sheet whose corners are typed in metres.
    bool standardSheet = true;
    std::string sheetNumber;          // as typed, UTF-8
    double scaleDenominator = 0.0;    // 0: the sheet number's scale
    std::optional<Datum> datum;       // unset: the number's own (old form 1954, new 1980, Soviet-only forms 1942)
    int gridSpacing = 0;              // metres; 0: the scale's usual spacing
    double centralMeridian = 0.0;     // d.mmss; 0: the sheet number's zone
    float scanDpi = 0.0f;
    bool operator==(const SheetDescription&) const = default;
};

// The kilometre-grid spacing usual at a scale; `current` where no rule applies.
int GridSpacingForScale(double scaleDenominator, int current);

} // namespace velmora
