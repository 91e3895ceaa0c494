/*
 * Turns a map sheet number into the sheet's north-west corner in radians, its scale code and its
 * Gauss-Krüger central meridian. New-form numbers are parsed directly. Old hyphenated numbers,
 * including the international series' Roman, Cyrillic, quartered and joined forms, are first
 * rewritten by ConvertOld and ConvertOldParts into a new-form string, which is then parsed the
 * same way. SheetNumberFromFileName scans a file name for text shaped like either form and returns
 * the first candidate that ParseSheetNumber accepts.
 */
#include "mapsheet/SheetNumber.h"

#include "base/Format.h"

#include <cctype>
#include <cmath>

namespace velmora {

namespace {

// A reason the number was refused, in the panel's words.
void Reject(Diagnostics* out, const char* text) {
    if (out) out->Add(DiagnosticCode::SheetNumberRejected, Severity::Error, text);
}

// Indexed by scale code, which is the scale letter's offset from 'A', so the 'I' entry sits last
// at 8 and index 0 is the whole sheet of a three-character number. A code's sheets split that
// sheet into divisions rows and as many columns.
constexpr ScaleCodeInfo kScaleCodes[9] = {
    {'A', 1000000, 1, 240, 360}, {'B', 500000, 2, 120, 180}, {'C', 250000, 4, 60, 90},
    {'D', 100000, 12, 20, 30},   {'E', 50000, 24, 10, 15},   {'F', 25000, 48, 5, 7.5},
    {'G', 10000, 96, 2.5, 3.75}, {'H', 5000, 192, 1.25, 1.875}, {'I', 200000, 6, 40, 60},
};

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kRadPerMinute = 0.0002908882086657216;
constexpr int64_t kValueCap = 1000000000000LL;  // parts beyond this are out of every range anyway

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string ToUpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Counts UTF-8 code points by skipping continuation bytes, so the three-byte 甲 counts as one and
// alone still fails ParseSheetNumber's two-character minimum.
size_t CountCharacters(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Three ASCII digits (or two) as a number; -1 when any is not a digit.
int Digits(const std::string& s, size_t pos, size_t count) {
    int v = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Length in bytes of the UTF-8 sequence starting with `lead`.
size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// 甲乙丙丁 and the Cyrillic АБВГ, абвг as quadrants 1..4; 0 for anything else.
int QuadrantOf(const std::string& s, size_t pos, size_t length) {
    static const char* const kQuadrants[3][4] = {
        {"甲", "乙", "丙", "丁"}, {"А", "Б", "В", "Г"}, {"а", "б", "в", "г"}};
    for (const auto& set : kQuadrants)
        for (int q = 0; q < 4; ++q)
            if (s.compare(pos, length, set[q]) == 0) return q + 1;
    return 0;
}

// Works on the raw bytes of the whole text, so a Cyrillic quadrant letter in any part, even inside
// a comma list, marks the number as international.
bool HasCyrillicQuadrant(const std::string& s) {
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(s[i]), b = static_cast<unsigned char>(s[i + 1]);
        if (a == 0xD0 && ((b >= 0x90 && b <= 0x93) || (b >= 0xB0 && b <= 0xB3))) return true;
    }
    return false;
}

// A Roman numeral I..XXXVI written the usual way (the 1:200 000 sheets of the
// international series, "O-37-XXIV"); 0 for anything else.
int RomanValue(const std::string& text) {
    const std::string s = Trim(text);
    if (s.empty() || s.size() > 8 || s.find_first_not_of("IVX") != std::string::npos) return 0;
    static const char* const kOnes[10] = {"", "I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"};
    // Builds the canonical numeral for each value and compares, so XXIV (XX plus IV) is 24, while
    // a non-canonical IIII gives 0.
    for (int v = 1; v <= 36; ++v)
        if (s == std::string(static_cast<size_t>(v / 10), 'X') + kOnes[v % 10]) return v;
    return 0;
}

std::vector<std::string> SplitAll(const std::string& s, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == separator) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

std::string JoinParts(const std::vector<std::string>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count && i < parts.size(); ++i) out += (i ? "-" : "") + parts[i];
    return out;
}

// What an old-form number said beyond its new equivalent.
struct OldForm {
    bool international = false;  // a form only the international series uses
    int joined = 1;
};

// Maps v mod n into 1..n: WrapZero(24, 12) is 12 and WrapZero(5, 12) is 5, the column of a serial
// number in rows of n.
int WrapZero(int64_t v, int n) {
    const int r = static_cast<int>(v % n);
    return r == 0 ? n : r;
}

// Quadrants run 1 top-left, 2 top-right, 3 bottom-left and 4 bottom-right. In 2R - Top(q) a top
// quadrant lands on row 2R - 1 and a bottom one on 2R; Left works the same way for columns.
int Top(int64_t q) { return q == 1 || q == 2 ? 1 : 0; }
int Left(int64_t q) { return q == 1 || q == 3 ? 1 : 0; }

} // namespace

const ScaleCodeInfo* ScaleCode(int code) { return code >= 0 && code <= 8 ? &kScaleCodes[code] : nullptr; }

int ZoneCentralMeridian(double centre, int zoneWidth) {
    if (zoneWidth == 3) return 3 + 3 * static_cast<int>(std::trunc((centre - 1.5) / 3.0));
    return 3 + 6 * static_cast<int>(std::trunc(centre / 6.0));
}

// Shape failures (length, row or column) return false without a diagnostic, so ParseSheetNumber
// can still try the old form.
bool ParseNewSheetNumber(const std::string& text, SheetInfo& info, Diagnostics* out) {
    const std::string s = ToUpperAscii(Trim(text));
    if (s.size() != 3 && s.size() != 10) return false;
    if (s[0] < 'A' || s[0] > 'V') return false;
    const int R = s[0] - 'A' + 1;
    const int C = Digits(s, 1, 2);
    if (C < 1 || C > 80) return false;
    // Rows count 4 degrees north from the equator and columns 6 degrees from 180 W. J50 is row 10,
    // column 50, so its north edge is 40 degrees and its west edge 114 degrees.
    const double north = 4.0 * R, west = 6.0 * (C - 31);
    int code = 0;
    if (s.size() == 3) {
        info.northLatitude = north * kDegToRad;
        info.westLongitude = west * kDegToRad;
    } else {
        code = s[3] - 'A';
        if (code < 1 || code > 8) {
            Reject(out, "新图号,第三位比例尺代号为A~H");
            return false;
        }
        const ScaleCodeInfo& sc = kScaleCodes[code];
        const int r = Digits(s, 4, 3), c = Digits(s, 7, 3);
        if (r < 1 || c < 1 || r > sc.divisions || c > sc.divisions) {
            Reject(out, "输入的新图号不对");
            return false;
        }
        // Rows count down from the north edge and columns east from the west edge. J50E003004,
        // with 10 by 15 minute sheets, has its north edge at 40 - 20' = 39.6667 degrees and its
        // west edge at 114 + 45' = 114.75 degrees.
        info.northLatitude = (north - (r - 1) * sc.heightMinutes / 60.0) * kDegToRad;
        info.westLongitude = (c - 1) * sc.widthMinutes * kRadPerMinute + west * kDegToRad;
    }
    const ScaleCodeInfo& sc = kScaleCodes[code];
    // widthMinutes / 120 is half the sheet width in degrees, so centre is the sheet's middle
    // longitude: 114.875 for J50E003004, giving meridian 117. Codes 6 and 7 take three-degree
    // zones.
    const double centre = sc.widthMinutes / 120.0 + info.westLongitude * kRadToDeg;
    info.centralMeridian = ZoneCentralMeridian(centre, code == 6 || code == 7 ? 3 : 6);
    info.scaleCode = code;
    info.newNumber = s;
    return true;
}

// Splits only at the first four hyphens, so the fifth part keeps any later ones, and reduces each
// part to a number. Digits are appended; a Latin letter appends its alphabet position (J appends
// 10 as two digits); a quadrant character appends 1 to 4; brackets, commas and anything else are
// skipped. J-50-5-(24) yields 10, 50, 5, 24.
std::vector<OldSheetPart> SplitOldSheetNumber(const std::string& text) {
    const std::string s = ToUpperAscii(text);
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() < 4) {
        const size_t hyphen = s.find('-', start);
        if (hyphen == std::string::npos) break;
        parts.push_back(s.substr(start, hyphen - start));
        start = hyphen + 1;
    }
    parts.push_back(s.substr(start));

