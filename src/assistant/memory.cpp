#include "assistant/memory.h"

#include <algorithm>

#include "assistant/words.h"
#include "base/ascii.h"
#include "base/json/record.h"
#include "base/json/writer.h"
#include "base/unicode.h"
#include "base/utf.h"
#include "platform/atomic_file.h"

namespace qn::assistant {

// A history turn is a pair of strings, role first; an object or a pair of anything else makes the
// file unusable.
json::Status read_value(const json::Value& v, ChatTurn& out) {
  if (v.kind != json::Value::Kind::Array) return std::unexpected(json::invalid_type(v, "a tuple of size 2"));
  if (v.items.size() != 2) return std::unexpected(json::invalid_length(v, "a tuple", 2));
  if (auto ok = json::read_value(v.items[0], out.role); !ok) return ok;
  return json::read_value(v.items[1], out.content);
}

void write_value(json::Writer& w, const ChatTurn& turn) {
  w.begin_array();
  w.string(turn.role);
  w.string(turn.content);
  w.end_array();
}

constexpr auto json_record(json::Tag<PersistedChat>) {
  using json::field;
  return json::record(
      "PersistedChat", field("summary", &PersistedChat::summary), field("user_facts", &PersistedChat::user_facts),
      field("project_notes", &PersistedChat::project_notes), field("history", &PersistedChat::history),
      field("last_prompt", &PersistedChat::last_prompt), field("last_answer", &PersistedChat::last_answer));
}

namespace {

namespace fs = std::filesystem;

constexpr std::string_view FILE_NAME = "parley_history.json";

// The vendor prefixes are a chat service's secret keys ("sk-") and a code host's personal access
// tokens ("ghp_").
constexpr std::string_view SECRET_MARKERS[] = {"password", "passphrase", "pin ",        "sk-", "bearer ", "ghp_",
                                               "api_key",  "apikey",     "private key", "otp", "cvv"};

constexpr std::string_view FACT_TRIGGERS[] = {"panggil gue", "panggil saya", "nama gue",
                                              "nama saya",   "gue suka",     "gue pake"};

struct ProjectRow {
  std::initializer_list<std::string_view> keywords;
  std::string_view key;
};

bool contains_ignoring_ascii_case(const std::vector<std::string>& list, std::string_view item) {
  return std::ranges::any_of(list, [&](const std::string& s) { return ascii_iequal(s, item); });
}

// Appends `item` unless an equal one (ignoring ASCII case) is there; past `keep` entries only the
// oldest one goes, so a longer list read from an edited file keeps its length.
void append_distinct(std::vector<std::string>& list, std::string_view item, size_t keep) {
  if (contains_ignoring_ascii_case(list, item)) return;
  list.emplace_back(item);
  if (list.size() > keep) list.erase(list.begin());
}

// Folds the oldest pairs of turns into the summary until eight turns are left.
void fold_history(AssistantState& m) {
  while (m.history.size() > HISTORY_TURNS_KEPT) {
    const std::string asked = std::move(m.history.front().content);
    m.history.erase(m.history.begin());
    std::string answered;
    if (!m.history.empty()) {
      answered = std::move(m.history.front().content);
      m.history.erase(m.history.begin());
    }
    if (!m.summary.empty()) m.summary += " | ";
    m.summary += "User: ";
    m.summary += first_scalars(asked, SUMMARY_USER_CHARS);
    m.summary += " -> AI: ";
    m.summary += first_scalars(answered, SUMMARY_ANSWER_CHARS);
    if (scalar_count(m.summary) > SUMMARY_LIMIT) m.summary = std::string(last_scalars(m.summary, SUMMARY_CUT_TO));
  }
}

}  // namespace

std::optional<fs::path> chat_history_path(const platform::KnownFolders& folders) {
  auto roaming = folders.roaming_app_data();
  if (!roaming) return std::nullopt;
  const fs::path folder = *roaming / "quartzNook";
  // The folder holds the chat key and the memory: owner-only where it is made here, and a folder
  // that exists keeps the mode its owner gave it. A failure is left to the save.
  (void)platform::create_private_folders(folder);
  return folder / FILE_NAME;
}

std::expected<PersistedChat, json::Error> parse_chat_memory(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  PersistedChat record;
  // Only the object form: the record mapping's positional array is no memory file.
  json::Status read = doc->kind == json::Value::Kind::Object
                          ? json::read_value(*doc, record)
                          : json::Status(std::unexpected(json::invalid_type(*doc, "struct PersistedChat")));
  if (!read) {
    json::Error e = std::move(read.error());
    json::locate(text, e);
    return std::unexpected(std::move(e));
  }
  return record;
}

std::string serialize_chat_memory(const PersistedChat& record) {
  return json::write(record, json::Writer::Style::Pretty);
}

PersistedChat load_chat_memory(const std::optional<fs::path>& path) {
  if (!path) return {};
  const auto text = platform::read_whole_file(*path);
  if (!text || !is_valid_utf8(*text)) return {};
  auto record = parse_chat_memory(*text);
  return record ? std::move(*record) : PersistedChat{};
}

void save_chat_memory(const PersistedChat& record, const std::optional<fs::path>& path) {
  if (!path) return;
  (void)platform::write_file_atomically(*path, serialize_chat_memory(record));
}

PersistedChat persisted_chat_of(const AssistantState& s) {
  return PersistedChat{s.summary, s.user_facts, s.project_notes, s.history, s.question, s.answer};
}

bool is_secret_like(std::string_view text) { return contains_any(to_lower_full(text), SECRET_MARKERS); }

std::optional<std::string_view> project_key_of(std::string_view prompt) {
  // "orvex" is inside the keywords of the rows above it, so the order of the rows decides.
  static const ProjectRow ROWS[] = {{{"quartznook", "cubby", "parley"}, "quartzNook"},
                                    {{"orvex-velmora", "orvex velmora"}, "orvex-velmora"},
                                    {{"orvextamberly", "tamberly"}, "orvextamberly"},
                                    {{"orvex"}, "ORVEX"}};
  const std::string lower = to_lower_full(prompt);
  for (const ProjectRow& row : ROWS) {
    if (contains_any(lower, std::span(row.keywords.begin(), row.keywords.size()))) return row.key;
  }
  return std::nullopt;
}

bool remember_turn(AssistantState& m, std::string_view prompt, std::string_view answer) {
  if (is_secret_like(prompt) || is_secret_like(answer)) return false;
  const std::string lower = to_lower_full(prompt);
  const std::string_view trimmed = trim_white_space(prompt);

  // The whole statement is the fact ("nama saya Budi"), in the case it was typed.
  if (contains_any(lower, FACT_TRIGGERS) && scalar_count(prompt) <= FACT_PROMPT_LIMIT) {
    append_distinct(m.user_facts, trimmed, FACTS_KEPT);
  }

  if (auto key = project_key_of(prompt)) {
    std::vector<std::string>& notes = m.project_notes[std::string(*key)];
    const std::string_view note = first_scalars(trimmed, NOTE_LENGTH);
    if (!note.empty()) append_distinct(notes, note, NOTES_KEPT);
  }

  m.history.push_back({"user", std::string(prompt)});
  m.history.push_back({"assistant", std::string(answer)});
  fold_history(m);
  return true;
}

MemoryFile::Save MemoryFile::take(const AssistantState& state) {
  return Save{persisted_chat_of(state), next_ticket_.fetch_add(1) + 1};
}

void MemoryFile::write(const Save& save) {
  if (!path_) return;
  const std::string bytes = serialize_chat_memory(save.record);
  std::lock_guard lock(write_mutex_);
  if (save.ticket < newest_tried_) {
    // A record taken later was tried: it is in the file, or it failed and this write carries it.
    if (!unwritten_) return;
    if (platform::write_file_atomically(*path_, serialize_chat_memory(*unwritten_))) unwritten_.reset();
    return;
  }
  newest_tried_ = save.ticket;
  if (platform::write_file_atomically(*path_, bytes)) {
    unwritten_.reset();
  } else {
    unwritten_ = save.record;
  }
}

}  // namespace qn::assistant
