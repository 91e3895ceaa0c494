#include "app/ParamDialogs.h"

#include "app/DlgMapPara.h"
#include "app/SystemParameters.h"
#include "app/VelmoraApp.h"
#include "base/Format.h"
#include "base/UserInterface.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace velmora {

namespace {

const std::vector<std::string> kResamplingChoices = {"最邻近", "双线性", "双三次"};
const std::vector<std::string> kMethodChoices = {"按格网纠正", "整体仿射变换纠正", "整体多项式纠正", "投影变换纠正"};
const std::vector<std::string> kDatumChoices = {"1954北京坐标系", "1980西安坐标系", "1942 Pulkovo"};
const std::vector<std::string> kEnhancementChoices = {"无", "亮度拉伸/增强对比度", "直方图均衡"};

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

int IndexOf(const DialogForm& form, const char* key, int fallback) {
    const DialogField* f = form.find(key);
    return f ? f->index : fallback;
}

// A method above the polynomial has no mapping of its own; it is run as the polynomial.
RectificationMethod LowerMethod(RectificationMethod method) {
    return method > RectificationMethod::Polynomial ? RectificationMethod::Polynomial : method;
}

RectificationMethod MethodAt(const DialogForm& form, RectificationMethod fallback) {
    return static_cast<RectificationMethod>(IndexOf(form, "method", static_cast<int>(fallback)));
}

} // namespace

std::optional<int> ParseDialogInteger(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(start, &end, 10);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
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
    form.id = 150;
    form.caption = "纠正参数";
    form.fields.push_back(ChoiceField("resampling", "重采样方式", kResamplingChoices,
                                indexedColour ? kResampleNearest : settings.resamplingMethod));
    form.fields.push_back(ChoiceField("method", "纠正方式", kMethodChoices, static_cast<int>(settings.rectificationMethod)));
    if (mode == RectifyDialogMode::Rectify)
        form.buttons = {"纠正", "取消"};
    else
        form.buttons = {"确定", "取消"};  // from the menu too, the user may change nothing
    return form;
}

bool EditRectificationParameters(UserInterface& ui, SystemParameters& settings, RectifyDialogMode mode,
                                 bool indexedColour) {
    DialogForm form = RectificationParametersForm(settings, mode, indexedColour);
    if (!ui.editDialog(form)) return false;
    settings.rectificationMethod = LowerMethod(MethodAt(form, settings.rectificationMethod));
    settings.resamplingMethod = indexedColour ? kResampleNearest : IndexOf(form, "resampling", settings.resamplingMethod);
    return true;
}

void OnRectificationParameters(CVelmoraApp& app) {
    EditRectificationParameters(app.UI(), app.Params(), RectifyDialogMode::Settings);
}

DialogForm SystemParametersForm(const SystemParameters& s) {
    DialogForm form;
    form.id = 168;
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
        if (scale && grid && distance) break;
        // The framework refuses the edit and keeps the dialog open.
        app.UI().message(kIntegerRequiredMessage);
    }
    s.setInteractiveBinarization(IndexOf(form, "interactiveBinarization", 0) != 0);
    s.resamplingMethod = IndexOf(form, "resampling", s.resamplingMethod);
    s.rectificationMethod = MethodAt(form, s.rectificationMethod);  // stored as chosen
    s.scaleDenominator = *scale;
    s.gridSpacing = *grid;
    s.datum = IndexOf(form, "datum", s.datum);
    s.magnifierEnhancement = IndexOf(form, "magnifierEnhancement", s.magnifierEnhancement);
    s.pointEditDistance = *distance;
    if (CDlgMapPara* panel = app.GetMapPanel()) panel->ApplyDefaults();
    return true;
}

} // namespace velmora
