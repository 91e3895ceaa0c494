/*
 * Runs one rectification on plain inputs and packs what it produced. Rectify drives a Rectifier
 * over the source and points and copies its run diagnostics. On success it moves out the image
 * with its crop box, placement and alpha band.
 */
#include "workflow/Rectification.h"

#include "base/ProgressBar.h"
#include "workflow/Scan.h"

namespace velmora {

RectifierSettings RectifierSettingsFor(int imageKind, RectificationMethod method, int resampling) {
    RectifierSettings settings;
    settings.method = static_cast<int>(method);
    settings.resampling = imageKind == kImageIndexed ? 0 : resampling;  // 0: nearest neighbour
    settings.bilevelOutput = imageKind == kImageBilevel;
    return settings;
}

bool RectifiableDepth(const Image& source) { return source.Bpp() == 8 || source.Bpp() == 24; }

Rectification Rectify(const RectifyInputs& in, ProgressSink* progress) {
    Rectification out;
    out.coefficients = in.coefficients;
    // Without a source or points the result has no image and no diagnostics, but still carries the
    // input coefficients.
    if (!in.source || !in.points) return out;
    auto image = std::make_unique<Image>();
    Rectifier rectifier(progress, in.source, in.params, *in.points, in.settings);
    rectifier.SetOutputOptions(in.output);
    const bool ok = rectifier.Rectify(image.get(), out.coefficients);
    out.diagnostics.Append(rectifier.RunDiagnostics());
    // Cancellation is checked before the success flag, so a stopped run returns no image even when
    // Rectify reported success; the run diagnostics gathered so far are kept.
    if (CancelRequested(progress)) {
        out.cancelled = true;
        out.diagnostics.Add(DiagnosticCode::Cancelled, Severity::Info, {});
        return out;
    }
    if (!ok) {
        // Only an output that cannot be made gets here (no extent, too large, no memory).
        out.diagnostics.Add(DiagnosticCode::RectifyFailed, Severity::Error, rectifier.Error());
        return out;
    }
    out.image = std::move(image);
    out.crop = rectifier.CropBox();
    out.x0 = rectifier.X0();
    out.yTop = rectifier.Ytop();
    out.alpha = rectifier.Alpha();
    return out;
}

} // namespace velmora
