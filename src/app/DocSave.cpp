// The document's save of the rectified image: the files themselves are the
// workflow's (workflow/RectifiedFiles); the document hands over its image,
// its place on the map and the layout, and says what went wrong.
#include "app/RectifiedOutput.h"
#include "app/UserInterface.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"

namespace velmora {

RectifierOutputOptions RectifierMarks(const RectifiedOutputSettings& s) {
    RectifierOutputOptions marks;
    if (s.marking == NoMapMarking::NoData) marks.nodata = static_cast<uint8_t>(s.nodata);
    marks.alpha = s.marking == NoMapMarking::Alpha;
    marks.clipNeatline = s.clipNeatline;
    return marks;
}

std::optional<TiffWriteOptions> RectifiedTiffLayout(const RectifiedOutputSettings& s,
                                                    const RectifierOutputOptions& marks) {
    TiffWriteOptions o;
    o.compression = s.compression;
    o.quality = s.jpegQuality;
    if (s.tiles) {
        o.layout = TiffLayout::Tiles;
        o.tileSize = s.tileSize;
    }
    o.overviews = s.overviews;
    o.cog = s.cog;
    if (marks.nodata) o.nodata = *marks.nodata;
    // The band itself is the run's; the save hands it over.
    const bool alpha = marks.alpha || (marks.clipNeatline && !marks.nodata);
    if (o.Plain() && !alpha) return std::nullopt;
    return o;
}

bool CVelmoraDoc::SaveRectified(const std::string& path) {
    if (!rectifiedImage) return false;
    const MapPlacement place{pixelSize, rectX0, rectYTop, rectifiedCrs};
    const RectifiedSaveOptions options{rectifiedCodecOption, rectifiedTiffOptions, rectifiedAlpha};
    std::string message;
    if (velmora::SaveRectified(path, *rectifiedImage, place, options, message)) return true;
    if (!message.empty()) app_.UI().message(message);
    return false;
}

bool CVelmoraDoc::SaveRectifiedAsSet(const std::string& path) {
    rectifiedTiffOptions = RectifiedTiffLayout(app_.Params().output, rectifiedMarks);
    return SaveRectified(path);
}

} // namespace velmora
