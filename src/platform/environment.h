#pragma once
// The process environment as the platform backends read it, behind a function so tests can give
// their own.
#include <functional>
#include <optional>
#include <string>

namespace qn::platform {

// Reads an environment variable; nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The lookup that reads the process environment.
EnvLookup process_environment();

}  // namespace qn::platform
