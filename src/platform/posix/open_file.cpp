/*
 * Takes the length from the descriptor under the stream, leaving the stream's position alone.
 */
#include "platform/open_file.h"

#include <sys/stat.h>

namespace qn::platform {

std::optional<uint64_t> open_file_length(std::FILE* file) {
  struct stat st {};
  if (::fstat(::fileno(file), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace qn::platform
