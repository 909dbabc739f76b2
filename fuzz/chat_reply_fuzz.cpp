// A chat-completions answer on arbitrary bytes: reading never crashes, and an answer taken from it is
// never empty.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assistant/chat_completion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto answer = qn::assistant::parse_chat_reply(text);
  if (!answer) return 0;
  if (answer->empty()) std::abort();
  return 0;
}
