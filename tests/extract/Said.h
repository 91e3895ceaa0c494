#pragma once
// The texts of diagnostics, in order, for comparing with the messages a person sees.
#include "base/Diagnostics.h"

#include <string>
#include <vector>

namespace velmora::test {

inline std::vector<std::string> Texts(const Diagnostics& said) {
    std::vector<std::string> texts;
    for (const Diagnostic& d : said) texts.push_back(d.text);
    return texts;
}

} // namespace velmora::test
