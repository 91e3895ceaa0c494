#include "base/Diagnostics.h"

#include <cstdio>

namespace velmora {
namespace {
std::function<void(const std::string&)>& Handler() {
    static std::function<void(const std::string&)> handler = [](const std::string& line) {
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
    };
    return handler;
}
} // namespace

void DiagnosticLine(const std::string& line) {
    if (Handler()) Handler()(line);
}

std::function<void(const std::string&)> SetDiagnosticHandler(std::function<void(const std::string&)> handler) {
    auto old = std::move(Handler());
    Handler() = std::move(handler);
    return old;
}

} // namespace velmora
