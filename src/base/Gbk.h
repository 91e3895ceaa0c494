#pragma once
// Text inside the program is UTF-8; GBK exists only at file boundaries.
#include <string>
#include <string_view>

namespace velmora {

// Characters without a GBK form become '?'.
std::string Utf8ToGbk(std::string_view utf8);
// Invalid GBK sequences become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

} // namespace velmora
