#pragma once
// The image-preparation commands on the document's images: rotation,
// inversion, grey, interactive binarisation, indexed colour and the crop of
// the rectified image, each with its update rule.
#include "app/Commands.h"
#include "imageprep/Binarization.h"
#include "imageprep/ScanOps.h"

#include <optional>
#include <vector>

namespace velmora {

class CVelmoraApp;
struct DialogForm;
struct CropBox;

// Update rule of one of the ids above; nullopt for any other id.
std::optional<CommandState> ImagePrepCommandState(CVelmoraApp& app, int id);
// Runs one of the ids above when it is enabled; false for any other id.
bool RunImagePrepCommand(CVelmoraApp& app, int id);

// 32788-32790, 32791, 32817: on the working image, then every view repaints.
void OnRotate(CVelmoraApp& app, Rotation rotation);
void OnInvertColours(CVelmoraApp& app);
void OnGrey(CVelmoraApp& app);

// 32802: sample mode, lock the control points, show the scan.
void OnBinarySample(CVelmoraApp& app);
// A click at (x, y) (row from the top) in sample mode: stores column, row from
// the bottom and grey value while fewer than 100 samples exist. False when
// ignored.
bool RecordBinarizationSample(CVelmoraApp& app, int x, int y);
// The samples taken so far, in order.
std::vector<BinarizationSample> BinarizationSamples(CVelmoraApp& app);
// 32803: a new result image from the working image, shown in the view.
bool OnCheckBinarization(CVelmoraApp& app);
// 32804: the result becomes the working image and the working image the second one.
void OnBinarize(CVelmoraApp& app);
// 32805, 32806.
void OnDeleteLastSample(CVelmoraApp& app);
void OnDeleteAllSamples(CVelmoraApp& app);
// 32812.
void OnShowBinary(CVelmoraApp& app);

// 32815: the working image becomes 8-bit indexed colour.
bool OnIndexColour(CVelmoraApp& app);

// 32800: the crop dialog with the crop box, then (on "裁剪") the crop.
DialogForm CropBoxForm(const CropBox& box);
void OnCropRectified(CVelmoraApp& app);
// The crop itself on the document's rectified image, crop box and origin.
// False (a message shown, the image unchanged) when the box misses the image.
bool CropRectified(CVelmoraApp& app, const CropBox& box);

} // namespace velmora