    std::vector<OldSheetPart> result;
    for (const std::string& p : parts) {
        OldSheetPart part;
        auto append = [&part](int digitValue, int digitCount) {
            for (int k = 0; k < digitCount; ++k) part.value = std::min(part.value * 10, kValueCap);
            part.value = std::min(part.value + digitValue, kValueCap);
        };
        for (size_t i = 0; i < p.size();) {
            const unsigned char c = static_cast<unsigned char>(p[i]);
            const size_t len = std::min(SequenceLength(c), p.size() - i);
            if (c >= 'A' && c <= 'Z') {
                const int position = c - 'A' + 1;
                append(position, position < 10 ? 1 : 2);
                part.letter = true;
            } else if (c >= '0' && c <= '9') {
                append(c - '0', 1);
            } else if (const int q = len > 1 ? QuadrantOf(p, i, len) : 0) {
                append(q, 1);
                part.letter = true;
            }
            i += len;
        }
        result.push_back(part);
    }
    return result;
}

namespace {

std::optional<std::string> ConvertOldParts(const std::string& text, double scaleDenominator, Diagnostics* out) {
    const std::vector<OldSheetPart> parts = SplitOldSheetNumber(text);
    const size_t n = parts.size();
    auto report = [out](const char* message) -> std::optional<std::string> {
        Reject(out, message);
        return std::nullopt;
    };
    if (n < 2) return std::nullopt;
    const int64_t p1 = parts[0].value, p2 = parts[1].value;
    // p1 is the row (A = 1 to V = 22) and p2 the zone column, which becomes the two-digit new
    // column: J-50 converts to J50.
    if (p1 < 1 || p1 > 22) return report("旧图号第一项从01到22,第3位为-");
    if (p2 < 1 || p2 > 60) return report("旧图号第二项从01到60");
    const char rowLetter = static_cast<char>('A' + p1 - 1);
    if (n == 2) return Format("%c%02d", rowLetter, static_cast<int>(p2));

    const int64_t p3 = parts[2].value;
    if (p3 < 1 || p3 > 144) return report("旧图号第三项从001到144");
    int hint = 0;
    // The scale hints at a three-part number's split: 1 000 000 divided by it gives 2 for 1:500
    // 000, 4 for 1:250 000 and 5 for 1:200 000. 1:100 000 and larger scales give 10 or more,
    // leaving hint at 0.
    if (scaleDenominator > 100) {
        const double h = std::trunc(1000000.0 / scaleDenominator);
        hint = h > 9 ? 0 : static_cast<int>(h);
    }
    char codeLetter = 'D';
    int64_t row = 0, column = 0;
    if (n == 3) {
        const bool bracket = text.find('[') != std::string::npos;
        const bool paren = text.find('(') != std::string::npos;
        // A letter or hint 2 picks the 2 x 2 split. Brackets or hint 4 pick 4 x 4, and parentheses
        // or hint 5 pick 6 x 6, each only while p3 fits. Anything else is 12 x 12: J-50-5 becomes
        // D, row (5 + 11) / 12 = 1, column 5.
        if (parts[2].letter || hint == 2) {
            codeLetter = 'B';
            row = (p3 + 1) / 2;
            column = WrapZero(p3, 2);
        } else if ((hint == 4 || bracket) && p3 <= 16) {
            codeLetter = 'C';
            row = (p3 + 3) / 4;
            column = WrapZero(p3, 4);
        } else if ((hint == 5 || paren) && p3 <= 36) {
            codeLetter = 'I';
            row = (p3 + 5) / 6;
            column = WrapZero(p3, 6);
        } else {
            codeLetter = 'D';
            row = (p3 + 11) / 12;
            column = WrapZero(p3, 12);
        }
    } else {
        const int64_t p4 = parts[3].value;
        if (p4 < 1 || p4 > 64) return report("旧图号第4项从001到064");
        // R and K place the 1:100 000 sheet p3 in its 12 x 12 grid. J-50-5-B (quadrant 2) gives E
        // row 1, column 10, and J-50-5-(24) gives G row 31 / 8 = 3, column 32 + 8 = 40, written
        // J50G003040.
        const int64_t R = (p3 + 11) / 12, K = WrapZero(p3, 12);
        if (parts[3].letter) {  // 1:50,000 quadrant of the 1:100,000 sheet
            codeLetter = 'E';
            row = 2 * R - Top(p4);
            column = 2 * K - Left(p4);
        } else {  // 1:10,000, 8 x 8 in the 1:100,000 sheet
            codeLetter = 'G';
            row = 8 * (R - 1) + (p4 + 7) / 8;
            column = 8 * (K - 1) + WrapZero(p4, 8);
        }
        // A fifth part quarters the sheet again. After a lettered fourth part the result is F;
        // after a numbered fourth part a lettered fifth gives H. Two numbered parts are refused
        // without a diagnostic.
        if (n == 5) {
            const int64_t p5 = parts[4].value;
            if (p5 < 1 || p5 > 4) return report("旧图号第5项从A~D");
            if (parts[3].letter)
                codeLetter = 'F';
            else if (parts[4].letter)
                codeLetter = 'H';
            else
                return std::nullopt;
            row = 2 * row - Top(p5);
            column = 2 * column - Left(p5);
        }
    }
    return Format("%c%02d%c%06d", rowLetter, static_cast<int>(p2), codeLetter,
                  static_cast<int>(row * 1000 + column));
}

// The international series' forms on top of the national one: Roman
// 1:200 000 numbers, Cyrillic quadrants, 1:10 000 sheets as quarters of a
// 1:25 000 one ("O-37-122-А-а-1"), and sheets joined east-west north of 60
// degrees ("P-37-1,2", "P-37-1-А,Б", "T-37-1,2,3,4"). A comma list in rows
// A-N keeps its old reading (the commas are skipped).
std::optional<std::string> ConvertOld(const std::string& text, double scaleDenominator, Diagnostics* out,
                                      OldForm& form) {
    form = OldForm{};
    std::vector<std::string> raw = SplitAll(ToUpperAscii(text), '-');
    const std::vector<OldSheetPart> head = SplitOldSheetNumber(text);
    // head[0] is the row, with A = 1, so 16 to 22 are rows P to V, and the international test adds
    // O (15).
    const bool northern = !head.empty() && head[0].value >= 16 && head[0].value <= 22;  // rows P-V
    form.international = HasCyrillicQuadrant(text) || (!head.empty() && head[0].value >= 15 && head[0].value <= 22);

    // Joined sheets: consecutive numbers in the last part, from an odd place.
    if (northern && raw.size() >= 2 && raw.back().find(',') != std::string::npos) {
        const std::vector<std::string> list = SplitAll(raw.back(), ',');
        const bool roman = raw.size() == 3 && RomanValue(list[0]) > 0;
        std::vector<int64_t> values;
        for (const std::string& item : list) {
            const std::vector<OldSheetPart> v = SplitOldSheetNumber(item);
            values.push_back(roman ? RomanValue(item) : v.size() == 1 ? v[0].value : 0);
        }
        const int k = static_cast<int>(values.size());
        // Values must start a block of k. With k = 4, 1,2,3,4 and 5,6,7,8 pass but 3,4,5,6 does
        // not. The last part is then reduced to its first sheet, so P-37-1,2 reads as P-37-1
        // joined 2.
        bool consecutive = k >= 2 && k <= 4 && values[0] >= 1 && (values[0] - 1) % k == 0;
        for (int i = 1; consecutive && i < k; ++i) consecutive = values[static_cast<size_t>(i)] == values[0] + i;
        if (!consecutive) return std::nullopt;
        raw.back() = list[0];
        form.joined = k;
        form.international = true;
    }
    // Roman 1:200 000 numbers read as the national bracketed ones.
    if (raw.size() == 3) {
        // O-37-XXIV becomes O-37-(24), which ConvertOldParts reads as the 6 x 6 split: row 4,
        // column 6, giving O37I004006.
        if (const int v = RomanValue(raw[2])) {
            raw[2] = Format("(%d)", v);
            form.international = true;
        }
    }
    std::optional<std::string> result;
    // For O-37-122-А-а-1, the first five parts give the 1:25 000 sheet O37F041005 (R 11, K 2, then
    // quadrant 1 twice). The sixth part quarters that sheet again into row 81, column 9, giving
    // O37G081009.
    if (raw.size() == 6 && !Trim(raw[5]).empty()) {
        // A quarter (1-4) of a 1:25 000 sheet given by letters.
        const std::vector<OldSheetPart> parts = SplitOldSheetNumber(JoinParts(raw, 5));
        const std::vector<OldSheetPart> last = SplitOldSheetNumber(raw[5]);
        if (parts.size() != 5 || !parts[3].letter || last.size() != 1 || last[0].letter || last[0].value < 1 ||
            last[0].value > 4)
            return std::nullopt;
        const auto f = ConvertOldParts(JoinParts(raw, 5), scaleDenominator, out);
        if (!f || f->size() != 10 || (*f)[3] != 'F') return std::nullopt;
        const int digits = std::stoi(f->substr(4));
        const int row = 2 * (digits / 1000) - Top(last[0].value), column = 2 * (digits % 1000) - Left(last[0].value);
        result = f->substr(0, 3) + Format("G%06d", row * 1000 + column);
        form.international = true;
    } else {
        // Only rewritten forms go through raw. A plain national number is converted from its own
        // text, where SplitOldSheetNumber skips any commas.
        result = ConvertOldParts(form.joined > 1 || form.international ? JoinParts(raw, raw.size()) : text,
                                 scaleDenominator, out);
    }
    if (result && form.joined > 1) {
        // The joined sheets lie in one row of their parent sheet: the zone
        // row of 60, or the 12, 6 and 4 of a 1:1 000 000 sheet, or a quadrant's 2.
        int perRow = 60, column = 0;
        if (result->size() == 10) {
            const char code = (*result)[3];
            perRow = code == 'D' ? 12 : code == 'I' ? 6 : code == 'C' ? 4 : code == 'G' && raw.size() != 6 ? 8 : 2;
            column = Digits(*result, 7, 3);
        } else {
            column = Digits(*result, 1, 2);
        }
        // The joined run must end within that row. P-37-1,2 gives D column 1, and 0 + 2 <= 12
        // passes, while P-37-1-А,Б,В gives E column 1 and 0 + 3 > 2 fails.
        if (column < 1 || (column - 1) % perRow + form.joined > perRow) return std::nullopt;
    }
    return result;
}

} // namespace

