/*
 * Looks variables up with getenv and copies each value; a variable set to nothing gives an empty
 * string, not nullopt.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace qn::platform {

EnvLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

}  // namespace qn::platform
