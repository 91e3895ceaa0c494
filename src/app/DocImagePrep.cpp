/*
 * Runs the image-preparation commands on the document's scan and reports whether each command is
 * enabled and checked. RunImagePrepCommand asks ImagePrepCommandState first, so a disabled id is
 * consumed without running, then dispatches each id to its handler. The handlers change
 * doc.sourceImage or the second image binaryImage, refresh the document's copy of an indexed
 * palette where the palette may change, and repaint the image view. Binarisation samples are split
 * between the view, which holds sampleCount, and the document, which holds the
 * sampleX/sampleY/sampleGrey arrays. RecordBinarizationSample writes at index sampleCount and only
 * then increments it, which keeps the two in step.
 */
#include "app/DocImagePrep.h"

#include "app/DlgIndexColour.h"
#include "app/UserInterface.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"
#include "app/ImageViewState.h"
#include "imageprep/IndexColour.h"

#include <algorithm>

namespace velmora {

namespace {

Image* WorkingImage(CVelmoraApp& app) { return app.GetCurrentDocument()->sourceImage.get(); }

// The document keeps a copy of an indexed scan's palette; operations that
// change the palette refresh it.
void RefreshSourcePalette(CVelmoraDoc& doc) {
    // Only an indexed scan that still has colours refreshes the copy; any other kind keeps
    // whatever sourcePalette held.
    if (doc.imageKind == kImageIndexed && doc.sourceImage && doc.sourceImage->ColorCount() > 0)
        doc.sourcePalette = doc.sourceImage->Palette();
}

bool SamplingAllowed(CVelmoraApp& app) {
    // Sampling needs both a scan and the interactive-binarisation setting.
    return WorkingImage(app) != nullptr && app.Params().interactiveBinarization();
}

} // namespace

std::optional<CommandState> ImagePrepCommandState(CVelmoraApp& app, int id) {
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    const ImageViewState& view = *app.GetImageView();
    const bool scan = doc.sourceImage != nullptr;
    // The second CommandState value is the checked mark; only sample mode can set it, while the
    // view's mouse is in sample mode.
    switch (id) {
    case ID_ROTATE_CW:
    case ID_ROTATE_CCW:
    case ID_ROTATE_180:
    case ID_INVERT: return CommandState{scan, false};
    case ID_GREY_SCAN:
    // Always enabled; OnGrey returns at once when there is no scan.
    case ID_INDEX_DIALOG: return CommandState{true, false};
    // Indexing is offered only for a 24-bit scan, matching the check OnIndexColour repeats.
    case ID_INDEX_SCAN: return CommandState{scan && doc.sourceImage->Bpp() == 24, false};
    case ID_SAMPLE_MODE: return CommandState{SamplingAllowed(app), view.mouseMode == MouseMode::Sample};
    case ID_CHECK_BINARY: return CommandState{SamplingAllowed(app), false};
    case ID_SWAP_BINARY: return CommandState{scan && doc.binaryImage != nullptr, false};
    case ID_DELETE_LAST_SAMPLE:
    case ID_DELETE_ALL_SAMPLES: return CommandState{view.sampleCount > 0, false};
    case ID_SHOW_BINARY: return CommandState{doc.binaryImage != nullptr, false};
    case ID_CROP_RECTIFIED: return CommandState{view.displayImage == DisplayImage::Rectified, false};
    default: return std::nullopt;
    }
}

bool RunImagePrepCommand(CVelmoraApp& app, int id) {
    const auto state = ImagePrepCommandState(app, id);
    if (!state) return false;
    // A disabled command still counts as handled (true), so the caller does not try it elsewhere;
    // only an unknown id returns false.
    if (!state->enabled) return true;
    switch (id) {
    case ID_ROTATE_CW: OnRotate(app, Rotation::Clockwise); break;
    case ID_ROTATE_CCW: OnRotate(app, Rotation::CounterClockwise); break;
    case ID_ROTATE_180: OnRotate(app, Rotation::HalfTurn); break;
    case ID_INVERT: OnInvertColours(app); break;
    case ID_GREY_SCAN: OnGrey(app); break;
    case ID_INDEX_SCAN: OnIndexColour(app); break;
    case ID_INDEX_DIALOG: OnIndexDirectory(app); break;
    case ID_SAMPLE_MODE: OnBinarySample(app); break;
    case ID_CHECK_BINARY: OnCheckBinarization(app); break;
    case ID_SWAP_BINARY: OnBinarize(app); break;
    case ID_DELETE_LAST_SAMPLE: OnDeleteLastSample(app); break;
    case ID_DELETE_ALL_SAMPLES: OnDeleteAllSamples(app); break;
    case ID_SHOW_BINARY: OnShowBinary(app); break;
    case ID_CROP_RECTIFIED: OnCropRectified(app); break;
    default: break;
    }
    return true;
}

void OnRotate(CVelmoraApp& app, Rotation rotation) {
    Image* image = WorkingImage(app);
    if (!image) return;
    // On failure the message is shown and neither the palette nor the view is touched.
    if (!RotateImage(*image, rotation, app.UI().progressSink())) {
        app.UI().message(image->LastError());
        return;
    }
    RefreshSourcePalette(*app.GetCurrentDocument());
    app.GetImageView()->Invalidate();
}

void OnInvertColours(CVelmoraApp& app) {
    Image* image = WorkingImage(app);
    if (!image) return;
    InvertImage(*image, app.UI().progressSink());
    RefreshSourcePalette(*app.GetCurrentDocument());
    app.GetImageView()->Invalidate();
}

void OnGrey(CVelmoraApp& app) {
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    if (!doc.sourceImage) return;
    // The kind and palette are dropped before the grey conversion runs, so they stay dropped even
    // if GreyImage fails.
    if (doc.imageKind == kImageIndexed) {
        doc.imageKind = kImageOrdinary;
        doc.sourcePalette.reset();
    }
    if (!GreyImage(*doc.sourceImage)) app.UI().message(doc.sourceImage->LastError());
    app.GetImageView()->Invalidate();
}

void OnBinarySample(CVelmoraApp& app) { app.GetImageView()->OnSampleMode(); }

bool RecordBinarizationSample(CVelmoraApp& app, int x, int y) {
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    ImageViewState& view = *app.GetImageView();
    const Image* image = doc.sourceImage.get();
    // The capacity check comes first, so clicks past kMaxSamples are ignored without touching the
    // arrays.
    if (!image || view.sampleCount >= CVelmoraDoc::kMaxSamples) return false;
    if (x < 0 || y < 0 || x >= image->Width() || y >= image->Height()) return false;
    const int k = view.sampleCount;
    doc.sampleX[k] = x;
    // The stored row counts from the bottom, e.g. in a 500-row image a click on the top row y=0
    // stores 499, while the grey value is read at the unflipped (x, y).
    doc.sampleY[k] = image->Height() - 1 - y;
    doc.sampleGrey[k] = SampleGrey(image->GetPixelColor(x, y));
    ++view.sampleCount;
    view.Invalidate();
    return true;
}

std::vector<BinarizationSample> BinarizationSamples(CVelmoraApp& app) {
    const CVelmoraDoc& doc = *app.GetCurrentDocument();
    // Clamped to kMaxSamples so a larger view count never reads past the document's arrays.
    const int n = std::min(app.GetImageView()->sampleCount, int{CVelmoraDoc::kMaxSamples});
    std::vector<BinarizationSample> samples;
    for (int i = 0; i < n; ++i) samples.push_back({doc.sampleX[i], doc.sampleY[i], doc.sampleGrey[i]});
    return samples;
}

bool OnCheckBinarization(CVelmoraApp& app) {
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    if (!doc.sourceImage) return false;
    const std::vector<BinarizationSample> samples = BinarizationSamples(app);
    // Without a sample there is no threshold to interpolate.
    if (samples.empty()) {
        app.UI().message("请先进行二值化采样");
        return false;
    }
    // The previous result is dropped before the attempt, so a failed run leaves no second image
    // and the swap command disabled.
    doc.binaryImage.reset();
    auto result = std::make_unique<Image>();
    // The result is built in a separate image and moved in only on success.
    if (!Binarize(*doc.sourceImage, samples, *result, app.UI().progressSink())) {
        app.UI().message(result->LastError());
        return false;
    }
    doc.binaryImage = std::move(result);
    ImageViewState& view = *app.GetImageView();
    view.displayImage = DisplayImage::Binary;
    view.Invalidate();
    return true;
}

void OnBinarize(CVelmoraApp& app) {
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    if (!doc.sourceImage || !doc.binaryImage) return;
    // After the swap the old scan sits in binaryImage, so swapping again restores it.
    std::swap(doc.sourceImage, doc.binaryImage);
    ImageViewState& view = *app.GetImageView();
    view.displayImage = DisplayImage::Scan;
    // Returning the mouse to idle ends sampling mode.
    view.mouseMode = MouseMode::Idle;
    view.Invalidate();
}

void OnDeleteLastSample(CVelmoraApp& app) { app.GetImageView()->OnDeleteLastSample(); }

void OnDeleteAllSamples(CVelmoraApp& app) { app.GetImageView()->OnDeleteAllSamples(); }

void OnShowBinary(CVelmoraApp& app) {
    if (app.GetCurrentDocument()->binaryImage) app.GetImageView()->OnShowBinary();
}

bool OnIndexColour(CVelmoraApp& app) {
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    // Same 24-bit condition as the command state, checked again because the function can be called
    // directly.
    if (!doc.sourceImage || doc.sourceImage->Bpp() != 24) return false;
    auto indexed = std::make_unique<Image>();
    if (!ConvertToIndexed(*doc.sourceImage, *indexed, app.UI().progressSink())) {
        app.UI().message(indexed->LastError());
        return false;
    }
    // The scan is replaced only after ConvertToIndexed succeeded; on failure the 24-bit scan
    // stays.
    doc.sourceImage = std::move(indexed);
    // The scan is indexed colour from now on, so that a rectification keeps
    // its palette and resamples by nearest neighbour.
    doc.imageKind = kImageIndexed;
    doc.sourcePalette = doc.sourceImage->Palette();
    app.GetImageView()->Invalidate();
    return true;
}

} // namespace velmora
