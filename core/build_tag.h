// The build tag that Alt+V shows on the menu bar and both programs' --version
// print beside the version.
#pragma once

#include <string_view>

namespace quibex {

inline constexpr std::string_view BuildTag = "V3.11-0001";

}  // namespace quibex
