/*
 * Formats printf-style into a std::string with vsnprintf: one pass into a 256-byte stack buffer,
 * and a second pass into a string of exactly the needed length only when the text is longer.
 */
#include "base/Format.h"

#include <cstdarg>
#include <cstdio>

namespace velmora {

std::string Format(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf consumes `args`, so the second pass needs this untouched copy.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (n < 0) {
        va_end(copy);
        return out;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        out.resize(static_cast<size_t>(n));
        // The size + 1 leaves room for the terminating NUL that vsnprintf always writes.
        std::vsnprintf(out.data(), out.size() + 1, format, copy);
    }
    va_end(copy);
    return out;
}

} // namespace velmora
