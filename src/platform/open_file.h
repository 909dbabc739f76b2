#pragma once
// What the system says of a file the program holds open.
#include <cstdint>
#include <cstdio>
#include <optional>

namespace qn::platform {

// The length of the open `file` now, which another writer may have changed since it was opened;
// nothing when the system cannot tell.
std::optional<uint64_t> open_file_length(std::FILE* file);

}  // namespace qn::platform