std::optional<std::string> ConvertOldSheetNumber(const std::string& text, double scaleDenominator,
                                                 Diagnostics* out) {
    OldForm form;
    return ConvertOld(text, scaleDenominator, out, form);
}

double SheetWidthMinutes(const SheetInfo& info) {
    const ScaleCodeInfo* sc = ScaleCode(info.scaleCode);
    // Joined sheets widen the sheet by their count; the scale code of -1 left by a failed parse
    // gives 0.
    return sc ? sc->widthMinutes * std::max(1, info.joined) : 0.0;
}

// Tries the new form only for hyphen-free text that starts with a row letter, then falls back to
// old-form conversion. One call can therefore add a specific rejection and then the general one.
bool ParseSheetNumber(const std::string& text, double scaleDenominator, SheetInfo& info, Diagnostics* out) {
    if (text.empty()) return false;
    if (CountCharacters(text) < 2) {
        Reject(out, "输入的图幅名错");
        return false;
    }
    std::string s = ToUpperAscii(text);
    s.erase(0, s.find_first_not_of(" \t") == std::string::npos ? s.size() : s.find_first_not_of(" \t"));
    info.scaleCode = -1;

    bool ok = false;
    info.joined = 1;
    if (s.find('-') == std::string::npos && !s.empty() && s[0] >= 'A' && s[0] <= 'V') {
        info.numberForm = NumberForm::New;
        ok = ParseNewSheetNumber(s, info, out);
    }
    if (!ok) {
        info.numberForm = NumberForm::Old;
        OldForm form;
        if (const auto converted = ConvertOld(s, scaleDenominator, out, form)) {
            ok = ParseNewSheetNumber(*converted, info, out);
            if (ok && form.international) {
                info.numberForm = NumberForm::International;
                // The series keeps six-degree zones down to 1:10 000.
                if (info.scaleCode == 6) {
                    const double centre = kScaleCodes[6].widthMinutes / 120.0 + info.westLongitude * kRadToDeg;
                    info.centralMeridian = ZoneCentralMeridian(centre, 6);
                }
            }
            if (ok) info.joined = form.joined;
        }
    }
    if (!ok) {
        info.newNumber.clear();
        info.scaleCode = -1;
        info.joined = 1;
        Reject(out, kSheetGeneralMessage);
    }
    return ok;
}

