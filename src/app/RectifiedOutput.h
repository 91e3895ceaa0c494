#pragma once
// What the desktop program's output settings ask of a rectified image; the
// files themselves are written by workflow/RectifiedFiles.
#include "app/SystemParameters.h"
#include "imagekit/Image.h"
#include "rectify/Rectifier.h"
#include "workflow/RectifiedFiles.h"

#include <optional>

namespace velmora {

// What a run marks as holding no map, from the desktop program's settings.
RectifierOutputOptions RectifierMarks(const RectifiedOutputSettings& settings);

// The TIFF layout the settings ask for, with the NoData value or the alpha
// band of the run that made the image (`marks`); none for today's plain
// striped, uncompressed file.
std::optional<TiffWriteOptions> RectifiedTiffLayout(const RectifiedOutputSettings& settings,
                                                    const RectifierOutputOptions& marks);

} // namespace velmora
