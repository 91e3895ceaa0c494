#pragma once
// printf-style formatting into std::string: every number the system writes
// or shows goes through here, so the C formats stay in one place.
#include <string>

namespace velmora {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace velmora
