#pragma once
// The image view without a toolkit: which image is shown, zoom and scroll
// rules, the overlays to draw, the status read-outs, the mouse modes and what
// clicks and keys do. The Qt view draws from it and forwards input to it.
#include "app/Magnifier.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

class CVelmoraApp;
class Image;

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

enum class ViewKey { Left, Up, Right, Down, Z, X, Insert, Delete, A, D, S, W, Other };

// One overlay primitive, in image pixels before the display scale.
struct Overlay {
    enum class Kind { Cross, Rectangle } kind = Kind::Cross;
    int x = 0, y = 0;          // cross centre, or rectangle left/top
    int x2 = 0, y2 = 0;        // rectangle right/bottom
    int arm = 0;               // cross arm length in pixels
    bool green = false;        // highlight colour, else red
};

struct StatusReadout {
    std::optional<std::string> mapPosition;  // pane 1
    std::optional<std::string> imagePosition;// pane 2
    std::optional<std::string> colour;       // pane 3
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
    CZoomViewDlg followWindow;

    void Attach(CVelmoraApp& app) { app_ = &app; }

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
    // Last position the magnifier was fed from, and how often it was fed.
    int magnifierX = -1, magnifierY = -1;
    int magnifierFeeds = 0;
    // What a document reset asks of the view.
    void ShowScanInPickMode() {
        highlightPoint = -1;
        displayImage = kDisplayScan;
        mouseMode = kModePick;
        centreOnNextPaint = true;
        ++repaintRequests;
    }

    // The image displayed now, or null.
    const Image* DisplayedImage() const;

    // Display commands 32773, 32774, 32812, 32792, 32782.
    void OnShowRectified();
    void OnShowScan();
    void OnShowBinary();
    void OnGlobalView(int clientWidth, int clientHeight);
    void OnToggleMagnifier();
    // Fitted zoom from the scan's size (whatever image is shown).
    void ComputeZoom(int clientWidth, int clientHeight);
    // Scroll position for the first unzoomed paint (the sheet's title area),
    // limited to the scroll range; clears centreOnNextPaint.
    void CentreScrollPosition(int clientWidth, int clientHeight, int& scrollX, int& scrollY);
    // Image position under the cursor (unzoomed: scroll + cursor).
    void ImagePosition(int cursorX, int cursorY, int scrollX, int scrollY, int& x, int& y) const;
    StatusReadout Readouts(int column, int row) const;
    std::vector<Overlay> Overlays() const;

    // Mouse modes: commands 32783, 32780, 32784, 32793, 32794.
    void OnModeCommand(int id);
    void OnSampleMode();          // 32802
    void OnDeleteLastSample();    // 32805
    void OnDeleteAllSamples();    // 32806
    void OnRightButtonDown();
    void OnKeyDown(ViewKey key);
    // Left click at image position (x, y).
    void OnLeftButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    void OnAdjustRow();           // 32795
    void OnAdjustColumn();        // 32796

    void FeedMagnifier(int x, int y);
    void FeedFollowWindow(int x, int y);
    bool AddFreePoint(int x, int y);
    bool DeletePointAt(int x, int y);

private:
    void ShowAddPointsBox();
    CVelmoraApp* app_ = nullptr;
};

} // namespace velmora
