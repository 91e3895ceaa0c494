#pragma once
// The panel's way of saying what a step of the sheet process found: each
// diagnostic as the system's message box, in the order they arose.
#include "app/UserInterface.h"
#include "base/Diagnostics.h"

namespace velmora {

inline void ShowDiagnostics(UserInterface& ui, const Diagnostics& diagnostics) {
    for (const Diagnostic& d : diagnostics)
        if (!d.text.empty() && d.code != DiagnosticCode::Cancelled) ui.message(d.text);
}

} // namespace velmora
