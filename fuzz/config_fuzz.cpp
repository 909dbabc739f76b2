// The configuration file on arbitrary bytes: reading never crashes, and what reads back, once
// normalised and written, reads again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/config.h"
#include "app/config_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = qn::app::parse_config(text);
  if (!config) return 0;
  qn::app::normalize_config(*config);
  const std::string once = qn::app::serialize_config(*config);
  auto again = qn::app::parse_config(once);
  if (!again) std::abort();
  qn::app::normalize_config(*again);
  if (qn::app::serialize_config(*again) != once) std::abort();
  return 0;
}
