#include "app/GridView.h"

namespace velmora {

void CGridView::ClearGrid() {}
void CGridView::LayoutTable() {}
void CGridView::ShowState() {}

} // namespace velmora
