#include "mapsheet/SheetNumber.h"

#include "base/Format.h"
#include "base/UserInterface.h"

#include <cmath>

namespace velmora {

namespace {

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

// 甲乙丙丁 as quadrants 1..4; 0 for anything else.
int QuadrantOf(const std::string& s, size_t pos, size_t length) {
    static const char* const kQuadrants[4] = {"甲", "乙", "丙", "丁"};
    for (int q = 0; q < 4; ++q)
        if (s.compare(pos, length, kQuadrants[q]) == 0) return q + 1;
    return 0;
}

int WrapZero(int64_t v, int n) {
    const int r = static_cast<int>(v % n);
    return r == 0 ? n : r;
}

int Top(int64_t q) { return q == 1 || q == 2 ? 1 : 0; }
int Left(int64_t q) { return q == 1 || q == 3 ? 1 : 0; }

} // namespace

const ScaleCodeInfo* ScaleCode(int code) { return code >= 0 && code <= 8 ? &kScaleCodes[code] : nullptr; }

int ZoneCentralMeridian(double centre, int zoneWidth) {
    if (zoneWidth == 3) return 3 + 3 * static_cast<int>(std::trunc((centre - 1.5) / 3.0));
    return 3 + 6 * static_cast<int>(std::trunc(centre / 6.0));
}

bool ParseNewSheetNumber(UserInterface& ui, const std::string& text, SheetInfo& info) {
    const std::string s = ToUpperAscii(Trim(text));
    if (s.size() != 3 && s.size() != 10) return false;
    if (s[0] < 'A' || s[0] > 'N') return false;
    const int R = s[0] - 'A' + 1;
    const int C = Digits(s, 1, 2);
    if (C < 1 || C > 80) return false;
    const double north = 4.0 * R, west = 6.0 * (C - 31);
    int code = 0;
    if (s.size() == 3) {
        info.northLatitude = north * kDegToRad;
        info.westLongitude = west * kDegToRad;
    } else {
        code = s[3] - 'A';
        if (code < 1 || code > 8) {
            ui.message("新图号,第三位比例尺代号为A~H");
            return false;
        }
        const ScaleCodeInfo& sc = kScaleCodes[code];
        const int r = Digits(s, 4, 3), c = Digits(s, 7, 3);
        if (r < 1 || c < 1 || r > sc.divisions || c > sc.divisions) {
            ui.message("输入的新图号不对");
            return false;
        }
        info.northLatitude = (north - (r - 1) * sc.heightMinutes / 60.0) * kDegToRad;
        info.westLongitude = (c - 1) * sc.widthMinutes * kRadPerMinute + west * kDegToRad;
    }
    const ScaleCodeInfo& sc = kScaleCodes[code];
    const double centre = sc.widthMinutes / 120.0 + info.westLongitude * kRadToDeg;
    info.centralMeridian = ZoneCentralMeridian(centre, code == 6 || code == 7 ? 3 : 6);
    info.scaleCode = code;
    info.newNumber = s;
    return true;
}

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

std::optional<std::string> ConvertOldSheetNumber(UserInterface& ui, const std::string& text,
                                                 double scaleDenominator) {
    const std::vector<OldSheetPart> parts = SplitOldSheetNumber(text);
    const size_t n = parts.size();
    auto report = [&ui](const char* message) -> std::optional<std::string> {
        ui.message(message);
        return std::nullopt;
    };
    if (n < 2) return std::nullopt;
    const int64_t p1 = parts[0].value, p2 = parts[1].value;
    if (p1 < 1 || p1 > 22) return report("旧图号第一项从01到22,第3位为-");
    if (p2 < 1 || p2 > 60) return report("旧图号第二项从01到60");
    const char rowLetter = static_cast<char>('A' + p1 - 1);
    if (n == 2) return Format("%c%02d", rowLetter, static_cast<int>(p2));

    const int64_t p3 = parts[2].value;
    if (p3 < 1 || p3 > 144) return report("旧图号第三项从001到144");
    int hint = 0;
    if (scaleDenominator > 100) {
        const double h = std::trunc(1000000.0 / scaleDenominator);
        hint = h > 9 ? 0 : static_cast<int>(h);
    }
    char codeLetter = 'D';
    int64_t row = 0, column = 0;
    if (n == 3) {
        const bool bracket = text.find('[') != std::string::npos;
        const bool paren = text.find('(') != std::string::npos;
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

bool ParseSheetNumber(UserInterface& ui, const std::string& text, double scaleDenominator, SheetInfo& info) {
    if (text.empty()) return false;
    if (CountCharacters(text) < 2) {
        ui.message("输入的图幅名错");
        return false;
    }
    std::string s = ToUpperAscii(text);
    s.erase(0, s.find_first_not_of(" \t") == std::string::npos ? s.size() : s.find_first_not_of(" \t"));
    info.scaleCode = -1;

    bool ok = false;
    if (s.find('-') == std::string::npos && !s.empty() && s[0] >= 'A' && s[0] <= 'V') {
        info.datum = 1;
        ok = ParseNewSheetNumber(ui, s, info);
    }
    if (!ok) {
        info.datum = 0;
        if (const auto converted = ConvertOldSheetNumber(ui, s, scaleDenominator))
            ok = ParseNewSheetNumber(ui, *converted, info);
    }
    if (!ok) {
        info.newNumber.clear();
        info.scaleCode = -1;
        ui.message(kSheetGeneralMessage);
    }
    return ok;
}

} // namespace velmora
