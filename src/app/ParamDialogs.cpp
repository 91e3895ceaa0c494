/*
 * Builds the forms of the rectification-parameter and system-parameter dialogs from
 * SystemParameters and reads the confirmed forms back into them. Each field is found again by its
 * key, choice fields carry an index into a fixed list, and integer edits carry text.
 * EditRectificationParameters and OnSystemParameters show the form through
 * UserInterface::editDialog in a loop: an edit that does not parse shows a message and opens the
 * same form again, keeping what was typed. The settings are written only after every edit has
 * parsed, so cancelling leaves them as they were.
 */
#include "app/ParamDialogs.h"

#include "app/DlgMapPara.h"
#include "app/SystemParameters.h"
#include "app/UserInterface.h"
#include "app/VelmoraApp.h"
#include "base/Format.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace velmora {

namespace {

// A list's order is the stored value: the chosen index goes straight into the setting, and for the
// method it is cast to RectificationMethod.
const std::vector<std::string> kResamplingChoices = {"最邻近", "双线性", "双三次"};
const std::vector<std::string> kMethodChoices = {"按格网纠正", "整体仿射变换纠正", "整体多项式纠正", "投影变换纠正"};
const std::vector<std::string> kDatumChoices = {"1954北京坐标系", "1980西安坐标系", "1942 Pulkovo"};
const std::vector<std::string> kEnhancementChoices = {"无", "亮度拉伸/增强对比度", "直方图均衡"};
const std::vector<std::string> kNoMapChoices = {"白色", "无数据值", "透明通道"};
// The compressions in the order of the list; where this libtiff has no ZSTD,
// the save says so.
const std::vector<std::pair<TiffCompression, std::string>> kCompressionChoices = {
    {TiffCompression::None, "不压缩"},   {TiffCompression::Deflate, "Deflate"}, {TiffCompression::Lzw, "LZW"},
    {TiffCompression::Zstd, "ZSTD"},    {TiffCompression::Jpeg, "JPEG"}};

// A choice shows as radio buttons unless a kind is given.
DialogField ChoiceField(const char* key, const char* label, const std::vector<std::string>& choices, int index,
                  DialogField::Kind kind = DialogField::Kind::Radio) {
    DialogField f;
    f.key = key;
    f.label = label;
    f.kind = kind;
    f.choices = choices;
    f.index = index;
    return f;
}

DialogField IntegerEdit(const char* key, const char* label, int value) {
    DialogField f;
    f.key = key;
    f.label = label;
    f.kind = DialogField::Kind::Integer;
    f.text = std::to_string(value);
    return f;
}

DialogField CheckBox(const char* key, const char* label, bool on) {
    DialogField f;
    f.key = key;
    f.label = label;
    f.kind = DialogField::Kind::Check;
    f.index = on ? 1 : 0;
    return f;
}

// A field missing from the form keeps the current value, which callers pass as the fallback.
int IndexOf(const DialogForm& form, const char* key, int fallback) {
    const DialogField* f = form.find(key);
    return f ? f->index : fallback;
}

// A method above the polynomial has no mapping of its own; it is run as the polynomial.
RectificationMethod LowerMethod(RectificationMethod method) {
    // The fourth method choice, the one above the polynomial, is stored as the polynomial.
    return method > RectificationMethod::Polynomial ? RectificationMethod::Polynomial : method;
}

RectificationMethod MethodAt(const DialogForm& form, RectificationMethod fallback) {
    return static_cast<RectificationMethod>(IndexOf(form, "method", static_cast<int>(fallback)));
}

void AddOutputFields(DialogForm& form, const RectifiedOutputSettings& o) {
    // The no-map list must stay in the order of NoMapMarking, because the enum value is used as
    // the index.
    form.fields.push_back(ChoiceField("noMap", "图外像素", kNoMapChoices, static_cast<int>(o.marking)));
    form.fields.push_back(IntegerEdit("nodata", "无数据值(0-255)", o.nodata));
    form.fields.push_back(CheckBox("clipNeatline", "按内图廓裁切", o.clipNeatline));
    std::vector<std::string> names;
    int chosen = 0;
    // A compression that is not in the list leaves the first entry, no compression, selected.
    for (const auto& [compression, name] : kCompressionChoices) {
        if (compression == o.compression) chosen = static_cast<int>(names.size());
        names.push_back(name);
    }
    form.fields.push_back(ChoiceField("compression", "压缩方式", names, chosen, DialogField::Kind::Choice));
    form.fields.push_back(IntegerEdit("jpegQuality", "JPEG压缩质量(1-100)", o.jpegQuality));
    form.fields.push_back(CheckBox("tiles", "分块存储", o.tiles));
    form.fields.push_back(IntegerEdit("tileSize", "分块大小(像素)", o.tileSize));
    form.fields.push_back(CheckBox("overviews", "内部金字塔", o.overviews));
    form.fields.push_back(CheckBox("cog", "云优化GeoTIFF(COG)", o.cog));
}

// The output settings of a confirmed form; the message that refuses it when
// an edit holds no whole number in its range.
std::optional<RectifiedOutputSettings> ReadOutputFields(const DialogForm& form, RectifiedOutputSettings o,
                                                        std::string& refusal) {
    // Each edit has its inclusive range and the field of the copy `o` it fills. `o` is taken by
    // value, so a refusal part-way leaves the caller's settings untouched.
    struct Edit {
        const char* key;
        int low, high;
        int* into;
    } edits[] = {{"nodata", 0, 255, &o.nodata}, {"jpegQuality", 1, 100, &o.jpegQuality},
                 {"tileSize", 16, 4096, &o.tileSize}};
    for (const Edit& e : edits) {
        const DialogField* f = form.find(e.key);
        if (!f) continue;
        const std::optional<int> v = ParseDialogInteger(f->text);
        // The first failing edit decides the message: "abc" asks for an integer, while nodata 300
        // gives the range message for 0 and 255.
        if (!v) {
            refusal = kIntegerRequiredMessage;
            return std::nullopt;
        }
        if (*v < e.low || *v > e.high) {
            refusal = IntegerRangeMessage(e.low, e.high);
            return std::nullopt;
        }
        *e.into = *v;
    }
    // Checked after the ranges, and whether or not tiles are on: 100 lies within 16..4096 but
    // leaves 4, so it is refused.
    if (o.tileSize % 16 != 0) {
        refusal = kTileSizeMessage;
        return std::nullopt;
    }
    o.marking = static_cast<NoMapMarking>(IndexOf(form, "noMap", static_cast<int>(o.marking)));
    o.clipNeatline = IndexOf(form, "clipNeatline", o.clipNeatline) != 0;
    // Fallback -1 and any index outside the list keep the current compression.
    const int compression = IndexOf(form, "compression", -1);
    if (compression >= 0 && compression < static_cast<int>(kCompressionChoices.size()))
        o.compression = kCompressionChoices[static_cast<size_t>(compression)].first;
    o.tiles = IndexOf(form, "tiles", o.tiles) != 0;
    o.overviews = IndexOf(form, "overviews", o.overviews) != 0;
    o.cog = IndexOf(form, "cog", o.cog) != 0;
    return o;
}

} // namespace

