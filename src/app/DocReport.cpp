#include "app/VelmoraDoc.h"

namespace velmora {

// Placeholder until the report writer lands.
void CVelmoraDoc::OnReport() {}

} // namespace velmora
