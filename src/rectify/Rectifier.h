#pragma once
// One rectification run: the scan is resampled into an image whose rows and
// columns follow the map grid, by facets over the control points, by one
// global affine transform or by one global bilinear polynomial.
#include "base/Diagnostics.h"
#include "fitting/TransformCoefficients.h"
#include "imagekit/Image.h"
#include "mapsheet/MapParams.h"
#include "points/ControlPointSet.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class ProgressSink;

// Ids telling where a position came from wherever the point sets are mixed.
inline constexpr int kRingIdBase = 10000;
inline constexpr int kFreeIdBase = 50000;

struct BoundaryEntry {
    double X = 0.0, Y = 0.0;  // ground, later output pixels
    int gridIndex = 0;
};

struct RingEntry {
    double X = 0.0, Y = 0.0;  // ground, later output pixels
    float x = 0.0f, y = 0.0f; // scan position
    int id = 0;
    // False when its grid point has no scan position: the entry still bounds
    // the output, but a facet through it would map to (-1, -1).
    bool mapped = true;
};

// A point of the run in output-pixel coordinates with its scan position.
struct RunPoint {
    double X = -1.0, Y = -1.0;
    float x = -1.0f, y = -1.0f;
    int id = -1;
};

struct OutputGrid {
    double X0 = 0.0, Y0 = 0.0, Ytop = 0.0;
    int width = 0, height = 0;
};

// Output pixels, rows from the top: left, top, right, bottom.
struct RectifiedCropBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct RectifierSettings {
    int method = 0;        // 0 facets, 1 global affine, 2 global polynomial
    int resampling = 1;    // 0 nearest, 1 bilinear, 2 bicubic
    bool bilevelOutput = false;  // the document's scan was bilevel: threshold the result
    int threads = 0;       // 0: as many as the machine has (results never depend on it)
};

// What the output marks as holding no map: the pixels outside the scan and,
// with `clipNeatline`, every pixel whose centre lies outside the sheet's
// inner frame, so that neighbouring sheets mosaic without overlap.
struct RectifierOutputOptions {
    std::optional<uint8_t> nodata;  // written into every channel there; a map pixel of that value moves by one
    bool alpha = false;             // an alpha band: 0 there, 255 on the map
    bool clipNeatline = false;      // without a NoData value, it implies the alpha band
    bool Any() const { return nodata || alpha || clipNeatline; }
};

class Rectifier {
public:
    // `points` must not change during the run; `progress` may be null.
    Rectifier(ProgressSink* progress, const Image* source, const MapParams& params, const ControlPointSet& points,
              const RectifierSettings& settings);
    // The set is referred to, not copied: a temporary would be gone before the run.
    Rectifier(ProgressSink*, const Image*, const MapParams&, ControlPointSet&&, const RectifierSettings&) = delete;

    // Optional marking of the pixels that hold no map; none by default.
    void SetOutputOptions(const RectifierOutputOptions& options) { outputOptions_ = options; }

    // Fills `output` and writes the coefficients of a global method. False when
    // an image is missing or the output cannot be made (Error() says why).
    bool Rectify(Image* output, TransformCoefficients& coefficients);

    double X0() const { return grid_.X0; }
    double Ytop() const { return grid_.Ytop; }
    const OutputGrid& Grid() const { return grid_; }
    RectifiedCropBox CropBox() const { return crop_; }
    const std::string& Error() const { return error_; }
    // What the last run has to say: FitFailed when the points do not
    // determine a global method's transform (the image is then white).
    const Diagnostics& RunDiagnostics() const { return diagnostics_; }
    // The alpha band of the last run (Width() x Height() bytes, rows from the
    // top), for TiffWriteOptions::alpha; null unless the options asked for it.
    std::shared_ptr<const std::vector<uint8_t>> Alpha() const { return alpha_; }
    // The inner frame of the last clipped run in output pixels (x to the
    // right, y up from the bottom row's centre), a closed ring; its edges
    // follow the meridians and parallels where the frame is in longitude and
    // latitude.
    const std::vector<std::pair<double, double>>& Neatline() const { return neatline_; }

    // Working data of the run, for the report and for checking.
    const std::vector<BoundaryEntry>& Boundary() const { return boundary_; }
    const std::vector<RingEntry>& Ring() const { return ring_; }
    const std::vector<RunPoint>& GridSet() const { return gridSet_; }
    double ExpansionFactor() const { return expansion_; }
    int FacetVertexCount() const { return facetVertices_; }
    int FacetCount() const { return facetCount_; }
    int SkippedFacetCount() const { return skippedFacets_; }

private:
    void FormGridSet();
    void BuildBoundaryAndRing();
    bool LayOutOutputGrid();
    void FillGlobal(Image& out, const TransformCoefficients& c, bool bilinearTerm, const char* caption);
    void FillFacets(Image& out);
    void FillBackground(Image& out);
    void Finalise(Image& out);
    uint8_t* MaskRow(int rowFromBottom, int height);
    void BuildNeatline();
    void MarkNoMap(Image& out);

    ProgressSink* progress_;
    const Image* source_;
    MapParams params_;
    const ControlPointSet& points_;
    RectifierSettings settings_;

    int cols_ = 2, rows_ = 2;
    std::vector<RunPoint> gridSet_;
    std::vector<BoundaryEntry> boundary_;
    std::vector<RingEntry> ring_;
    std::vector<RunPoint> free_;
    RunPoint corners_[4];
    double expansion_ = 1.0;
    OutputGrid grid_;
    RectifiedCropBox crop_;
    int facetVertices_ = 0, facetCount_ = 0, skippedFacets_ = 0;
    std::string error_;
    Diagnostics diagnostics_;
    RectifierOutputOptions outputOptions_;
    std::vector<uint8_t> mask_;  // 255 where the scan was sampled, rows from the top
    std::shared_ptr<const std::vector<uint8_t>> alpha_;
    std::vector<std::pair<double, double>> neatline_;
};

} // namespace velmora
