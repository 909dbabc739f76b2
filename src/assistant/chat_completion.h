#pragma once
// One question to an OpenAI-compatible chat-completions service: the system prompt (persona,
// today's date, the rules, the remembered memory blocks), the history and the user turn (plain, with
// the tools' findings wrapped as untrusted data, or with a screenshot), tried on a fixed list of
// models until one answers usefully. The result is the cleaned answer or an Indonesian failure text
// that the chat page shows as it stands. It blocks the worker thread for its attempts and touches no
// shared state.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/services.h"
#include "assistant/assistant_state.h"
#include "base/clock.h"
#include "base/http.h"

namespace qn::assistant {

struct ChatReply {
  std::string answer;
  std::string model;  // the model that gave it
};

// Failure texts, shown on the chat page.
inline constexpr std::string_view CHAT_UNAVAILABLE_TEXT =
    "Layanan Orvex Ai sedang tidak tersedia. Silakan coba lagi beberapa saat.";
inline constexpr std::string_view CHAT_CONNECT_FAILED_TEXT = "Gagal terhubung ke Orvex Ai. Cek koneksi internetmu.";
inline constexpr std::string_view CHAT_INVALID_REPLY_TEXT = "Respons AI tidak valid";
// "Layanan Orvex Ai sedang sibuk (429)."
std::string chat_busy_text(int status);

// The most of a reply body that is read.
inline constexpr size_t CHAT_REPLY_LIMIT = 512 * 1024;
inline constexpr std::string_view CHAT_PATH = "/v1/chat/completions";

inline constexpr std::string_view IMAGE_MODELS[] = {"gemini/gemini-3.5-flash", "gemini/gemini-2.5-flash",
                                                    "gemini/gemini-3.1-flash-lite", "gpt-4o-mini"};
inline constexpr std::string_view GREETING_MODELS[] = {"gemini/gemini-3.1-flash-lite", "gemini/gemini-2.5-flash",
                                                       "gemini/gemini-3.5-flash"};
inline constexpr std::string_view TEXT_MODELS[] = {"gemini/gemini-3.5-flash", "gemini/gemini-2.5-flash",
                                                   "gemini/gemini-3.1-flash-lite", "deepseek-v4-flash"};

// What one question sends besides the agent, the service root and the key.
struct ChatInput {
  std::string_view prompt;
  const std::optional<std::string>& screenshot;     // JPEG data URL
  const std::optional<std::string>& external_data;  // web snippets and/or news lines
  std::span<const ChatTurn> history;
  std::string_view summary;
  std::span<const std::string> user_facts;
  const ProjectNotes& project_notes;
  bool external_is_news = false;
  bool news_without_data = false;
};

using ChatOutcome = std::variant<ChatReply, std::string>;  // the reply, or a failure text

// Blank key, or no service root configured: CHAT_UNAVAILABLE_TEXT at once, nothing sent. Otherwise
// at most one POST per model of the list; only the last model's failure is reported. The POST follows
// no redirect, whatever the agent does.
ChatOutcome request_chat_completion(http::HttpClient& agent, const app::ServiceRoot& root, std::string_view api_key,
                                    const ChatInput& input, const CivilTime& today);

// Three words or fewer holding a greeting word anywhere, also inside a longer word.
bool is_greeting(std::string_view text);

// ---- the parts, for tests and the fuzz target ----

// "7 Januari 2026".
std::string date_text(const CivilTime& today);
std::string system_prompt(const ChatInput& input, const CivilTime& today);
// The user turn's text: the prompt, or the external data wrapped as untrusted data before it.
std::string user_text(const ChatInput& input);
// Every opening or closing wrapper tag inside the data loses its "<", so the data cannot end its own
// wrapper (entity decoding in the tools can make a "<" out of "&lt;").
std::string neutralise_wrapper_tags(std::string_view data);
std::span<const std::string_view> model_list(const ChatInput& input);
// The "messages" array (system, history, user), built once per question.
std::string chat_messages_json(const ChatInput& input, std::string_view system);
// The request body for one model, members in name order as the service's own writer puts them.
std::string chat_request_body(std::string_view messages_json, std::string_view model);
// The string at choices[0].message.content of a reply body, cleaned; nothing when the body is not
// such a JSON object or the cleaned text is empty.
std::optional<std::string> parse_chat_reply(std::string_view body);
// Trimmed, "**" and "##" removed, "* " as a bullet, CR LF as LF.
std::string clean_answer(std::string_view text);

}  // namespace qn::assistant
