#pragma once
// The single document: the scan, the images derived from it, the control
// points and the results of the last rectification.
#include "app/LongJob.h"
#include "app/Magnifier.h"
#include "imagekit/Image.h"
#include "fitting/LeastSquares.h"
#include "mapsheet/Crs.h"
#include "app/SystemParameters.h"
#include "points/ControlPointHistory.h"
#include "points/ControlPointSet.h"
#include "workflow/Rectification.h"
#include "workflow/Scan.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class CVelmoraApp;

struct CropBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class CVelmoraDoc {
public:
    static constexpr int kMaxSamples = 100;

    explicit CVelmoraDoc(CVelmoraApp& app);

    // Images; null when absent.
    std::unique_ptr<Image> sourceImage;
    std::unique_ptr<Image> rectifiedImage;
    std::unique_ptr<Image> binaryImage;
    Image magnifierImage;  // 200 x 200, 24 bits per pixel
    int imageKind = kImageOrdinary;
    // Palette of the scan when it is indexed colour, for the rectified image.
    std::optional<std::vector<Rgb>> sourcePalette;

    ControlPointSet points;
    // Counts the scans opened: the window tells a new scan from a cancelled open.
    unsigned scanGeneration = 0;
    // Hand edits of `points` that Ctrl+Z takes back; a new scan, a loaded file
    // or an extraction starts it anew.
    ControlPointHistory history;
    int pointEditDepth = 0;  // open PointEdit scopes
    // Residuals of the last check by point number (corner index while the
    // table edits corners); the table shows them, the report sums them.
    std::map<int, Point2d> residuals;
    double pixelSize = 1.0;
    double rectX0 = -1.0, rectYTop = -1.0;
    CropBox cropBox;
    // Coordinate system of the rectified image, from the map parameters of its run.
    std::optional<MapCrs> rectifiedCrs;
    // TIFF compression of the rectified image (image-kit codec option); 1 none.
    int rectifiedCodecOption = 1;
    // Tiles, overviews, compression and NoData of a rectified TIFF; unset
    // for the plain file the codec option describes.
    std::optional<TiffWriteOptions> rectifiedTiffOptions;
    // Alpha band of the last run, when its output options asked for one.
    std::shared_ptr<const std::vector<uint8_t>> rectifiedAlpha;
    // What the last desktop run marked as holding no map (NoData, alpha, neatline).
    RectifierOutputOptions rectifiedMarks;
    bool standardSheet = false;
    // Binarisation samples: column, row counted from the bottom, grey value.
    std::array<int, kMaxSamples> sampleX{}, sampleY{}, sampleGrey{};
    Magnifier magnifier;

    const std::string& PathName() const { return path_; }
    const std::string& Title() const { return title_; }
    void ClearPathAndTitle();

    // Opens a scan by its extension, classifies and prepares it, resets all results.
    bool Open(const std::string& path);
    void ResetResults();
    void ResetPointsKeepCorners();

    // 57603 and 57604: save the rectified image (suggested name / free name).
    void OnFileSave();
    void OnFileSaveAs();
    // Writes the rectified image in the format of its extension and the .tfw
    // world file. False when nothing (or not everything) could be written.
    bool SaveRectified(const std::string& path);
    // The desktop save: the TIFF layout of the output settings as they are
    // now, the NoData or alpha of the run, then SaveRectified.
    bool SaveRectifiedAsSet(const std::string& path);
    // Path the save dialog suggests: the scan path without extension + "_r".
    std::string SuggestedSaveName() const;

    // The rectify command started by the panel's "纠正": the rectification dialog, the
    // checks, the run; the document keeps the result, its origin and crop box.
    void OnRectify();
    // The same prepared to run elsewhere (see LongJob); nothing when stopped
    // before the run.
    std::optional<LongJob> PrepareRectify();
    // The run itself with the panel's map parameters (also for velmora-cli):
    // false when no output could be made (the user has been told why).
    bool RunRectification(RectificationMethod method, int resampling);
    // Its preparation; `kept` (when given) hears whether the result was kept.
    std::optional<LongJob> PrepareRectification(RectificationMethod method, int resampling,
                                                std::shared_ptr<bool> kept = nullptr);
    // Keeps a finished run as the rectified image with its place on the map.
    void KeepRectification(Rectification&& run, const MapParams& params);

    // 32786: the rectification report.
    void OnReport();

    CVelmoraApp& App() { return app_; }

private:
    CVelmoraApp& app_;
    std::string path_, title_;
};

} // namespace velmora