// Cuts off the directory (after either slash) and the last extension, keeps a name that starts
// with a dot whole, and gives up on stems over 200 bytes.
std::optional<std::string> SheetNumberFromFileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.erase(dot);
    if (stem.size() > 200) return std::nullopt;
    // The shapes of a number (new: row, two digits, optionally a scale letter
    // and six digits; old: row, hyphen, one or two digits, a comma list
    // of them, up to four more parts); the parser then says whether it is one.
    auto digits = [](const std::string& t, size_t from, size_t n) {
        for (size_t i = from; i < from + n; ++i)
            if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return false;
        return true;
    };
    auto row = [](char c) { return (c >= 'A' && c <= 'V') || (c >= 'a' && c <= 'v'); };
    auto newShape = [&](const std::string& t) {
        if (t.size() == 3) return row(t[0]) && digits(t, 1, 2);
        const char code = static_cast<char>(std::toupper(static_cast<unsigned char>(t.size() == 10 ? t[3] : 0)));
        return t.size() == 10 && row(t[0]) && digits(t, 1, 2) && code >= 'B' && code <= 'I' && digits(t, 4, 6);
    };
    auto oldShape = [&](const std::string& t) {
        if (t.size() < 3 || !row(t[0]) || t[1] != '-') return false;
        const std::vector<std::string> parts = SplitAll(t.substr(2), '-');
        if (parts.size() > 5 || parts[0].empty()) return false;
        for (const std::string& n : SplitAll(parts[0], ','))
            if (n.empty() || n.size() > 2 || !digits(n, 0, n.size())) return false;
        for (size_t i = 1; i < parts.size(); ++i)
            if (parts[i].empty()) return false;
        return true;
    };
    auto inNumber = [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '(' || c == ')' || c == '[' || c == ']' || c == ',' || c >= 0x80;
    };
    for (size_t i = 0; i < stem.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(stem[i]);
        // Candidates start only at a letter that does not continue a word or number: the J in
        // scan_J50 qualifies, the n in scan does not.
        if (!std::isalpha(c) || (i > 0 && std::isalnum(static_cast<unsigned char>(stem[i - 1])))) continue;
        size_t end = i;
        while (end < stem.size() && inNumber(static_cast<unsigned char>(stem[end]))) ++end;
        // Longest first: "J-50-5-(24)" before "J-50-5".
        for (size_t j = end; j > i + 2; --j) {
            if (j < end && std::isalnum(static_cast<unsigned char>(stem[j]))) continue;
            const std::string candidate = stem.substr(i, j - i);
            if (!newShape(candidate) && !oldShape(candidate)) continue;
            SheetInfo info;
            // Scale 0 gives no hint, so three-part numbers are read by their letters and brackets
            // alone. The candidate is returned as written, not in its converted form.
            if (ParseSheetNumber(candidate, 0.0, info)) return candidate;
        }
    }
    return std::nullopt;
}

} // namespace velmora
