/*
 * Pure decisions over values the caller has already read: which bus names count as players, which
 * player is current, whether a timeline report still holds, and which local path a file URL names.
 * The caller carries the state between calls, passing the previous player's name to choose_player
 * and the last report to next_report, which measures it with extrapolate.
 */
#include "platform/linux/mpris_rules.h"

#include <cmath>

#include "base/ascii.h"

namespace qn::platform::mpris {

bool is_followed_player(std::string_view bus_name) {
  // The bare prefix is refused because a name must be longer than it. The playerctld check
  // includes the dot, so "playerctld.x" is refused while "playerctldx" passes.
  return bus_name.size() > PLAYER_PREFIX.size() && bus_name.starts_with(PLAYER_PREFIX) && bus_name != PLAYERCTLD &&
         !bus_name.starts_with(std::string(PLAYERCTLD) + ".");
}

std::optional<size_t> choose_player(std::span<const PlayerEntry> players, std::string_view previous) {
  std::optional<size_t> prev, first_playing, first_paused;
  for (size_t i = 0; i < players.size(); ++i) {
    // An empty `previous` means no earlier choice, so it must not match an entry whose name is
    // empty.
    if (!previous.empty() && players[i].name == previous) prev = i;
    if (players[i].status == PlaybackStatus::Playing && !first_playing) first_playing = i;
    if (players[i].status == PlaybackStatus::Paused && !first_paused) first_paused = i;
  }
  if (prev && players[*prev].status == PlaybackStatus::Playing) return prev;
  if (first_playing) return first_playing;
  if (prev) return prev;
  if (first_paused) return first_paused;
  if (!players.empty()) return 0;
  return std::nullopt;
}

double extrapolate(const TimelineReport& report, Instant now) {
  if (report.status != PlaybackStatus::Playing) return report.position;
  return report.position + std::chrono::duration<double>(now - report.at).count();
}

TimelineReport next_report(const std::optional<TimelineReport>& kept, double live, Instant now, PlaybackStatus status,
                           std::string_view track, bool seeked) {
  // Age counts only for a playing report; a paused or stopped one stays valid however old it is.
  const bool young = kept && (kept->status != PlaybackStatus::Playing || now - kept->at < REPORT_RENEWAL_AGE);
  // A playing report of 10.0 s made 2 s ago extrapolates to 12.0: a live 12.1 keeps it, while 12.3
  // is off by more than 0.2 and starts a new one.
  if (kept && !seeked && young && kept->status == status && kept->track == track &&
      std::abs(live - extrapolate(*kept, now)) <= REPORT_TOLERANCE_SECS)
    return *kept;
  return TimelineReport{live, now, status, std::string(track)};
}

std::optional<std::string> file_url_path(std::string_view url) {
  if (!ascii_istarts_with(url, "file://")) return std::nullopt;
  std::string_view rest = url.substr(7);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  // Length 9 plus the prefix test amounts to a whole match that ignores case, so
  // "localhost.example" is refused.
  if (!host.empty() && !(host.size() == 9 && ascii_istarts_with(host, "localhost"))) return std::nullopt;
  std::string_view encoded = rest.substr(slash);
  // Cut before decoding, so an escaped "%3F" or "%23" stays in the path as a literal character.
  if (const size_t end = encoded.find_first_of("?#"); end != std::string_view::npos) encoded = encoded.substr(0, end);
  std::string path;
  path.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      if (i + 2 >= encoded.size()) return std::nullopt;
      const int hi = ascii_hex_value(encoded[i + 1]), lo = ascii_hex_value(encoded[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%20" gives 2 * 16 + 0 = 32, a space. The loop's own step then moves past the second
      // digit.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so "%00" is caught as well; a NUL would end the path early once it is
    // passed on as a C string.
    if (c == '\0') return std::nullopt;
    path.push_back(c);
  }
  return path;
}

}  // namespace qn::platform::mpris
