#pragma once
// The rectification-parameter and system-parameter dialogs:
// what they are opened with and what each button stores.
namespace velmora {

class CVelmoraApp;
class UserInterface;
struct DialogForm;
struct SystemParameters;

enum class RectifyDialogMode {
    Rectify,   // from the rectify command: buttons "纠正" and "取消"
    Settings,  // from 32801: button "确定"
};

// The rectification dialog with the current method and resampling (nearest for an
// indexed-colour document) and the rectified output's settings. On
// confirmation stores them, the method lowered to at most 2, and nearest
// resampling for an indexed-colour document; an output edit without a whole
// number in its range is refused with a message and the dialog shown again.
// Returns false when the dialog was left without confirming.
bool EditRectificationParameters(UserInterface& ui, SystemParameters& settings, RectifyDialogMode mode,
                                 bool indexedColour = false);

// Builds the form of either dialog from the settings (for the Qt dialogs).
DialogForm RectificationParametersForm(const SystemParameters& settings, RectifyDialogMode mode,
                                       bool indexedColour = false);
DialogForm SystemParametersForm(const SystemParameters& settings);

// 32801 "设置纠正参数".
void OnRectificationParameters(CVelmoraApp& app);
// 32816 "参数设置": the system-parameter dialog, then the panel takes the sheet settings.
// Returns true when confirmed.
bool OnSystemParameters(CVelmoraApp& app);

} // namespace velmora

#include <optional>
#include <string>

namespace velmora {

// An integer edit of a dialog as the framework reads it: optional blanks, a
// sign and digits, nothing else, within int range.
std::optional<int> ParseDialogInteger(const std::string& text);

// The framework's messages when an integer edit refuses its text.
inline constexpr const char* kIntegerRequiredMessage = "请输入一个整数。";
std::string IntegerRangeMessage(int low, int high);
// The rectification dialog refuses a tile side that is no multiple of 16.
inline constexpr const char* kTileSizeMessage = "分块大小须为16的倍数。";

} // namespace velmora

namespace velmora {

// A real-number edit as the framework reads it: a number with optional
// blanks around it and nothing else.
std::optional<double> ParseDialogReal(const std::string& text);
inline constexpr const char* kNumberRequiredMessage = "请输入一个数字。";

} // namespace velmora
