#pragma once
// What the chat page and the assistant worker share: AssistantState behind one mutex, the request
// channel's message AssistantRequest, and the request counter that lets a newer action make an
// older, still running request stale.
//
// Two threads write the state: the overlay thread (the chat operations, chat.h) and the worker
// (worker.h). Each holds the mutex only to copy or change fields, and every change raises
// `generation` before the lock is let go. A new conversation and the worker's memory update take the
// memory file's record under the lock, so the file always matches one consistent state, and write it
// after, so the overlay's snapshot of the state never waits for the disk.
//
// The counter starts at 1; the overlay raises it for every question and translation it sends and
// for every new conversation. A result lands only while its request id still equals the counter,
// read under the state's lock, so a newer action silently drops every older answer.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assistant/assistant.h"
#include "base/clock.h"

namespace qn::assistant {

struct ChatTurn {
  std::string role;  // "user" or "assistant"
  std::string content;
  bool operator==(const ChatTurn&) const = default;
};

// Notes per product key, oldest first.
using ProjectNotes = std::map<std::string, std::vector<std::string>>;

struct AssistantState {
  std::string question;  // the last prompt, the text being translated or the math input
  std::string answer;    // also the worker's failure texts
  std::string title;
  std::string note;               // a source note or the price note; empty when none
  std::vector<ChatTurn> history;  // sent as context with each question
  std::string summary;            // rolling summary of folded-away turns
  std::vector<std::string> user_facts;
  std::optional<std::string> pending_capture;  // "data:image/jpeg;base64,..." waiting for the next question
  std::optional<Instant> answered_at;          // absent while a request runs and for math answers
  ProjectNotes project_notes;
  uint64_t generation = 1;
  bool busy = false;  // a question or translation is running
  bool used_external_data = false;
  AssistantMood mood = AssistantMood::Calm;
};

using RequestCounter = std::atomic<uint64_t>;

// The record of the memory file (memory.h), members in the order they are written.
struct PersistedChat {
  std::string summary;
  std::vector<std::string> user_facts;
  ProjectNotes project_notes;
  std::vector<ChatTurn> history;  // written as ["role", "content"] pairs
  std::string last_prompt;
  std::string last_answer;
  bool operator==(const PersistedChat&) const = default;
};

// The memory file and the order of its writers. A record is taken while the state's lock is held, so
// it is one consistent state, and gets a ticket in that order; it is written once the lock is let
// go, so nobody reading the state waits for the disk, under the file's own lock. A record older
// than the newest one tried is not written; when that newest one failed to write, it is kept and
// the next write, whatever record it came with, writes it instead. The newest state always ends
// up there once a write succeeds.
class MemoryFile {
 public:
  explicit MemoryFile(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
  struct Save {
    PersistedChat record;
    uint64_t ticket = 0;
  };
  // Called with the state's lock held.
  Save take(const AssistantState& state);
  // Called without it. Every failure is dropped (the state in memory stays as it is).
  void write(const Save& save);
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  const std::optional<std::filesystem::path> path_;  // none: the roaming folder is unknown, nothing is saved
  std::atomic<uint64_t> next_ticket_{0};
  std::mutex write_mutex_;
  uint64_t newest_tried_ = 0;              // the newest ticket whose write was attempted
  std::optional<PersistedChat> unwritten_;  // that record, while its write has failed
};

// The state with its mutex and the memory file it is saved to.
class SharedAssistant {
 public:
  explicit SharedAssistant(AssistantState state, std::optional<std::filesystem::path> memory_path = std::nullopt)
      : state_(std::move(state)), memory_(std::move(memory_path)) {}
  SharedAssistant(const SharedAssistant&) = delete;
  SharedAssistant& operator=(const SharedAssistant&) = delete;

  // One publication: f(AssistantState&) under the lock, then generation + 1.
  template <class F>
  void publish(F&& f) {
    std::lock_guard lock(mutex_);
    std::forward<F>(f)(state_);
    ++state_.generation;
  }

