// A player's mpris:artUrl as a file URL: whatever the text, the decoded path is absolute, holds no NUL
// byte and is never longer than the URL.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/mpris_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  if (auto path = qn::platform::mpris::file_url_path(url)) {
    if (path->empty() || path->front() != '/') std::abort();
    if (path->find('\0') != std::string::npos) std::abort();
    if (path->size() > url.size()) std::abort();
  }
  return 0;
}
