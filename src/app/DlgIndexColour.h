#pragma once
// "彩色影像转索引色影像" (directory conversion) and the index-colour parameters
// "索引色参数" (its conversion parameters). The parameters last while the batch
// dialog is open; the conversion itself always uses the fixed 4096-bin method.
#include "imageprep/TiffDirectory.h"

#include <string>

namespace velmora {

class CVelmoraApp;
class UserInterface;
struct DialogForm;

struct IndexColourParams {
    int paletteType = 1;  // 0 "标准", 1 "优化"
    bool errorDiffusion = true;
    int maxColours = 256;
    int bpp = 8;  // 1, 4 or 8
    bool operator==(const IndexColourParams&) const = default;
};

// The index-colour parameters as they open: "限制最大颜色数" ticked exactly for 2, 16 or 256 colours.
DialogForm IndexColourParamsForm(const IndexColourParams& params);
// The index-colour parameters; on OK the colour number (2 to 256, else the dialog stays open)
// is fitted to the depth. False when cancelled (nothing changes).
bool EditIndexColourParams(UserInterface& ui, IndexColourParams& params);

// The conversion behind button 1061 with its messages. The dialog closes
// when the status is Done (at least one file was handled).
DirectoryConversion RunDirectoryConversion(UserInterface& ui, const std::string& source, const std::string& target);

class CDlgIndexBatch {
public:
    explicit CDlgIndexBatch(UserInterface& ui) : ui_(ui) {}

    std::string sourceDir;  // edit 1048
    std::string targetDir;  // edit 1049
    IndexColourParams params;

    // Buttons 1022 and 1023: the folder picker; a chosen folder replaces the edit.
    void BrowseSource();
    void BrowseTarget();
    // "转换参数设置": the index-colour parameters with the current values.
    void EditParameters();
    // Button 1061; true when the dialog closes.
    bool Convert();

    DialogForm Form() const;
    void TakeForm(const DialogForm& form);

private:
    UserInterface& ui_;
};

// 32814: the index batch through the port; its confirm button is "转换", its
// cancel button "退出".
void OnIndexDirectory(CVelmoraApp& app);

} // namespace velmora