  // A publication only when f(AssistantState&) returns true (it changed something); false leaves
  // the generation as it was.
  template <class F>
  bool publish_when(F&& f) {
    std::lock_guard lock(mutex_);
    if (!std::forward<F>(f)(state_)) return false;
    ++state_.generation;
    return true;
  }

  // A publication of a request's outcome, only while the request is current: its id still equals
  // the counter, read under the lock so that no newer request can slip in between the test and the
  // change. False when the outcome was dropped (the state is then untouched).
  template <class F>
  bool publish_if_current(const RequestCounter& counter, uint64_t request_id, F&& f) {
    std::lock_guard lock(mutex_);
    if (counter.load() != request_id) return false;
    std::forward<F>(f)(state_);
    ++state_.generation;
    return true;
  }

  // f(const AssistantState&) under the lock, for copying out.
  template <class F>
  auto read(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(std::as_const(state_));
  }

  MemoryFile& memory() { return memory_; }

 private:
  mutable std::mutex mutex_;
  AssistantState state_;
  MemoryFile memory_;
};

// ---- requests ----

struct Ask {
  std::string prompt;
  std::string api_key;  // the configured key as it stands; the worker trims it
  std::string style;    // travels with the question; no rule reads it
  std::vector<ChatTurn> history;
  std::string summary;
  std::vector<std::string> user_facts;
  std::optional<std::string> screenshot;  // the capture that was waiting, moved out of the state
  ProjectNotes project_notes;
  uint64_t request_id = 0;
  bool web_search = false;   // the web-search tool may run for this question
  bool public_apis = false;  // the quick answers of public services may run
};

struct Translate {
  std::string text;
  std::string target;  // a code of TRANSLATE_TARGETS
  uint64_t request_id = 0;
};

struct CaptureScreen {};

using AssistantRequest = std::variant<Ask, Translate, CaptureScreen>;

// ---- fixed texts ----

struct TranslateTarget {
  std::string_view code;
  std::string_view label;
};

// In the order of the chat page's chips.
inline constexpr std::array<TranslateTarget, 6> TRANSLATE_TARGETS{
    {{"id", "ID"}, {"en", "EN"}, {"ja", "JA"}, {"ko", "KO"}, {"ar", "AR"}, {"zh-CN", "ZH"}}};

// The code of a chip index; "en" past the last chip.
constexpr std::string_view translate_code(uint64_t index) {
  return index < TRANSLATE_TARGETS.size() ? TRANSLATE_TARGETS[index].code : std::string_view("en");
}

// The question sent when the input is submitted empty while a capture waits.
inline constexpr std::string_view SCREEN_COMMENT_PROMPT = "Komenin singkat apa yang ada di layar ini dong.";

// Titles. The separator is a blank, U+00B7 MIDDLE DOT and a blank.
inline constexpr std::string_view TITLE_DEFAULT = "Orvex Ai";
inline constexpr std::string_view TITLE_SCREEN = "Orvex Ai \u00B7 Layar";
inline constexpr std::string_view TITLE_WEB = "Orvex Ai \u00B7 Web";
inline constexpr std::string_view TITLE_NEWS = "Orvex Ai \u00B7 Berita";
inline constexpr std::string_view TITLE_FAILURE = "Orvex Ai \u00B7 Gangguan";
inline constexpr std::string_view TITLE_READY = "Parley \u00B7 Siap";
inline constexpr std::string_view TITLE_CAPTURING = "Menangkap layar...";
inline constexpr std::string_view TITLE_TRANSLATING = "Google Translate";
inline constexpr std::string_view TITLE_MATH = "Math Instan";
inline constexpr std::string_view TITLE_TRANSLATE_FAILED = "Translate gagal";
inline constexpr std::string_view TITLE_CAPTURED = "Layar tertangkap \u00B7 Tanya apapun";
inline constexpr std::string_view TITLE_CAPTURE_FAILED = "Gagal menangkap layar";

inline constexpr std::string_view TRANSLATE_FAILED_TEXT = "Gagal menerjemahkan (periksa koneksi internet)";

}  // namespace qn::assistant
