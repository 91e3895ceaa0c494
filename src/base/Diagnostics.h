#pragma once
// A few numeric routines write internal failure lines to standard output;
// they go through here so the command-line tool can keep stdout clean.
#include <functional>
#include <string>

namespace velmora {

void DiagnosticLine(const std::string& line);
// Replaces the handler (default: the line and '\n' to stdout); returns the old one.
std::function<void(const std::string&)> SetDiagnosticHandler(std::function<void(const std::string&)> handler);

} // namespace velmora
