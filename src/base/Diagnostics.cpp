/*
 * Routes internal failure lines through one replaceable handler and keeps a step's diagnostics in
 * arrival order, with counting and error queries.
 */
#include "base/Diagnostics.h"

#include <cstdio>

namespace velmora {
namespace {
std::function<void(const std::string&)>& Handler() {
    // A function-local static built on first use, so lines can be sent before any handler is set.
    static std::function<void(const std::string&)> handler = [](const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
    };
    return handler;
}
} // namespace

void DiagnosticLine(const std::string& line) {
    // An empty handler, set by passing an empty function, drops the line.
    if (Handler()) Handler()(line);
}

std::function<void(const std::string&)> SetDiagnosticHandler(std::function<void(const std::string&)> handler) {
    auto old = std::move(Handler());
    Handler() = std::move(handler);
    return old;
}

} // namespace velmora

namespace velmora {

void Diagnostics::Add(DiagnosticCode code, Severity severity, std::string text, std::vector<int> points) {
    items_.push_back({code, severity, std::move(text), std::move(points)});
}

void Diagnostics::Append(const Diagnostics& other) { items_.insert(items_.end(), other.begin(), other.end()); }

int Diagnostics::Count(DiagnosticCode code) const {
    int n = 0;
    // The comparison adds 0 or 1 per diagnostic.
    for (const Diagnostic& d : items_) n += d.code == code;
    return n;
}

bool Diagnostics::HasErrors() const {
    for (const Diagnostic& d : items_)
        if (d.severity == Severity::Error) return true;
    return false;
}

} // namespace velmora
