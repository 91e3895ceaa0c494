/*
 * Checks the map-sheet number code against tables of cases, each TEST walking an array of inputs
 * and expected results. ZoneCentralMeridian picks a zone's meridian from a sheet centre.
 * ParseSheetNumber reads three kinds of number into a SheetInfo and a Diagnostics list: new
 * ten-character numbers, old hyphenated national numbers (with a scale that settles ambiguous
 * parts) and international-series numbers. The expected edges follow the row letter's place times
 * 4 degrees for the north edge and (column − 31) × 6 degrees for the west edge, so H50 starts at
 * 32 N, 114 E. SheetNumberFromFileName and SplitOldSheetNumber are checked on their own.
 */
#include "mapsheet/SheetNumber.h"
#include "support/DiagnosticTexts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora {
namespace {

// Degrees to radians: every expected edge is written in degrees and scaled by this before it is
// compared with SheetInfo's angles to within 1e-12.
constexpr double kRad = 0.017453292519943295;

TEST(ZoneCentralMeridian, SixAndThreeDegreeZones) {
    struct Case {
        double centre;
        int width, meridian;
    } cases[] = {{117.0, 6, 117}, {119.9, 6, 117}, {120.0, 6, 123}, {118.5, 3, 120}, {121.4, 3, 120}, {119.96875, 3, 120}};
    // A centre on exactly 120.0 in six-degree zones goes east to 123 while 119.9 stays at 117; in
    // three-degree zones 118.5 and 121.4 both give 120. The centre 119.96875 is the middle of the
    // G-code sheet H50G096096 below: its west edge is 119.9375 and it is 3.75' wide.
    for (const auto& c : cases) EXPECT_EQ(ZoneCentralMeridian(c.centre, c.width), c.meridian) << c.centre;
}

TEST(ParseSheetNumber, NewNumbers) {
    struct Case {
        const char* text;
        const char* number;
        int code;
        double northDeg, westDeg;
        int meridian;
    } cases[] = {
        {"H50D012012", "H50D012012", 3, 32 - 11 * 20 / 60.0, 114 + 11 * 0.5, 117},
        {"h50d012012", "H50D012012", 3, 32 - 11 * 20 / 60.0, 114 + 11 * 0.5, 117},
        {"  H50D012012", "H50D012012", 3, 32 - 11 * 20 / 60.0, 114 + 11 * 0.5, 117},
        {"H50D012012  ", "H50D012012", 3, 32 - 11 * 20 / 60.0, 114 + 11 * 0.5, 117},
        {"H50", "H50", 0, 32, 114, 117},
        {"J50D001001", "J50D001001", 3, 40, 114, 117},
        {"H50G096096", "H50G096096", 6, 32 - 95 * 2.5 / 60, 114 + 95 * 3.75 / 60, 120},
        {"H50I006006", "H50I006006", 8, 32 - 5 * 40 / 60.0, 119, 117},
        {"H61A", nullptr, 0, 0, 0, 0},  // neither 3 nor 10 characters: falls to the old form
        {"A61D001001", "A61D001001", 3, 4, 180, 183},  // columns up to 80 are accepted
    };
    // For H50D012012 the code D splits the 4 x 6 degree sheet into a 12 x 12 grid of 20' rows and
    // 30' columns, so row 12 starts 11 × 20' below 32 N and column 12 at 114 + 11 × 0.5 = 119.5 E.
    for (const auto& c : cases) {
        Diagnostics why;
        SheetInfo info;
        const bool ok = ParseSheetNumber(c.text, 50000, info, &why);
        // A null expected number marks input the parser must refuse; nothing else in info is
        // checked then.
        if (!c.number) {
            EXPECT_FALSE(ok) << c.text;
            continue;
        }
        ASSERT_TRUE(ok) << c.text;
        EXPECT_TRUE(why.empty()) << c.text;
        // Inputs that differ only in letter case or surrounding blanks must give the same
        // upper-case number.
        EXPECT_EQ(info.newNumber, c.number);
        EXPECT_EQ(info.scaleCode, c.code);
        EXPECT_EQ(info.numberForm, NumberForm::New);
        EXPECT_NEAR(info.northLatitude, c.northDeg * kRad, 1e-12) << c.text;
        EXPECT_NEAR(info.westLongitude, c.westDeg * kRad, 1e-12) << c.text;
        // The I-code sheet H50I006006, one degree wide, keeps the six-degree meridian 117, while
        // the G-code sheet moves to the three-degree meridian 120.
        EXPECT_EQ(info.centralMeridian, c.meridian) << c.text;
    }
}

// Old numbers come out in the new form. The scale decides what a bare third part means: H-50-4 is
// the fourth of 144 at 1:100 000, of 4 at 1:500 000, of 16 at 1:250 000 and of 36 at 1:200 000. At
// 1:50 no hint applies and it reads as at 1:100 000.
TEST(ParseSheetNumber, OldNumbersConvertWithScaleHints) {
    struct Case {
        const char* text;
        double scale;
        const char* number;
    } cases[] = {
        {"H-50", 50000, "H50"},
        {"H-50-D", 50000, "H50B002002"},
        {"H-50-[16]", 50000, "H50C004004"},
        {"H-50-(36)", 50000, "H50I006006"},
        {"H-50-144", 50000, "H50D012012"},
        {"H-50-144-D", 50000, "H50E024024"},
        {"H-50-144-丁", 50000, "H50E024024"},
        {"h-50-144-甲", 50000, "H50E023023"},
        {"H-50-144-乙", 50000, "H50E023024"},
        {"H-50-144-丙", 50000, "H50E024023"},
        {"H-50-144-D-4", 50000, "H50F048048"},
        {"H-50-144-丁-丁", 50000, "H50F048048"},
        {"H-50-144-64", 50000, "H50G096096"},
        {"H-50-144-64-D", 50000, "H50H192192"},
        {"H-50-144-64-(丁)", 50000, "H50H192192"},
        {"08-50-144", 50000, "H50D012012"},
        {"H-50-4", 100000, "H50D001004"},
        {"H-50-4", 500000, "H50B002002"},
        {"H-50-4", 250000, "H50C001004"},
        {"H-50-4", 200000, "H50I001004"},
        {"H-50-4", 50, "H50D001004"},  // no hint below 1:100
        {"H-50-144-4", 500000, "H50G089092"},
        {"H-50-144-4", 10000, "H50G089092"},
        // The fifth part takes the rest, further hyphens included.
        {"H-50-144-D-4-", 50000, "H50F048048"},
    };
    // Quadrants A–D and 甲, 乙, 丙, 丁 map to north-west, north-east, south-west and south-east. Under
    // D sheet 144 (row 12, column 12) the E sheets are 23/23, 23/24, 24/23 and 24/24. A numeric
    // fourth part counts in 8 x 8: 144-4 is row 11 × 8 + 1 = 89, column 11 × 8 + 4 = 92, at either
    // scale given.
    for (const auto& c : cases) {
        Diagnostics why;
        SheetInfo info;
        // The diagnostic count is printed so a failing case shows whether anything was reported.
        ASSERT_TRUE(ParseSheetNumber(c.text, c.scale, info, &why)) << c.text << " " << why.size();
        EXPECT_EQ(info.newNumber, c.number) << c.text << " at 1:" << c.scale;
        EXPECT_EQ(info.numberForm, NumberForm::Old) << c.text;
        EXPECT_TRUE(why.empty()) << c.text;
    }
}

// Each refused number gives its specific message first and the general one last. Input of one
// character, which no form accepts, gives only the first message and leaves info untouched.
// H-50-144 at 1:500 000 fails because that scale reads the third part as one of four quarters
// (compare H-50-4 above).
TEST(ParseSheetNumber, MessagesInOrder) {
    const std::string general = kSheetGeneralMessage;
    struct Case {
        const char* text;
        double scale;
        std::vector<std::string> messages;
        std::optional<NumberForm> form;  // none: untouched
    } cases[] = {
        {"H", 50000, {"输入的图幅名错"}, std::nullopt},
        {"甲", 50000, {"输入的图幅名错"}, std::nullopt},
        {"H50J001001", 50000, {"新图号,第三位比例尺代号为A~H", general}, NumberForm::Old},
        {"H50B003001", 50000, {"输入的新图号不对", general}, NumberForm::Old},
        {"H-50-144", 500000, {"输入的新图号不对", general}, NumberForm::Old},
        {"W-50-1", 50000, {"旧图号第一项从01到22,第3位为-", general}, NumberForm::Old},
        {"H-61-1", 50000, {"旧图号第二项从01到60", general}, NumberForm::Old},
        {"H-50-145", 50000, {"旧图号第三项从001到144", general}, NumberForm::Old},
        {"H-50-1-65", 50000, {"旧图号第4项从001到064", general}, NumberForm::Old},
        {"H-50-1-D-5", 50000, {"旧图号第5项从A~D", general}, NumberForm::Old},
        {"H-50-1-4-4", 50000, {general}, NumberForm::Old},  // neither the fourth nor the fifth part is a letter
        {"H50Z", 50000, {general}, NumberForm::Old},
        {"ZZ", 50000, {general}, NumberForm::Old},
        {"H-99999999999999999999-1", 50000, {"旧图号第二项从01到60", general}, NumberForm::Old},
    };
    for (const auto& c : cases) {
        Diagnostics why;
        SheetInfo info;
        // Seed info with values the parser does not produce, to tell a reset (scaleCode −1, empty
        // number) apart from an untouched SheetInfo.
        info.scaleCode = 5;
        info.newNumber = "X";
        EXPECT_FALSE(ParseSheetNumber(c.text, c.scale, info, &why)) << c.text;
        EXPECT_EQ(test::Texts(why), c.messages) << c.text;
        EXPECT_EQ(info.numberForm, c.form) << c.text;
        // Once a form is recognised, the parser resets the number fields even though it goes on to
        // fail.
        if (c.form) {
            EXPECT_EQ(info.scaleCode, -1);
            EXPECT_EQ(info.newNumber, "");
        } else {
            EXPECT_EQ(info.scaleCode, 5);
        }
    }
}

// The international series: rows to V, Roman 1:200 000 numbers, Cyrillic
// quadrants, 1:10 000 quarters of a 1:25 000 sheet, and sheets joined
// east-west north of 60 and 76 degrees. Forms only that series uses take the
// Pulkovo datum; old national numbers keep theirs.
TEST(ParseSheetNumber, InternationalSeries) {
    // datum is compared as the NumberForm's index: 0 for Old, 1 for New, 2 for the series' own
    // form. joined counts sheets merged east to west.
    struct Case {
        const char* text;
        const char* number;  // nullptr: refused
        int datum, joined;  // datum: the number form's index
        double northDeg, westDeg;
        int meridian;
    } cases[] = {
        {"O-37-122", "O37D011002", 2, 1, 60 - 10 * 20 / 60.0, 36.5, 39},
        {"o-37-122-А", "O37E021003", 2, 1, 60 - 20 * 10 / 60.0, 36.5, 39},
        {"O-37-122-А-б", "O37F041006", 2, 1, 60 - 40 * 5 / 60.0, 36 + 5 * 7.5 / 60, 39},
        {"O-37-122-Г-в", "O37F044007", 2, 1, 60 - 43 * 5 / 60.0, 36 + 6 * 7.5 / 60, 39},
        {"O-37-122-A-b", "O37F041006", 2, 1, 60 - 40 * 5 / 60.0, 36 + 5 * 7.5 / 60, 39},
        // Six-degree zones down to 1:10 000 in this series.
        {"O-37-122-А-б-3", "O37G082011", 2, 1, 60 - 81 * 2.5 / 60.0, 36 + 10 * 3.75 / 60, 39},
        {"O-37-XXIV", "O37I004006", 2, 1, 60 - 3 * 40 / 60.0, 41, 39},
        {"M-37-XXIV", "M37I004006", 2, 1, 52 - 3 * 40 / 60.0, 41, 39},
        {"P-37-1,2", "P37D001001", 2, 2, 64, 36, 39},
        {"P-37-11,12", "P37D001011", 2, 2, 64, 41, 39},
        {"P-37-1-А,Б", "P37E001001", 2, 2, 64, 36, 39},
        {"P-37-1-В,Г", "P37E002001", 2, 2, 64 - 10 / 60.0, 36, 39},
        {"P-37-I,II", "P37I001001", 2, 2, 64, 36, 39},
        {"T-37-1,2,3,4", "T37D001001", 2, 4, 80, 36, 39},
        {"P-37,38", "P37", 2, 2, 64, 36, 39},
        {"R-41-121", "R41D011001", 2, 1, 72 - 10 * 20 / 60.0, 60, 63},
        {"V-40", "V40", 2, 1, 88, 54, 57},
        // The new form reaches row V too, on its own datum.
        {"O37D011002", "O37D011002", 1, 1, 60 - 10 * 20 / 60.0, 36.5, 39},
        // Old national numbers keep their meaning: commas are skipped south of 60.
        {"H-50-1,2", "H50D001012", 0, 1, 32, 119.5, 117},
        {"P-37-2,3", nullptr, 0, 0, 0, 0, 0},    // a pair starts at an odd place
        {"P-37-1,3", nullptr, 0, 0, 0, 0, 0},    // not neighbours
        {"P-37-1-Б,В", nullptr, 0, 0, 0, 0, 0},  // across the quadrants' rows
        {"P-37-1-А,Б,В,Г", nullptr, 0, 0, 0, 0, 0},  // a quadrant row holds two
        {"P-37-V,VI,VII,VIII", nullptr, 0, 0, 0, 0, 0},  // across two rows of six
        {"O-37-XXXVII", nullptr, 0, 0, 0, 0, 0},
        {"O-37-122-А-б-5", nullptr, 0, 0, 0, 0, 0},
    };
    // O-37-122 has 122 = 10 × 12 + 2, giving row 11, column 2, so the west edge is (37 − 31) × 6 +
    // 0.5 = 36.5 and the north edge 60 − 10 × 20'. For H-50-1,2, south of 60, the comma is skipped
    // and 12 is read: west 114 + 11 × 0.5 = 119.5.
    for (const auto& c : cases) {
        Diagnostics why;
        SheetInfo info;
        // Every case is parsed at 1:100 000.
        const bool ok = ParseSheetNumber(c.text, 100000, info, &why);
        if (!c.number) {
            EXPECT_FALSE(ok) << c.text;
            // A refused joined number must leave joined at 1, not the count it was part way
            // through.
            EXPECT_EQ(info.joined, 1) << c.text;
            continue;
        }
        ASSERT_TRUE(ok) << c.text;
        EXPECT_TRUE(why.empty()) << c.text;
        EXPECT_EQ(info.newNumber, c.number) << c.text;
        EXPECT_EQ(info.numberForm, static_cast<NumberForm>(c.datum)) << c.text;
        EXPECT_EQ(info.joined, c.joined) << c.text;
        EXPECT_NEAR(info.northLatitude, c.northDeg * kRad, 1e-12) << c.text;
        EXPECT_NEAR(info.westLongitude, c.westDeg * kRad, 1e-12) << c.text;
        EXPECT_EQ(info.centralMeridian, c.meridian) << c.text;
        // The width is the scale code's width times joined: P-37-1,2 is 2 × 30' wide.
        EXPECT_DOUBLE_EQ(SheetWidthMinutes(info), ScaleCode(info.scaleCode)->widthMinutes * c.joined) << c.text;
    }
}

// The number comes back as spelled in the name, case and hyphens kept, with either path separator
// and other words around it. A date, a plain word, an empty path or an extension alone give
// nothing.
TEST(SheetNumberFromFileName, TakesTheNumberTheNameCarries) {
    struct Case {
        const char* path;
        const char* number;
    } cases[] = {
        {"J50G040040.tif", "J50G040040"},
        {"/scans/2024/O-37-122.jpg", "O-37-122"},
        {"C:\\scans\\J-50-5-(24)_scan.png", "J-50-5-(24)"},
        {"j50e012011 front.TIF", "j50e012011"},
        {"sheet_H-50-144-D-4.tiff", "H-50-144-D-4"},
        {"P-37-1,2.jpg", "P-37-1,2"},
        {"O-37-122-А-б.tif", "O-37-122-А-б"},
        {"scan 2020-05-01.jpg", nullptr},
        {"map.tif", nullptr},
        {"J50G040040", "J50G040040"},
        {"", nullptr},
        {".tif", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = SheetNumberFromFileName(c.path);
        if (!c.number) {
            // value_or prints what was wrongly found.
            EXPECT_FALSE(got.has_value()) << c.path << " gave " << got.value_or("");
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.path;
        EXPECT_EQ(*got, c.number) << c.path;
    }
}

TEST(SplitOldSheetNumber, PartsAndLetterFlags) {
    // Letters count by their place in the alphabet (j is 10, x is 24), 丙 counts as quadrant 3, and
    // brackets are stripped. The flag marks parts read from a letter or quadrant character rather
    // than digits.
    const auto parts = SplitOldSheetNumber("j-50-[12]-丙-(x)");
    ASSERT_EQ(parts.size(), 5u);
    const int64_t values[] = {10, 50, 12, 3, 24};
    const bool letters[] = {true, false, false, true, true};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(parts[i].value, values[i]) << i;
        EXPECT_EQ(parts[i].letter, letters[i]) << i;
    }
    // Other Chinese characters are skipped whole, not read by their bytes.
    const auto other = SplitOldSheetNumber("H-50-144-北");
    // The unknown character still makes a fourth part, with value 0 and no letter flag.
    ASSERT_EQ(other.size(), 4u);
    EXPECT_EQ(other[3].value, 0);
    EXPECT_FALSE(other[3].letter);
}

} // namespace
} // namespace velmora
