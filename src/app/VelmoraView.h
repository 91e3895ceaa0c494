#pragma once
// State of the image view that the core changes: which image is shown, the
// highlighted point, the mouse mode, zoom, and requests to centre or repaint.
// The Qt view draws from it.
namespace velmora {

enum DisplayImage { kDisplayScan = 0, kDisplayRectified = 1, kDisplayBinary = 2 };

enum MouseMode {
    kModeIdle = 0,
    kModePick = 1,
    kModePan = 2,
    kModeQuery = 3,
    kModeAddPoint = 4,
    kModeDeletePoint = 5,
    kModeSample = 6,
};

class CVelmoraView {
public:
    int displayImage = kDisplayScan;
    int mouseMode = kModePick;
    int highlightPoint = -1;
    bool centreOnNextPaint = false;
    bool globalView = false;
    float zoom = 1.0f;
    int sampleCount = 0;     // binarisation samples stored in the document
    int repaintRequests = 0; // bumped whenever the core asks for a repaint
    int centredPoint = -1;   // last point the view was asked to bring into sight

    void HighlightPoint(int pointNumber) {
        highlightPoint = pointNumber;
        ++repaintRequests;
    }
    void CentreOnPoint(int pointNumber) {
        centredPoint = pointNumber;
        ++repaintRequests;
    }
    void Invalidate() { ++repaintRequests; }

    // Scroll so that the scan position (x, y) is centred (a table selection).
    int centreX = -1, centreY = -1;
    void CentreOnPosition(int x, int y) {
        centreX = x;
        centreY = y;
        ++repaintRequests;
    }
    // Fill the magnifier with the surroundings of (x, y); the pixel copy comes
    // with the magnifier, this records the request.
    int magnifierX = -1, magnifierY = -1;
    int magnifierFeeds = 0;
    void FeedMagnifier(int x, int y) {
        magnifierX = x;
        magnifierY = y;
        ++magnifierFeeds;
    }
    // What a document reset asks of the view.
    void ShowScanInPickMode() {
        highlightPoint = -1;
        displayImage = kDisplayScan;
        mouseMode = kModePick;
        centreOnNextPaint = true;
        ++repaintRequests;
    }
};

} // namespace velmora
