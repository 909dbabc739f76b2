#include "app/config_file.h"

#include <cmath>
#include <iterator>
#include <mutex>

#include "app/config_json.h"
#include "app/flags.h"
#include "base/json/writer.h"
#include "base/utf.h"
#include "platform/atomic_file.h"

namespace qn::app {
namespace {

namespace fs = std::filesystem;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Every float field has bounds, because a value that is not finite is written as one of them.
template <class... F>
constexpr std::size_t float_fields(const json::RecordTable<F...>&) {
  return (std::size_t{std::is_same_v<F, json::Field<AppConfig, float>>} + ...);
}
static_assert(float_fields(json_record(json::Tag<AppConfig>{})) == std::size(FLOAT_BOUNDS));

// One save at a time in the whole process; the newest ticket whose write was tried, whatever its
// path, and that save while its write has failed.
std::mutex SAVE_LOCK;
std::uint64_t NEWEST_TRIED_TICKET = 0;
std::optional<PreparedSave> UNWRITTEN_SAVE;
// A regular file that the last load could not use, until the first save over it keeps a copy.
std::optional<fs::path> UNUSABLE_FILE;

}  // namespace

std::optional<fs::path> config_path(const platform::KnownFolders& folders) {
  auto roaming = folders.roaming_app_data();
  if (!roaming) return std::nullopt;
  return *roaming / "quartzNook" / "config.json";
}

[[nodiscard]] std::expected<AppConfig, json::Error> parse_config(std::string_view text) {
  // Only an object or the positional array form; a scalar document is not a configuration.
  std::size_t i = 0;
  while (i < text.size() && is_json_space(text[i])) ++i;
  if (i == text.size() || (text[i] != '{' && text[i] != '[')) {
    json::Error e{"expected struct AppConfig", i};
    json::locate(text, e);
    return std::unexpected(std::move(e));
  }
  auto config = json::read<AppConfig>(text);
  if (config) normalize_config(*config);
  return config;
}

AppConfig load_config(const platform::KnownFolders& folders) {
  const auto path = config_path(folders);
  if (!path) return AppConfig::defaults();
  auto text = platform::read_regular_file(*path, MAX_CONFIG_BYTES);
  std::optional<AppConfig> config;
  if (text && is_valid_utf8(*text)) {
    if (auto parsed = parse_config(*text)) config = std::move(*parsed);
  }
  // Only a regular file has settings worth keeping; a FIFO or a device in its place is replaced.
  const bool keep_copy = !config && (text || text.error() == platform::ReadFailure::TooLarge ||
                                     text.error() == platform::ReadFailure::Unreadable);
  {
    std::lock_guard lock(SAVE_LOCK);
    UNUSABLE_FILE.reset();
    if (keep_copy) UNUSABLE_FILE = platform::atomic_write_target(*path);
  }
  return config ? std::move(*config) : AppConfig::defaults();
}

std::string serialize_config(const AppConfig& config) {
  AppConfig out = config;
  const AppConfig defaults;
  for (const FloatBounds& b : FLOAT_BOUNDS) {
    float& x = out.*b.field;
    if (std::isnan(x)) {
      x = defaults.*b.field;
    } else if (std::isinf(x)) {
      x = x > 0 ? b.upper : b.lower;
    }
  }
  json::Writer w(json::Writer::Style::Pretty);
  w.reserve(2048);
  json::write_value(w, out);
  return w.take();
}

PreparedSave prepare_config_save(const AppConfig& config, const platform::KnownFolders& folders) {
  PreparedSave save;
  save.ticket = CONFIG_GENERATION.fetch_add(1) + 1;
  save.path = config_path(folders);
  if (save.path) save.bytes = serialize_config(config);
  return save;
}

namespace {

// Called with the save lock held.
bool write_locked(const PreparedSave& save) {
  if (UNUSABLE_FILE && *UNUSABLE_FILE == platform::atomic_write_target(*save.path)) {
    // Its bytes stay as "<file>.bad", so settings lost to one bad byte can be recovered by hand.
    (void)platform::keep_copy_aside(*save.path, *UNUSABLE_FILE, ".bad");
    UNUSABLE_FILE.reset();
  }
  // Never truncates the live file: a crash mid-save leaves the old one whole.
  return platform::write_file_atomically(*save.path, save.bytes).has_value();
}

}  // namespace

void write_config_save(const PreparedSave& save) {
  if (!save.path) return;
  std::lock_guard lock(SAVE_LOCK);
  if (save.ticket < NEWEST_TRIED_TICKET) {
    // A save that took its ticket later was tried: its record is in the file, or its write failed
    // and this one writes it in its place, so an older record never lands over a newer one.
    if (UNWRITTEN_SAVE && write_locked(*UNWRITTEN_SAVE)) UNWRITTEN_SAVE.reset();
    return;
  }
  NEWEST_TRIED_TICKET = save.ticket;
  if (write_locked(save)) {
    UNWRITTEN_SAVE.reset();
  } else {
    UNWRITTEN_SAVE = save;
  }
}

void save_config(const AppConfig& config, const platform::KnownFolders& folders) {
  write_config_save(prepare_config_save(config, folders));
}

ConfigSaver config_file_saver(const platform::KnownFolders& folders) {
  return {.prepare = [&folders](const AppConfig& c) { return prepare_config_save(c, folders); },
          .write = [](const PreparedSave& s) { write_config_save(s); }};
}

std::unique_lock<std::mutex> lock_config_saves() { return std::unique_lock(SAVE_LOCK); }

namespace detail {

void save_config_with_ticket(const AppConfig& config, const platform::KnownFolders& folders, std::uint64_t ticket) {
  const auto path = config_path(folders);
  write_config_save({ticket, path, path ? serialize_config(config) : std::string()});
}

}  // namespace detail

}  // namespace qn::app
