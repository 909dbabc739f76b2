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

// One save at a time in the whole process; the ticket of the last file written, whatever its path.
std::mutex SAVE_LOCK;
std::uint64_t LAST_WRITTEN_TICKET = 0;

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
  const auto text = platform::read_whole_file(*path);
  if (!text || !is_valid_utf8(*text)) return AppConfig::defaults();
  auto config = parse_config(*text);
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

void save_config(const AppConfig& config, const platform::KnownFolders& folders) {
  const std::uint64_t ticket = CONFIG_GENERATION.fetch_add(1) + 1;
  detail::save_config_with_ticket(config, folders, ticket);
}

std::unique_lock<std::mutex> lock_config_saves() { return std::unique_lock(SAVE_LOCK); }

namespace detail {

void save_config_with_ticket(const AppConfig& config, const platform::KnownFolders& folders, std::uint64_t ticket) {
  const auto path = config_path(folders);
  if (!path) return;
  const std::string bytes = serialize_config(config);
  std::lock_guard lock(SAVE_LOCK);
  // A save that took its ticket later has already written a newer record.
  if (ticket < LAST_WRITTEN_TICKET) return;
  // Never truncates the live file: a crash mid-save leaves the old one whole.
  if (platform::write_file_atomically(*path, bytes)) LAST_WRITTEN_TICKET = ticket;
}

}  // namespace detail

}  // namespace qn::app
