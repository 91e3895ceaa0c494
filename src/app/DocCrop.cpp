/*
 * Builds the crop dialog from a crop box and crops the document's rectified image to the box the
 * user confirms. OnCropRectified fills the form through CropBoxForm and reopens the dialog until
 * all four fields parse as integers. It then stores the box on the document and calls
 * CropRectified only when the dialog returns true. kBoxEdits ties each field key to a CropBox
 * member, so filling the form and reading it back walk the same table in the same order.
 * CropRectified crops the image and its alpha band together, then writes the box actually cut and
 * the map origin back to the document.
 */
#include "app/DocImagePrep.h"

#include "app/ParamDialogs.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "base/Format.h"
#include "app/UserInterface.h"
#include "imageprep/Crop.h"

namespace velmora {

namespace {
// One dialog field: its key, its label, and the CropBox member it reads and writes through a
// pointer to member.
struct BoxEdit {
    const char* key;
    const char* label;
    int CropBox::*member;
};
constexpr BoxEdit kBoxEdits[] = {
    {"left", "左上角坐标 像素横坐标", &CropBox::left},
    {"top", "左上角坐标 像素纵横坐标", &CropBox::top},
    {"right", "右下角坐标 像素横坐标", &CropBox::right},
    {"bottom", "右下角坐标 像素纵横坐标", &CropBox::bottom},
};
} // namespace

DialogForm CropBoxForm(const CropBox& box) {
    DialogForm form;
    form.id = DialogId::Crop;
    form.caption = "裁剪框";
    for (const BoxEdit& e : kBoxEdits) {
        DialogField f;
        f.key = e.key;
        f.label = e.label;
        f.kind = DialogField::Kind::Integer;
        // box.*e.member reads the member this entry names; for the first entry that is box.left,
        // so a left of 12 shows as "12".
        f.text = Format("%d", box.*e.member);
        form.fields.push_back(f);
    }
    form.buttons = {"裁剪", "修改范围"};
    return form;
}

bool CropRectified(CVelmoraApp& app, const CropBox& box) {
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    if (!doc.rectifiedImage) return false;
    MapOrigin origin{doc.rectX0, doc.rectYTop};
    const PixelRect rect{box.left, box.top, box.right, box.bottom};
    PixelRect clipped, cut;
    // The clipped rectangle is used only to cut the alpha band below; a box wholly outside the
    // image stops here before anything changes.
    if (!ClipCropRect(*doc.rectifiedImage, rect, clipped)) {
        app.UI().message("裁剪范围在影像之外");
        return false;
    }
    // The width is taken before the crop changes the image, because CropBand must be given the
    // width of the image the band was made for.
    const int width = doc.rectifiedImage->Width();
    if (!CropWithOrigin(*doc.rectifiedImage, rect, doc.pixelSize, origin, cut)) {
        app.UI().message(doc.rectifiedImage->LastError());
        return false;
    }
    // The alpha band goes with the pixels it marks.
    if (doc.rectifiedAlpha) {
        std::vector<uint8_t> band = CropBand(*doc.rectifiedAlpha, width, clipped);
        // The old band is dropped first, so an empty result leaves the document with no alpha band
        // rather than one of the wrong size.
        doc.rectifiedAlpha.reset();
        if (!band.empty()) doc.rectifiedAlpha = std::make_shared<const std::vector<uint8_t>>(std::move(band));
    }
    // The document records the box the crop reports as cut, which can differ from the typed box.
    doc.cropBox = {cut.left, cut.top, cut.right, cut.bottom};
    doc.rectX0 = origin.x0;
    doc.rectYTop = origin.yTop;
    return true;
}

void OnCropRectified(CVelmoraApp& app) {
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    if (!doc.rectifiedImage) return;
    // The same form object is reused on every pass, so a refused entry reappears as typed for the
    // user to correct.
    DialogForm form = CropBoxForm(doc.cropBox);
    bool cut = false;
    CropBox box;
    for (;;) {
        cut = app.UI().editDialog(form);
        // Every way of closing reads the four edits; a refused edit keeps the dialog open.
        bool ok = true;
        for (const BoxEdit& e : kBoxEdits) {
            const DialogField* f = form.find(e.key);
            const auto v = f ? ParseDialogInteger(f->text) : std::nullopt;
            if (!v) {
                ok = false;
                break;
            }
            // A failure part way leaves some members already set, but the next pass rewrites all
            // four before the loop can end.
            box.*e.member = *v;
        }
        if (ok) break;
        app.UI().message(kIntegerRequiredMessage);
    }
    // The box is stored even when the dialog did not ask for the cut, so the typed range is kept
    // for the next opening.
    doc.cropBox = box;
    if (cut) CropRectified(app, box);
    app.GetImageView()->Invalidate();
}

} // namespace velmora
