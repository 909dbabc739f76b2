/*
 * Supplies a constant view for the absent assistant, whose generation never changes.
 */
#include "assistant/assistant.h"

namespace qn::assistant {

AssistantView AbsentAssistant::chat_snapshot() const {
  AssistantView view;
  view.title = "Orvex Ai";
  view.generation = 1;
  return view;
}

}  // namespace qn::assistant
