// Another program's clipboard text pasted into the chat input: whatever the bytes, the input stays
// valid UTF-8 of at most 280 characters without control characters.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/utf.h"
#include "notch/pages/chat_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first byte decides how full the input already is.
  std::string input(size > 0 ? data[0] % 300 : 0, 'x');
  qn::notch::append_paste(input, qn::notch::paste_text(text));
  if (!qn::is_valid_utf8(input)) std::abort();
  size_t count = 0;
  for (size_t pos = 0; auto c = qn::decode_utf8(input, pos);) {
    ++count;
    if (*c < 32 || (*c >= 127 && *c <= 159)) std::abort();
  }
  if (count > std::max<size_t>(qn::notch::CHAT_INPUT_MAX, size > 0 ? data[0] % 300 : 0)) std::abort();
  return 0;
}
