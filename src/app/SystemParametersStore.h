#pragma once
// The settings the window keeps between runs, as named whole numbers.
#include "app/SystemParameters.h"

#include <string>
#include <utility>
#include <vector>

namespace velmora {

// The rectified output's settings as key and value; a stored value out of its
// range leaves the setting as it is.
std::vector<std::pair<std::string, int>> OutputSettingValues(const RectifiedOutputSettings& settings);
void SetOutputSettingValue(RectifiedOutputSettings& settings, const std::string& key, int value);

} // namespace velmora