// Leading blanks are skipped, and start stays before the sign so strtol still sees it.
std::optional<int> ParseDialogInteger(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    // A digit must follow at once, so an empty text, "+" or "- 5" is refused, and strtol always
    // parses at least one digit.
    if (*p < '0' || *p > '9') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(start, &end, 10);
    // long may be wider than int, so "3000000000" can pass strtol yet still be refused here.
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
    // Trailing blanks are allowed; anything else, such as "12a", is refused.
    if (*end != '\0') return std::nullopt;
    return static_cast<int>(v);
}

std::optional<double> ParseDialogReal(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    // No number, overflow or underflow ("1e-400" sets ERANGE), and "inf" or "nan" are all refused.
    if (end == p || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return std::nullopt;
    return v;
}

std::string IntegerRangeMessage(int low, int high) {
    return Format("请输入一个在 %d 和 %d 之间的整数。", low, high);
}

DialogForm RectificationParametersForm(const SystemParameters& settings, RectifyDialogMode mode,
                                       bool indexedColour) {
    DialogForm form;
    form.id = DialogId::Rectification;
    form.caption = "纠正参数";
    form.fields.push_back(ChoiceField("resampling", "重采样方式", kResamplingChoices,
                                indexedColour ? kResampleNearest : settings.resamplingMethod));
    form.fields.push_back(ChoiceField("method", "纠正方式", kMethodChoices, static_cast<int>(settings.rectificationMethod)));
    // The mode chooses only the buttons; the fields are the same.
    if (mode == RectifyDialogMode::Rectify)
        form.buttons = {"纠正", "取消"};
    else
        form.buttons = {"确定", "取消"};  // from the menu too, the user may change nothing
    AddOutputFields(form, settings.output);
    return form;
}

bool EditRectificationParameters(UserInterface& ui, SystemParameters& settings, RectifyDialogMode mode,
                                 bool indexedColour) {
    // Built once, outside the loop, so a refused form is shown again with the user's own text.
    DialogForm form = RectificationParametersForm(settings, mode, indexedColour);
    std::optional<RectifiedOutputSettings> output;
    for (;;) {
        if (!ui.editDialog(form)) return false;
        std::string refusal;
        // Each attempt starts from the stored output settings, so values read in a refused attempt
        // do not carry over.
        output = ReadOutputFields(form, settings.output, refusal);
        if (output) break;
        ui.message(refusal);  // the dialog stays open with what was typed
    }
    settings.output = *output;
    // The method is lowered here, unlike in the system dialog, which keeps the chosen method.
    settings.rectificationMethod = LowerMethod(MethodAt(form, settings.rectificationMethod));
    settings.resamplingMethod = indexedColour ? kResampleNearest : IndexOf(form, "resampling", settings.resamplingMethod);
    return true;
}

void OnRectificationParameters(CVelmoraApp& app) {
    // The result is not used: a cancelled dialog simply changes nothing.
    EditRectificationParameters(app.UI(), app.Params(), RectifyDialogMode::Settings);
}

DialogForm SystemParametersForm(const SystemParameters& s) {
    DialogForm form;
    form.id = DialogId::SystemParameters;
    form.caption = "系统参数";
    DialogField check;
    check.key = "interactiveBinarization";
    check.label = "交互二值化";
    check.kind = DialogField::Kind::Check;
    check.index = s.interactiveBinarization() ? 1 : 0;
    form.fields.push_back(check);
    form.fields.push_back(ChoiceField("resampling", "重采样方式", kResamplingChoices, s.resamplingMethod));
    form.fields.push_back(ChoiceField("method", "纠正方式", kMethodChoices, static_cast<int>(s.rectificationMethod)));
    form.fields.push_back(IntegerEdit("scale", "比例尺", s.scaleDenominator));
    form.fields.push_back(IntegerEdit("gridSpacing", "格网间距", s.gridSpacing));
    form.fields.push_back(ChoiceField("datum", "坐标系", kDatumChoices, s.datum, DialogField::Kind::Choice));
    form.fields.push_back(ChoiceField("magnifierEnhancement", "局部放大窗口影像增强方式", kEnhancementChoices,
                                s.magnifierEnhancement, DialogField::Kind::Choice));
    form.fields.push_back(IntegerEdit("pointEditDistance", "控制点编辑有效距离(像素)", s.pointEditDistance));
    form.buttons = {"确  定", "取  消"};
    return form;
}

bool OnSystemParameters(CVelmoraApp& app) {
    SystemParameters& s = app.Params();
    DialogForm form = SystemParametersForm(s);
    std::optional<int> scale, grid, distance;
    for (;;) {
        if (!app.UI().editDialog(form)) return false;
        auto read = [&form](const char* key) -> std::optional<int> {
            const DialogField* f = form.find(key);
            return f ? ParseDialogInteger(f->text) : std::nullopt;
        };
        scale = read("scale");
        grid = read("gridSpacing");
        distance = read("pointEditDistance");
        // These three edits are only checked for being whole numbers; no range is enforced.
        if (scale && grid && distance) break;
        // The framework refuses the edit and keeps the dialog open.
        app.UI().message(kIntegerRequiredMessage);
    }
    // A missing check box counts as off.
    s.setInteractiveBinarization(IndexOf(form, "interactiveBinarization", 0) != 0);
    s.resamplingMethod = IndexOf(form, "resampling", s.resamplingMethod);
    s.rectificationMethod = MethodAt(form, s.rectificationMethod);  // stored as chosen
    s.scaleDenominator = *scale;
    s.gridSpacing = *grid;
    s.datum = IndexOf(form, "datum", s.datum);
    s.magnifierEnhancement = IndexOf(form, "magnifierEnhancement", s.magnifierEnhancement);
    s.pointEditDistance = *distance;
    // The map panel, if there is one, takes its defaults from the settings just stored.
    if (CDlgMapPara* panel = app.GetMapPanel()) panel->ApplyDefaults();
    return true;
}

} // namespace velmora
