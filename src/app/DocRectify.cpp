// The rectify command: dialog 150, the format conversion of interactive
// binarisation, the checks, one run of the rectifier, and what the document
// keeps of it.
#include "app/DlgMapPara.h"
#include "app/ParamDialogs.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/VelmoraView.h"
#include "base/ProgressBar.h"
#include "base/UserInterface.h"
#include "rectify/Rectifier.h"

namespace velmora {

void CVelmoraDoc::OnRectify() {
    UserInterface& ui = app_.UI();
    SystemParameters& settings = app_.Params();
    CDlgMapPara* panel = app_.GetMapPanel();
    if (!sourceImage || !panel) return;

    if (!EditRectificationParameters(ui, settings, RectifyDialogMode::Rectify, imageKind == kImageIndexed)) return;
    panel->ReadControls();

    if (settings.interactiveBinarization()) {
        ui.message("需要进行格式转换");
        if (binaryImage) {
            binaryImage.reset();
            const float xDpi = sourceImage->XDpi(), yDpi = sourceImage->YDpi();
            if (imageKind == kImageBilevel)
                sourceImage->GrayScale();
            else if (imageKind == kImageIndexed)
                sourceImage->IncreaseBpp24();
            sourceImage->SetXDpi(xDpi);
            sourceImage->SetYDpi(yDpi);
        }
    }
    if (sourceImage->Bpp() != 8 && sourceImage->Bpp() != 24) {
        ui.message("该图像格式异常");
        return;
    }
    if (!panel->ValidateCorners()) return;

    RunRectification(settings.rectificationMethod, settings.resamplingMethod);
}

bool CVelmoraDoc::RunRectification(RectificationMethod method, int resampling) {
    UserInterface& ui = app_.UI();
    CDlgMapPara* panel = app_.GetMapPanel();
    if (!sourceImage || !panel) return false;
    rectifiedImage.reset();
    auto output = std::make_unique<Image>();
    RectifierSettings run;
    run.method = static_cast<int>(method);
    run.resampling = imageKind == kImageIndexed ? kResampleNearest : resampling;
    run.bilevelOutput = imageKind == kImageBilevel;
    bool ok;
    std::string error;
    RectifiedCropBox crop;
    double x0 = -1.0, yTop = -1.0;
    {
        WaitCursor wait(ui);
        Rectifier rectifier(&ui, sourceImage.get(), panel->params, points, run);
        ok = rectifier.Rectify(output.get(), panel->coefficients);
        error = rectifier.Error();
        crop = rectifier.CropBox();
        x0 = rectifier.X0();
        yTop = rectifier.Ytop();
    }
    if (CancelRequested(ui.progressSink())) return false;  // nothing of a stopped run is kept
    if (!ok) {
        // Only an output that cannot be made gets here (no extent, too large, no memory).
        if (!error.empty()) ui.message(error);
        return false;
    }
    rectifiedImage = std::move(output);
    cropBox = {crop.left, crop.top, crop.right, crop.bottom};
    rectX0 = x0;
    rectYTop = yTop;
    rectifiedCrs.reset();
    if (panel->params.centralMeridian > 0)
        rectifiedCrs = ChooseMapCrs(panel->params.datum, panel->params.centralMeridian, panel->params.scaleDenominator);
    panel->ShowValues();
    const float dpi = static_cast<float>(panel->params.outputDpi);
    rectifiedImage->SetXDpi(dpi);
    rectifiedImage->SetYDpi(dpi);
    if (imageKind == kImageIndexed && sourcePalette && rectifiedImage->Bpp() == 8)
        rectifiedImage->SetPalette(*sourcePalette);
    if (CVelmoraView* view = app_.GetImageView()) {
        view->displayImage = DisplayImage::Rectified;
        view->Invalidate();
    }
    return true;
}

} // namespace velmora
