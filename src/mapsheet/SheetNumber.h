#pragma once
// National map-sheet numbers: the new ten-character form ("H50D012012") and
// the old hyphenated form ("H-50-144-D-4", with brackets, parentheses and the
// quadrant characters 甲乙丙丁), which is also the international one of the
// General Staff series ("O-37-122-А-б", "O-37-XXIV", the joined sheets north
// of 60 degrees "P-37-1,2"). Text is UTF-8.
#include "base/Diagnostics.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Scale codes 0..8 (letters A..I); the code, not the scale, indexes the table.
struct ScaleCodeInfo {
    char letter;
    double scaleDenominator;
    int divisions;        // sub-sheets per side of the 1:1,000,000 sheet
    double heightMinutes; // of latitude
    double widthMinutes;  // of longitude
};
// Null for codes outside 0..8.
const ScaleCodeInfo* ScaleCode(int code);

// The form a sheet number was written in. Each series is drawn on its own
// datum (DatumIndexOf).
enum class NumberForm : int {
    Old = 0,            // the national old form (J-50-5-(24)): 1954 Beijing
    New = 1,            // the new form (J50G040040): 1980 Xi'an
    International = 2,  // a number only the international series uses: 1942 Pulkovo
};

struct SheetInfo {
    std::string newNumber;
    int scaleCode = -1;
    double northLatitude = 0.0;  // radians
    double westLongitude = 0.0;  // radians
    double centralMeridian = 0.0;  // whole degrees
    std::optional<NumberForm> numberForm;  // none until the parser has chosen the form
    // Sheets joined east-west into one, as published north of 60 degrees (2)
    // and 76 degrees (4): the sheet is this many times its scale's width,
    // from the western one, whose zone it keeps.
    int joined = 1;
};

// Datum indices: 0 1954 Beijing, 1 1980 Xi'an, 2 1942 Pulkovo (Krasovsky).
inline constexpr int kDatumPulkovo = 2;

// The datum index the sheets of a number form are drawn on.
inline constexpr int DatumIndexOf(NumberForm form) { return static_cast<int>(form); }

// The sheet's width in minutes of longitude, joined sheets included; 0
// without a scale.
double SheetWidthMinutes(const SheetInfo& info);

// Parses what the user typed. `scaleDenominator` is the panel's current scale,
// a hint for three-part old numbers. On failure the number is cleared and
// scaleCode is -1, and `out` gets the reasons in the order the panel shows
// them (SheetNumberRejected); `numberForm` is set as soon as the form is chosen.
// A text of fewer than 2 characters changes nothing.
bool ParseSheetNumber(const std::string& text, double scaleDenominator, SheetInfo& info, Diagnostics* out = nullptr);

// New numbers; `numberForm` is left alone.
bool ParseNewSheetNumber(const std::string& text, SheetInfo& info, Diagnostics* out = nullptr);

// The new number equivalent to an old one, or nothing (with its reason in `out`).
std::optional<std::string> ConvertOldSheetNumber(const std::string& text, double scaleDenominator,
                                                 Diagnostics* out = nullptr);

struct OldSheetPart {
    int64_t value = 0;
    bool letter = false;  // held a letter or a quadrant character
};
// 1 to 5 parts split at the first four hyphens.
std::vector<OldSheetPart> SplitOldSheetNumber(const std::string& text);

// The sheet number a scan's file name carries ("J50G040040.tif",
// "O-37-122.jpg", "J-50-5-(24)_scan.png"), as it stands in the name; nothing
// when no part of the name before its extension parses as one.
std::optional<std::string> SheetNumberFromFileName(const std::string& path);

// Central meridian (whole degrees) of the 3- or 6-degree zone of a longitude.
int ZoneCentralMeridian(double centreDegrees, int zoneWidth);

inline constexpr const char* kSheetGeneralMessage =
    "新图号首位从A-Z，旧图号第1，2位从01-22，请按命名原则输入图幅名";

} // namespace velmora
