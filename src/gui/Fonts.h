#pragma once
// The dialogs' font: a CJK face where one is installed, so the Chinese
// captions never fall back to boxes, at the size the dialogs are laid out for.
#include <QFont>

namespace velmora::gui {

QFont CjkFont(int pointSize = 9);

} // namespace velmora::gui
