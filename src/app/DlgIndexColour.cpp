/*
 * Builds and reads back the index-colour parameter form and the batch folder-conversion dialog,
 * and drives the conversion itself. EditIndexColourParams keeps showing the form until the colour
 * count is a whole number from 2 to 256 or the user cancels, then writes back palette, diffusion,
 * bpp and colour limit. OnIndexDirectory repeats Form, editDialog, TakeForm and Convert until a
 * conversion finishes or the dialog is dismissed. RunDirectoryConversion turns each outcome into
 * message boxes.
 */
#include "app/DlgIndexColour.h"

#include "app/ParamDialogs.h"
#include "app/UserInterface.h"
#include "app/VelmoraApp.h"
#include "base/Format.h"
#include "imageprep/TiffDirectory.h"

#include <algorithm>
#include <optional>

namespace velmora {

namespace {
constexpr const char* kFolderTitle = "指定要转换文件目录";
constexpr int kBppChoices[] = {1, 4, 8};

// Colour limit per depth: 1 gives 2, 4 gives 16, and any other bpp gives 256.
int ColourLimitFor(int bpp) { return bpp == 1 ? 2 : bpp == 4 ? 16 : 256; }
bool IsFullPalette(int colours) { return colours == 2 || colours == 16 || colours == 256; }

DialogField Field(const char* key, const char* label, DialogField::Kind kind) {
    DialogField f;
    f.key = key;
    f.label = label;
    f.kind = kind;
    return f;
}
} // namespace

DialogForm IndexColourParamsForm(const IndexColourParams& p) {
    DialogForm form;
    form.id = DialogId::IndexColourParams;
    form.caption = "索引色参数";
    DialogField palette = Field("palette", "调色盘", DialogField::Kind::Radio);
    palette.choices = {"标准", "优化"};
    palette.index = p.paletteType;
    form.fields.push_back(palette);
    DialogField diffusion = Field("errorDiffusion", "误差传播", DialogField::Kind::Check);
    diffusion.index = p.errorDiffusion ? 1 : 0;
    form.fields.push_back(diffusion);
    DialogField limit = Field("limitColours", "限制最大颜色数", DialogField::Kind::Check);
    limit.index = IsFullPalette(p.maxColours) ? 1 : 0;
    form.fields.push_back(limit);
    DialogField colours = Field("maxColours", "最大颜色数", DialogField::Kind::Integer);
    colours.text = Format("%d", p.maxColours);
    form.fields.push_back(colours);
    DialogField bpp = Field("bpp", "Bpp", DialogField::Kind::Radio);
    bpp.choices = {"1", "4", "8"};
    // Maps 1 to radio index 0 and 4 to index 1. Every other bpp selects index 2, which is 8.
    bpp.index = p.bpp == 1 ? 0 : p.bpp == 4 ? 1 : 2;
    form.fields.push_back(bpp);
    return form;
}

bool EditIndexColourParams(UserInterface& ui, IndexColourParams& params) {
    DialogForm form = IndexColourParamsForm(params);
    std::optional<int> colours;
    // The same form object is shown again after an error, so the user's other edits are kept.
    for (;;) {
        if (!ui.editDialog(form)) return false;
        const DialogField* f = form.find("maxColours");
        // A missing field or unparsable text brings the integer-required message, and a parsed
        // value outside 2 to 256 brings the range message. For example, "abc" gets the first and
        // "300" the second.
        colours = f ? ParseDialogInteger(f->text) : std::nullopt;
        if (colours && *colours >= 2 && *colours <= 256) break;
        ui.message(colours ? IntegerRangeMessage(2, 256) : std::string(kIntegerRequiredMessage));
    }
    auto index = [&form](const char* key, int fallback) {
        const DialogField* f = form.find(key);
        return f ? f->index : fallback;
    };
    // Palette index 0 stays 0, and any other index becomes 1.
    params.paletteType = index("palette", params.paletteType) == 0 ? 0 : 1;
    params.errorDiffusion = index("errorDiffusion", 1) != 0;
    const int bppIndex = index("bpp", 2);
    // A radio index outside 0 to 2 falls back to 8 bpp.
    params.bpp = kBppChoices[bppIndex >= 0 && bppIndex < 3 ? bppIndex : 2];
    const int limit = ColourLimitFor(params.bpp);
    // With the limit ticked, the count is capped by the depth's limit, for example 200 at 4 bpp
    // gives 16. Unticked, the full limit is used.
    params.maxColours = index("limitColours", 0) != 0 ? std::min(*colours, limit) : limit;
    return true;
}

DirectoryConversion RunDirectoryConversion(UserInterface& ui, const std::string& source, const std::string& target) {
    DirectoryConversion r;
    {
        // The wait cursor's scope closes before any message box is shown, so the cursor is normal
        // while messages are up.
        WaitCursor wait(ui);  // gone before the messages below
        // progressSink may be nullptr (the quiet interface returns one), and it is passed on as
        // is.
        r = ConvertTiffDirectory(source, target, ui.progressSink());
    }
    switch (r.status) {
    case DirectoryConversion::Status::SameDirectory:
        ui.message("输入和输出目录不能相同");
        return r;
    case DirectoryConversion::Status::NoTiffFiles:
        ui.message("指定的目录中无TIF格式图像文件");
        return r;
    case DirectoryConversion::Status::Done:
        break;
    }
    // The total includes files that failed, which are listed separately below.
    ui.message(Format("已经处理完毕 %d 个文件", r.counted));
    // A file that could not be read or written is still counted; say which.
    if (!r.failed.empty()) {
        std::string text = "以下文件未能转换:";
        for (const std::string& name : r.failed) text += "\n" + name;
        ui.message(text);
    }
    return r;
}

void CDlgIndexBatch::BrowseSource() {
    if (auto folder = ui_.chooseFolder(kFolderTitle)) sourceDir = *folder;
}

void CDlgIndexBatch::BrowseTarget() {
    if (auto folder = ui_.chooseFolder(kFolderTitle)) targetDir = *folder;
}

void CDlgIndexBatch::EditParameters() { EditIndexColourParams(ui_, params); }

bool CDlgIndexBatch::Convert() {
    // Only Done returns true. Same-folder and no-TIFF outcomes keep OnIndexDirectory's dialog open
    // for another try.
    return RunDirectoryConversion(ui_, sourceDir, targetDir).status == DirectoryConversion::Status::Done;
}

DialogForm CDlgIndexBatch::Form() const {
    DialogForm form;
    form.id = DialogId::IndexBatch;
    form.caption = "彩色影像转索引色影像";
    DialogField source = Field("source", "原影像目录", DialogField::Kind::Text);
    source.text = sourceDir;
    form.fields.push_back(source);
    DialogField target = Field("target", "转换后目录", DialogField::Kind::Text);
    target.text = targetDir;
    form.fields.push_back(target);
    DialogField note = Field("note", "", DialogField::Kind::Text);
    note.text = "    仅支持GeoTIFF格式的RGB图像数据格式转换，其它请用PHOTOSHAP的ATN批处理";
    // A disabled field that only shows the note and takes no input.
    note.enabled = false;
    form.fields.push_back(note);
    form.buttons = {"转换", "退出"};
    return form;
}

// A key missing from the returned form leaves that folder unchanged.
void CDlgIndexBatch::TakeForm(const DialogForm& form) {
    if (const DialogField* f = form.find("source")) sourceDir = f->text;
    if (const DialogField* f = form.find("target")) targetDir = f->text;
}

// The form is rebuilt from the dialog on each pass so the last folders are shown again. Cancelling
// returns, and a conversion that did not finish shows the dialog again.
void OnIndexDirectory(CVelmoraApp& app) {
    CDlgIndexBatch dialog(app.UI());
    for (;;) {
        DialogForm form = dialog.Form();
        if (!app.UI().editDialog(form)) return;
        dialog.TakeForm(form);
        if (dialog.Convert()) return;
    }
}

} // namespace velmora
