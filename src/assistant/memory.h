#pragma once
// The assistant's memory across questions and runs: the latest turns, a rolling summary of older
// ones, facts the user told about themself and short notes per product the user asked about. It
// lives in AssistantState and is kept between runs in "parley_history.json" beside the
// configuration: read once at start-up, rewritten whole after every remembered exchange and every
// new conversation, each time from a record taken under the state's lock (MemoryFile).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/assistant_state.h"
#include "base/json/value.h"
#include "platform/known_folders.h"

namespace qn::assistant {

// Limits of the memory, in characters.
inline constexpr size_t FACT_PROMPT_LIMIT = 140;
inline constexpr size_t FACTS_KEPT = 10;
inline constexpr size_t NOTE_LENGTH = 120;
inline constexpr size_t NOTES_KEPT = 6;
inline constexpr size_t HISTORY_TURNS_KEPT = 8;
inline constexpr size_t SUMMARY_USER_CHARS = 64;
inline constexpr size_t SUMMARY_ANSWER_CHARS = 96;
inline constexpr size_t SUMMARY_LIMIT = 540;
inline constexpr size_t SUMMARY_CUT_TO = 480;

// <roaming application data>/quartzNook/parley_history.json, the folder made on the way, each new
// folder 0700 (a folder that cannot be made is left for the save to find out). Nothing when the roaming folder is unknown.
std::optional<std::filesystem::path> chat_history_path(const platform::KnownFolders& folders);

// The strict reading of the file's text: one JSON object, no byte-order mark, members matched
// exactly, unknown ones skipped, missing ones empty; a member given twice, a wrong type (null too) or
// a history entry that is not exactly two strings makes the whole text unusable.
std::expected<PersistedChat, json::Error> parse_chat_memory(std::string_view text);
// Pretty JSON, two-space indent, no line break at the end.
std::string serialize_chat_memory(const PersistedChat& record);

// Always a record: the empty one when there is no path or no usable file.
PersistedChat load_chat_memory(const std::optional<std::filesystem::path>& path);
// Replaces the file atomically, owner-only; every failure is dropped.
void save_chat_memory(const PersistedChat& record, const std::optional<std::filesystem::path>& path);

// The record of the state as it stands (last prompt and answer = question and answer).
PersistedChat persisted_chat_of(const AssistantState& state);

// A password, a PIN, a key or a token is in the text (lower-cased substring test).
bool is_secret_like(std::string_view text);
// The product key the prompt names: "quartzNook", "orvex-velmora", "orvextamberly" or "ORVEX".
std::optional<std::string_view> project_key_of(std::string_view prompt);

// One finished exchange into the memory (the caller holds the state's lock and has already stored
// the question and answer). True when the memory changed and the file is to be rewritten from it
// (MemoryFile, taken under the same lock); false for a secret-like exchange, which leaves memory and
// file untouched.
[[nodiscard]] bool remember_turn(AssistantState& memory, std::string_view prompt, std::string_view answer);

}  // namespace qn::assistant
