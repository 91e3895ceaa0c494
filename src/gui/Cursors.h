#pragma once
// The image view's cursor for each mouse mode, drawn in code: the system's
// arrow and cross for idle and pick, and its own MOUSE_PAN, MOUSE_QUERY,
// MOUSE_ADDPT, MOUSE_DELPT and MOUSE_SAMPLE shapes for the others.
#include "app/VelmoraView.h"

#include <QCursor>

namespace velmora::gui {

// "MOUSE_PAN" ... "MOUSE_SAMPLE"; "IDC_ARROW" and "IDC_CROSS" for idle and pick.
const char* ModeCursorName(MouseMode mode);
QCursor ModeCursor(MouseMode mode);

} // namespace velmora::gui
