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
#include "app/ImageViewState.h"
#include "base/ProgressBar.h"
#include "workflow/Rectification.h"

namespace velmora {

// A nullopt from PrepareRectify means nothing runs.
void CVelmoraDoc::OnRectify() { RunInPlace(PrepareRectify()); }

std::optional<LongJob> CVelmoraDoc::PrepareRectify() {
    UserInterface& ui = app_.UI();
    SystemParameters& settings = app_.Params();
    CDlgMapPara* panel = app_.GetMapPanel();
    if (!sourceImage || !panel) return std::nullopt;

    // Cancelling the dialog ends the command with nothing changed.
    if (!EditRectificationParameters(ui, settings, RectifyDialogMode::Rectify, imageKind == kImageIndexed))
        return std::nullopt;

    if (settings.interactiveBinarization()) {
        ui.message("需要进行格式转换");
        if (binaryImage) {
            // The second image is dropped before the scan is converted, so only the converted scan
            // remains.
            binaryImage.reset();
            // The resolution is read before the conversion and written back after it, so the
            // converted scan keeps its x and y DPI.
            const float xDpi = sourceImage->XDpi(), yDpi = sourceImage->YDpi();
            if (imageKind == kImageBilevel)
                sourceImage->GrayScale();
            else if (imageKind == kImageIndexed)
                sourceImage->IncreaseBpp24();
            sourceImage->SetXDpi(xDpi);
            sourceImage->SetYDpi(yDpi);
        }
    }
    // The depth check follows the conversion, since the conversion can change the depth.
    if (!RectifiableDepth(*sourceImage)) {
        ui.message(kUnusableImageText);
        return std::nullopt;
    }
    if (!panel->ValidateCorners()) return std::nullopt;

    return PrepareRectification(settings.rectificationMethod, settings.resamplingMethod);
}

void CVelmoraDoc::KeepRectification(Rectification&& run, const MapParams& params) {
    rectifiedImage = std::move(run.image);
    // The crop box starts as the whole area the run reports, so a later crop starts from it.
    cropBox = {run.crop.left, run.crop.top, run.crop.right, run.crop.bottom};
    rectX0 = run.x0;
    rectYTop = run.yTop;
    rectifiedAlpha = run.alpha;
    rectifiedCrs = RectifiedCrs(params);
    // The crs and origin are kept even without an image; only the finishing step needs the image.
    if (!rectifiedImage) return;
    FinishRectifiedImage(*rectifiedImage, params, imageKind, sourcePalette);
}

bool CVelmoraDoc::RunRectification(RectificationMethod method, int resampling) {
    // The flag is shared with the apply step, which sets it only when a result is kept; it is read
    // after RunInPlace returns.
    auto kept = std::make_shared<bool>(false);
    RunInPlace(PrepareRectification(method, resampling, kept));
    return *kept;
}

std::optional<LongJob> CVelmoraDoc::PrepareRectification(RectificationMethod method, int resampling,
                                                         std::shared_ptr<bool> kept) {
    UserInterface& ui = app_.UI();
    CDlgMapPara* panel = app_.GetMapPanel();
    if (!sourceImage || !panel) return std::nullopt;
    // Any earlier result is dropped before the run, so a cancelled or failed run leaves no
    // rectified image.
    rectifiedImage.reset();
    rectifiedAlpha.reset();
    // The run reads copies of the points and parameters; the scan is only
    // read, and nothing writes it until the result is applied.
    auto points = std::make_shared<ControlPointSet>(this->points);
    auto in = std::make_shared<RectifyInputs>();
    in->source = sourceImage.get();
    in->params = panel->params;
    in->points = points.get();
    in->settings = RectifierSettingsFor(imageKind, method, resampling);
    in->coefficients = panel->coefficients;
    in->output = RectifierMarks(app_.Params().output);
    auto run = std::make_shared<Rectification>();
    // The wait cursor is shared with the apply step, which resets it first so it is gone before
    // diagnostics appear.
    auto wait = std::make_shared<WaitCursor>(ui);
    ProgressSink* progress = ui.progressSink();
    LongJob job;
    job.run = [in, points, run, progress] { *run = velmora::Rectify(*in, progress); };
    job.apply = [this, in, run, wait, kept]() mutable {
        wait.reset();
        UserInterface& ui = app_.UI();
        CDlgMapPara* panel = app_.GetMapPanel();
        // The coefficients and diagnostics are applied even for a cancelled or failed run; only
        // the image and what follows depend on success.
        panel->coefficients = run->coefficients;
        ShowDiagnostics(ui, run->diagnostics);
        if (run->cancelled || !run->image) return;  // nothing of a stopped or failed run is kept
        KeepRectification(std::move(*run), panel->params);
        rectifiedMarks = in->output;
        rectifiedTiffOptions = RectifiedTiffLayout(app_.Params().output, rectifiedMarks);
        panel->ShowValues();
        if (ImageViewState* view = app_.GetImageView()) {
            view->displayImage = DisplayImage::Rectified;
            view->Invalidate();
        }
        if (kept) *kept = true;
    };
    return job;
}

} // namespace velmora
