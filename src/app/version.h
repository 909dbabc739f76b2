#pragma once
#include <string_view>

namespace qn::app {

// The version this program reports and compares releases against.
inline constexpr std::string_view APP_VERSION = "0.6.1";

}  // namespace qn::app
