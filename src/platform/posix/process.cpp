/*
 * Gives the id from getpid as an unsigned 32-bit number.
 */
#include "platform/process.h"

#include <unistd.h>

namespace qn::platform {

uint32_t own_process_id() { return static_cast<uint32_t>(::getpid()); }

}  // namespace qn::platform
