// The assistant's memory file on arbitrary bytes: reading never crashes, what reads back writes and
// reads again to the same record, and one remembered exchange on top of it keeps to the limits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "assistant/chat.h"
#include "assistant/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = qn::assistant::parse_chat_memory(text);
  if (!record) return 0;
  auto again = qn::assistant::parse_chat_memory(qn::assistant::serialize_chat_memory(*record));
  if (!again || !(*again == *record)) std::abort();
  qn::assistant::AssistantState state = qn::assistant::initial_assistant_state(*record);
  (void)qn::assistant::remember_turn(state, "nama saya Budi, cubby?", "Halo.");
  if (state.history.size() > qn::assistant::HISTORY_TURNS_KEPT) std::abort();
  return 0;
}
