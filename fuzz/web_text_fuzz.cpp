// Search pages and feeds as they come from the web: any bytes through the markup clean-up, both
// snippet scans, the feed reader and the URL form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assistant/tools_web.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)qn::assistant::decode_html_entities(text);
  (void)qn::assistant::scan_snippets(text, qn::assistant::FULL_PAGE_MARKERS);
  (void)qn::assistant::scan_snippets(text, qn::assistant::LIGHT_PAGE_MARKERS);
  (void)qn::assistant::rss_lines(text, "Fuzz", 10);
  (void)qn::assistant::url_form(text);
  return 0;
}
