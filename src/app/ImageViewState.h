#pragma once
// The image view without a toolkit: which image is shown, zoom and scroll
// rules, the overlays to draw, the status read-outs, the mouse modes and what
// clicks and keys do. The Qt view draws from it and forwards input to it.
#include "app/AppEvents.h"
#include "app/Magnifier.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

class CVelmoraApp;
class Image;

enum class DisplayImage { Scan = 0, Rectified = 1, Binary = 2 };

enum class MouseMode {
    Idle = 0,
    Pick = 1,
    Pan = 2,
    Query = 3,
    AddPoint = 4,
    DeletePoint = 5,
    Sample = 6,
};

// Confirm: the selected doubtful point is right where it stands.
enum class ViewKey { Left, Up, Right, Down, Z, X, Insert, Delete, A, D, S, W, Confirm, Other };

// One overlay primitive, in image pixels before the display scale.
struct Overlay {
    enum class Kind { Cross, Rectangle } kind = Kind::Cross;
    int x = 0, y = 0;          // cross centre, or rectangle left/top
    int x2 = 0, y2 = 0;        // rectangle right/bottom
    int arm = 0;               // cross arm length in pixels
    bool green = false;        // highlight colour, else red
    bool doubtful = false;     // a point the extraction doubts (its own colour)
};

struct StatusReadout {
    std::optional<std::string> mapPosition;  // pane 1
    std::optional<std::string> imagePosition;// pane 2
    std::optional<std::string> colour;       // pane 3
};

class ImageViewState {
public:
    DisplayImage displayImage = DisplayImage::Scan;
    MouseMode mouseMode = MouseMode::Pick;
    int highlightPoint = -1;
    bool centreOnNextPaint = false;
    bool globalView = false;
    float zoom = 1.0f;
    // Display pixels per image pixel outside the global view: from the whole
    // sheet (the fitted zoom) to kMaxScale. Pixel i covers [i, i + 1) * scale
    // on the screen, so an image position u (pixel centres at integers) is
    // drawn at (u + 0.5) * scale.
    static constexpr float kMaxScale = 8.0f;
    float scale = 1.0f;
    // The scale the view draws with now (the fitted zoom in the global view).
    float DisplayScale() const { return globalView ? zoom : scale; }
    // Smallest scale: the whole scan in the client area (1 without a scan).
    float MinScale() const;
    // Zoom by `factor` keeping the image point under the cursor (viewport
    // pixels) in place. The scroll position comes in and goes out in display
    // pixels. Leaves the global view. False when the scale stays as it was.
    bool ZoomAbout(float factor, int cursorX, int cursorY, int& scrollX, int& scrollY);
    // Scroll position (display pixels) that centres scan position (x, y).
    void CentredScroll(int x, int y, int& scrollX, int& scrollY) const;
    // The window's client size, kept by the window for the fitted zoom.
    int clientWidth = 0, clientHeight = 0;
    int sampleCount = 0;     // binarisation samples stored in the document
    FollowView followWindow;

    void Attach(CVelmoraApp& app) { app_ = &app; }

    void HighlightPoint(int pointNumber) {
        highlightPoint = pointNumber;
        Invalidate();
    }
    // Asks the window to repaint (all of the image, or one region).
    void Invalidate(const ImageRegion& region = {});

    // Scroll so that the scan position (x, y) is centred (a table selection).
    int centreX = -1, centreY = -1;
    void CentreOnPosition(int x, int y);
    // Last position the magnifier was fed from.
    int magnifierX = -1, magnifierY = -1;
    // What a document reset asks of the view.
    // The magnifier forgets the previous scan's picture.
    void ShowScanInPickMode();

    // Why the last click or nudge changed nothing (the lock, or the rectified
    // image on display), for the status bar; empty when it was not refused.
    std::string refusal;
    static constexpr const char* kLockedText = "控制点坐标已锁定，点未移动（可用“锁定”按钮解除）";
    static constexpr const char* kRectifiedText = "显示的是纠正影像，控制点只能在原始影像上编辑";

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
    // Feeds at the pixel nearest (x, y) and puts the magnifier's point at
    // (x, y) itself, so that a nudge moves it by one step from where it is.
    void FeedMagnifierAt(float x, float y);
    void FeedFollowWindow(int x, int y);
    bool AddFreePoint(int x, int y);
    bool DeletePointAt(int x, int y);

private:
    void ShowAddPointsBox();
    CVelmoraApp* app_ = nullptr;
};

} // namespace velmora
