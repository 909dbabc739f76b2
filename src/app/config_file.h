#pragma once
// The configuration file: <roaming application data>/quartzNook/config.json, read once at start-up
// and rewritten whole after every change. Nothing about it is ever shown: a file that cannot be read
// yields the defaults, a save that fails is dropped.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/config.h"
#include "base/json/value.h"
#include "platform/known_folders.h"

namespace qn::app {

// Nothing when the roaming folder is unknown.
std::optional<std::filesystem::path> config_path(const platform::KnownFolders& folders);

// The largest configuration file read (the real one is about 1.4 KB); a longer one is unreadable.
inline constexpr std::size_t MAX_CONFIG_BYTES = std::size_t{1} << 20;

// Never fails: a missing, unreadable, non-UTF-8 or malformed file, or one with a wrong value
// anywhere, gives AppConfig::defaults(); so does anything that is not a regular file of at most
// MAX_CONFIG_BYTES (a link is followed). A file read successfully is normalised. Never writes; a
// regular file that could not be used is kept as "<file>.bad" by the first save that replaces it.
AppConfig load_config(const platform::KnownFolders& folders);

// Raises CONFIG_GENERATION (always, first), then replaces the file atomically: the new text goes to a
// temporary file in the same folder (0600), is flushed to disk and renamed over config.json, so a
// crash leaves either the old file or the new one, never a part. Missing folders are made 0700. A
// config.json that is a link to a regular file stays a link; the file it leads to is replaced.
//
// Each save takes its ticket from the counter, and a save never replaces the file written by a
// later ticket. Writers of the shared configuration therefore save in two steps: they prepare the
// save (ticket and bytes) while they still hold the shared configuration's write lock, so the
// ticket order is the order in which the records were set, and write it after letting the lock go,
// so the disk's flushes hold up no reader of the configuration. Whatever the threads do, the file
// ends up holding the newest record.
void save_config(const AppConfig& config, const platform::KnownFolders& folders);

// A save's first step: its ticket (CONFIG_GENERATION raised), the path and the bytes.
struct PreparedSave {
  std::uint64_t ticket = 0;
  std::optional<std::filesystem::path> path;  // none: the roaming folder is unknown
  std::string bytes;
};
[[nodiscard]] PreparedSave prepare_config_save(const AppConfig& config, const platform::KnownFolders& folders);
// Its second step: the file write, unless a later ticket has written already.
void write_config_save(const PreparedSave& save);

// The two steps as writers of the shared configuration are handed them, so tests can watch them.
// Empty: nothing is saved.
struct ConfigSaver {
  std::function<PreparedSave(const AppConfig&)> prepare;
  std::function<void(const PreparedSave&)> write;
};
// The saver of the configuration file under `folders`, which must outlive it.
ConfigSaver config_file_saver(const platform::KnownFolders& folders);

// Holds the process-wide save lock: no save writes while it is held. The overlay takes it before it
// ends the process, so a save in progress on another thread is finished, never cut.
std::unique_lock<std::mutex> lock_config_saves();

// The load rules on a text: form check, strict read, normalisation. The error is for tests; load_config
// throws it away.
[[nodiscard]] std::expected<AppConfig, json::Error> parse_config(std::string_view text);

// The exact bytes a save writes: pretty JSON, 43 members in field order. A float that is not finite
// is written as its clamp bound (±inf) or its default (NaN), never as null, which the loader refuses.
std::string serialize_config(const AppConfig& config);

namespace detail {
// save_config after its counter step, with the ticket given: lets a test replay saves whose tickets
// arrive out of order.
void save_config_with_ticket(const AppConfig& config, const platform::KnownFolders& folders, std::uint64_t ticket);
}  // namespace detail

}  // namespace qn::app
