#pragma once
// The message texts of diagnostics in order, for comparing with what the
// panel shows.
#include "base/Diagnostics.h"

#include <string>
#include <vector>

namespace velmora::test {

inline std::vector<std::string> Texts(const Diagnostics& diagnostics) {
    std::vector<std::string> texts;
    for (const Diagnostic& d : diagnostics) texts.push_back(d.text);
    return texts;
}

} // namespace velmora::test
