#pragma once
// Tool-bar and magnifier icons, drawn in code on a 24-unit grid so they stay
// sharp at every size and share one look (dark outline, few accent colours).
#include <QIcon>

#include <vector>

class QPainter;
class QRectF;

namespace velmora::gui {

// The icon of a tool-bar command by its id (57601 open ... 57664 about);
// a null icon for a command without one.
QIcon CommandIcon(int commandId);
// The tool-bar commands in their order; 0 marks a separator.
const std::vector<int>& ToolBarCommands();

// The ten buttons under the magnifier's picture, left to right: nudge up,
// down, left, right; the point above, below; previous, next; measure the
// row again, the column again.
inline constexpr int kMagnifierButtonCount = 10;
QIcon MagnifierButtonIcon(int index);

// The program's own icon (a map sheet with its grid and a corner cross).
QIcon ApplicationIcon();
// The motif of the splash and the about box: a map sheet with its kilometre
// grid, corner crosses and a few contour lines, filling `sheet`.
void PaintSheetMotif(QPainter& p, const QRectF& sheet);

} // namespace velmora::gui
