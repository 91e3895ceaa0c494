#include "app/DlgMapPara.h"

namespace velmora {

void CDlgMapPara::ResetPanel() {}
void CDlgMapPara::SetScanDpi(float dpi) { scanDpi = dpi; }

} // namespace velmora
