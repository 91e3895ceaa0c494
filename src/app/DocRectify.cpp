// The rectify command: the rectification dialog, the format conversion of interactive
// binarisation, the checks, one run of the rectifier, and what the document
// keeps of it.
#include "app/DiagnosticMessages.h"
#include "app/DlgMapPara.h"
#include "app/ParamDialogs.h"
#include "app/RectifiedOutput.h"
#include "app/UserInterface.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/VelmoraView.h"
#include "base/ProgressBar.h"
#include "workflow/Rectification.h"

namespace velmora {

void CVelmoraDoc::OnRectify() {
    UserInterface& ui = app_.UI();
    SystemParameters& settings = app_.Params();
    CDlgMapPara* panel = app_.GetMapPanel();
    if (!sourceImage || !panel) return;

    if (!EditRectificationParameters(ui, settings, RectifyDialogMode::Rectify, imageKind == kImageIndexed)) return;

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

RectifierSettings CVelmoraDoc::RectifySettings(RectificationMethod method, int resampling) const {
    RectifierSettings settings;
    settings.method = static_cast<int>(method);
    settings.resampling = imageKind == kImageIndexed ? kResampleNearest : resampling;
    settings.bilevelOutput = imageKind == kImageBilevel;
    return settings;
}

void CVelmoraDoc::KeepRectification(Rectification&& run, const MapParams& params) {
    rectifiedImage = std::move(run.image);
    cropBox = {run.crop.left, run.crop.top, run.crop.right, run.crop.bottom};
    rectX0 = run.x0;
    rectYTop = run.yTop;
    rectifiedAlpha = run.alpha;
    rectifiedCrs.reset();
    if (params.centralMeridian > 0)
        rectifiedCrs = ChooseMapCrs(params.datum, params.centralMeridian, params.scaleDenominator);
    if (!rectifiedImage) return;
    const float dpi = static_cast<float>(params.outputDpi);
    rectifiedImage->SetXDpi(dpi);
    rectifiedImage->SetYDpi(dpi);
    if (imageKind == kImageIndexed && sourcePalette && rectifiedImage->Bpp() == 8)
        rectifiedImage->SetPalette(*sourcePalette);
}

bool CVelmoraDoc::RunRectification(RectificationMethod method, int resampling) {
    UserInterface& ui = app_.UI();
    CDlgMapPara* panel = app_.GetMapPanel();
    if (!sourceImage || !panel) return false;
    rectifiedImage.reset();
    rectifiedAlpha.reset();
    RectifyInputs in;
    in.source = sourceImage.get();
    in.params = panel->params;
    in.points = &points;
    in.settings = RectifySettings(method, resampling);
    in.coefficients = panel->coefficients;
    in.output = RectifierMarks(app_.Params().output);
    Rectification run;
    {
        WaitCursor wait(ui);
        run = velmora::Rectify(in, ui.progressSink());
    }
    panel->coefficients = run.coefficients;
    ShowDiagnostics(ui, run.diagnostics);
    if (run.cancelled || !run.image) return false;  // nothing of a stopped or failed run is kept
    KeepRectification(std::move(run), panel->params);
    rectifiedMarks = in.output;
    rectifiedTiffOptions = RectifiedTiffLayout(app_.Params().output, rectifiedMarks);
    panel->ShowValues();
    if (CVelmoraView* view = app_.GetImageView()) {
        view->displayImage = DisplayImage::Rectified;
        view->Invalidate();
    }
    return true;
}

} // namespace velmora
