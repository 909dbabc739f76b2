/*
 * Turns a byte count into short text by binary units, choosing the unit before rounding, so
 * 1048575 bytes reads "1024 KB".
 */
#include "shelf/shelf.h"

#include <fmt/format.h>

namespace qn::shelf {

std::string format_size(uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (bytes < 1024) return fmt::format("{} B", bytes);
  if (bytes < 1024ull * 1024) return fmt::format("{:.0f} KB", b / 1024.0);
  if (bytes < 1024ull * 1024 * 1024) return fmt::format("{:.1f} MB", b / 1048576.0);
  return fmt::format("{:.1f} GB", b / 1073741824.0);
}

}  // namespace qn::shelf
