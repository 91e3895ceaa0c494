#include "app/VelmoraDoc.h"

namespace velmora {

// Placeholder until the rectified-output writer lands.
bool CVelmoraDoc::SaveRectified(const std::string&) { return false; }

} // namespace velmora
