#pragma once
// The image view's cursor for each mouse mode, drawn in code: the system's
// arrow and cross for idle and pick, and its own MOUSE_PAN, MOUSE_QUERY,
// MOUSE_ADDPT, MOUSE_DELPT and MOUSE_SAMPLE shapes for the others.
#include "app/ImageViewState.h"

#include <QCursor>

namespace velmora::gui {

QCursor ModeCursor(MouseMode mode);

} // namespace velmora::gui
