#pragma once
// The small sheet the rectification tests run on: a 200 x 160 scan of ground
// 4980..5180 x 8860..9020 at one pixel a metre, its sheet corners at ground
// 5000..5160 x 8880..9000 (scan pixels 20..180 x 20..140), grid spacing 50.
#include "app/DlgMapPara.h"
#include "app/VelmoraApp.h"
#include "app/VelmoraDoc.h"

#include <cstdint>
#include <memory>

namespace velmora::test {

// Pixels 20 + (x + y) % 200 in every byte: no scan pixel is 0..19, so a
// NoData value there never meets the map.
inline void LoadSmallSheet(CVelmoraApp& app, int bpp, double pixelSize, double outputDpi) {
    CVelmoraDoc& doc = *app.GetCurrentDocument();
    CDlgMapPara& panel = *app.GetMapPanel();
    auto scan = std::make_unique<Image>();
    scan->Create(200, 160, bpp);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 200 * bpp / 8; ++x) scan->Row(y)[x] = static_cast<uint8_t>(20 + (x + y) % 200);
    doc.sourceImage = std::move(scan);
    const double gx[4] = {5000, 5160, 5160, 5000}, gy[4] = {9000, 9000, 8880, 8880};
    for (int c = 0; c < 4; ++c) {
        doc.points.cornerGround[c] = {gx[c], gy[c]};
        doc.points.cornerImage[c] = {static_cast<float>(gx[c] - 4980), static_cast<float>(9020 - gy[c])};
    }
    panel.sheet.scanDpi = 300.0f;
    panel.sheet.gridSpacing = 50;  // twice the spacing fits the 120 m sheet
    panel.params.pixelSize = pixelSize;
    panel.params.outputDpi = outputDpi;
    doc.pixelSize = pixelSize;
}

} // namespace velmora::test
