#pragma once
// The running process as the system numbers it.
#include <cstdint>

namespace qn::platform {

// This process's id.
uint32_t own_process_id();

}  // namespace qn::platform
