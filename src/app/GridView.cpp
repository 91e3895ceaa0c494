#include "app/GridView.h"

namespace velmora {

void CGridView::ClearGrid() {}
void CGridView::LayoutTable() {}
void CGridView::ShowState() {}
void CGridView::ShowCorners(bool) {}
void CGridView::SetCoordinateMode(int mode) { coordinateMode = mode; }
void CGridView::SetCornerEditing(bool on) { editCorners = on; }

} // namespace velmora
