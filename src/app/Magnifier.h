#pragma once
// The picking magnifier (dialog 106) and the follow window (dialog 166) as
// toolkit-free state: what the picture shows, where the point and its
// cross-hair are, and what clicks, nudges and keys report to the table.
#include "imagekit/Image.h"

namespace velmora {

class CVelmoraApp;

// Enlarged picture of the magnifier (control 1036 of dialog 106).
class CImageStatic {
public:
    const Image* image = nullptr;  // not owned
    float zoom = 1.0f;
    int offsetX = 0, offsetY = 0;
    int originX = 0, originY = 0;
    float pointX = 100.0f, pointY = 100.0f;
    int pictureWidth = 0, pictureHeight = 0;
    int redraws = 0;

    void SetImage(const Image* picture, int left, int top);
    void SetZoom(float n);
    bool HasImage() const { return image != nullptr; }
    // Click at control pixel (x, y): the new point and the re-centred offset.
    void Click(float x, float y);
    // Where the point's cross-hair lines are drawn, in control pixels.
    int CrossHairX() const;
    int CrossHairY() const;
    // Rectangle the picture is drawn into (before clipping).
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

class CMagnifierDlg {
public:
    bool windowCreated = false;
    bool visible = false;
    CImageStatic picture;

    void Attach(CVelmoraApp& app) { app_ = &app; }
    // The view hands the freshly filled neighbourhood and the scan position of its top-left pixel.
    void SetMagnifierImage(const Image& image, int left, int top);
    void OnClick(float x, float y);
    void OnButton(int id);
    void OnKey(MagnifierKey key);
    // Pop-up menu 136: zoom 32775..32779, 32807 enhance, 32813 equalise.
    void OnMenuCommand(int id);
    bool IsMenuEnabled(int id) const;
    bool IsMenuChecked(int id) const;

private:
    void Nudge(float dx, float dy);
    void Report();
    void RefineLine(bool row);
    CVelmoraApp* app_ = nullptr;
};

// Follow window (dialog 166): shows the neighbourhood of the cursor while sampling.
class CZoomViewDlg {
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
