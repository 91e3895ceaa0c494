#pragma once
// The picking magnifier and the follow window as
// toolkit-free state: what the picture shows, where the point and its
// cross-hair are, and what clicks, nudges and keys report to the table.
#include "imagekit/Image.h"

#include <string>

namespace velmora {

class CVelmoraApp;

// Enlarged picture of the magnifier (in the picking magnifier).
class MagnifierPicture {
public:
    const Image* image = nullptr;  // not owned
    float zoom = 1.0f;
    int offsetX = 0, offsetY = 0;
    int originX = 0, originY = 0;
    float pointX = 100.0f, pointY = 100.0f;
    int pictureWidth = 0, pictureHeight = 0;
    // Size of the control in its pixels; the point is kept at its middle.
    int controlWidth = 200, controlHeight = 200;
    int redraws = 0;

    void SetImage(const Image* picture, int left, int top);
    // A new zoom re-centres on the point, so the point stays in sight.
    void SetZoom(float n);
    // The window was resized: the point goes to the middle again.
    void SetControlSize(int width, int height);
    // Offsets that draw the point at the control's middle.
    void Recentre();
    bool HasImage() const { return image != nullptr; }
    // Side of the square neighbourhood the picture needs: the control's
    // larger side at 1:1 (so every zoom fills it), never below 200.
    int NeighbourhoodSize() const;
    // Click at control pixel (x, y): the new point and the re-centred offset.
    void Click(float x, float y);
    // Where the point's cross-hair lines are drawn, in control pixels.
    int CrossHairX() const;
    int CrossHairY() const;
    // Rectangle the picture is drawn into (before clipping). Positions name
    // pixel centres, so picture pixel i is drawn centred on control
    // (i - offset) * zoom, half a magnified pixel left of and above its corner.
    void PictureRect(int& left, int& top, int& right, int& bottom) const;
    float ReportedX() const { return static_cast<float>(originX) + pointX; }
    float ReportedY() const { return static_cast<float>(originY) + pointY; }
};

enum MagnifierButton {
    kButtonNudgeUp = 1026,
    kButtonNudgeDown = 1027,
    kButtonNudgeLeft = 1028,
    kButtonNudgeRight = 1029,
    kButtonPointAbove = 4,
    kButtonPointBelow = 2,
    kButtonPrevious = 3,
    kButtonNext = 1021,
    kButtonRefineRow = 1046,
    kButtonRefineColumn = 1047,
};

enum MagnifierKey { kKeyLeft, kKeyUp, kKeyRight, kKeyDown, kKeyA, kKeyD, kKeyS, kKeyW, kKeyX, kKeyZ, kKeyEscape };

class Magnifier {
public:
    bool windowCreated = false;
    bool visible = false;
    MagnifierPicture picture;
    // Why the last click or nudge changed nothing (the lock), or empty.
    std::string refusal;

    void Attach(CVelmoraApp& app) { app_ = &app; }
    // The view hands the freshly filled neighbourhood and the scan position of its top-left pixel.
    void SetMagnifierImage(const Image& image, int left, int top);
    void OnClick(float x, float y);
    void OnButton(int id);
    void OnKey(MagnifierKey key);
    // Pop-up menu 136: zoom 32775..32779, 32807 enhance, 32813 equalise.
    void OnMenuCommand(int id);
    // The window was resized: a picture larger than the neighbourhood has
    // the view fill a larger one around the same point.
    void Resize(int width, int height);
    bool IsMenuEnabled(int id) const;
    bool IsMenuChecked(int id) const;

private:
    void Nudge(float dx, float dy);
    void Report();
    void RefineLine(bool row);
    CVelmoraApp* app_ = nullptr;
};

// Follow window: shows the neighbourhood of the cursor while sampling.
class FollowView {
public:
    bool windowCreated = false;
    bool visible = false;
    const Image* image = nullptr;
    int zoom = 3;
    int redraws = 0;
    void SetZoomImage(const Image& picture) {
        image = &picture;
        ++redraws;
    }
};

} // namespace velmora
