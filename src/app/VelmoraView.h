#pragma once
// State of the image view that the core changes: which image is shown, the
// highlighted point, the mouse mode, and the requests to centre or repaint.
// The Qt view reads it; it is completed with the view itself.
namespace velmora {

enum class ShownImage { Scan, Rectified, Binary };

enum class MouseMode { Pick, Pan, Query, AddPoint, DeletePoint, AdjustRow, AdjustColumn, Sample };

class CVelmoraView {
public:
    ShownImage shown = ShownImage::Scan;
    MouseMode mouseMode = MouseMode::Pick;
    int highlightedPoint = -1;
    bool centreOnNextPaint = false;
    int sampleCount = 0;   // binarisation samples collected
    int repaintRequests = 0;
    int centredPoint = -1; // last point the view was asked to centre on

    void HighlightPoint(int pointNumber) { highlightedPoint = pointNumber; ++repaintRequests; }
    void CentreOnPoint(int pointNumber) { centredPoint = pointNumber; ++repaintRequests; }
    void Invalidate() { ++repaintRequests; }
    void ShowScanInPickMode() {
        highlightedPoint = -1;
        shown = ShownImage::Scan;
        mouseMode = MouseMode::Pick;
        centreOnNextPaint = true;
        ++repaintRequests;
    }
};

} // namespace velmora
