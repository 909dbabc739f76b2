#pragma once
// The rules the MPRIS backend adds where MPRIS leaves things open: which player is the current
// session, and a timeline report with a time stamp (MPRIS gives only a live position). Pure, so
// they are tested without a bus.
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "platform/media_sessions.h"

namespace qn::platform::mpris {

inline constexpr std::string_view PLAYER_PREFIX = "org.mpris.MediaPlayer2.";
// playerctld re-publishes whichever player was active last: following it would count that player
// twice and let a proxy win over the real one.
inline constexpr std::string_view PLAYERCTLD = "org.mpris.MediaPlayer2.playerctld";

// A bus name that belongs to a player we follow.
bool is_followed_player(std::string_view bus_name);

struct PlayerEntry {
  std::string name;
  PlaybackStatus status = PlaybackStatus::Stopped;  // a status that cannot be read counts as Stopped
};

// The current session among `players` (in the order listed), given the one chosen last time
// (empty: none):
//   1. the previous player, when it is still there and playing;
//   2. else the first playing player;
//   3. else the previous player, when it is still there (nothing plays);
//   4. else the first paused player;
//   5. else the first player listed.
// None only when the list is empty.
std::optional<size_t> choose_player(std::span<const PlayerEntry> players, std::string_view previous);

// A report kept while the live position stays within this of the report's extrapolation.
inline constexpr double REPORT_TOLERANCE_SECS = 0.2;
// A playing report is renewed once it is this old. The media worker eases its clock towards a
// report only while the report is younger than 4 s; a report kept for the whole of a steady track
// would leave a clock that was held through a quiet passage behind the player for the rest of it.
inline constexpr std::chrono::seconds REPORT_RENEWAL_AGE{4};

struct TimelineReport {
  double position = 0;  // seconds
  Instant at{};         // when `position` held
  PlaybackStatus status = PlaybackStatus::Stopped;
  std::string track;  // what identified the track when the report was made
};

// Where the report says playback is at `now`: it moves on only while the report's status is Playing.
double extrapolate(const TimelineReport& report, Instant now);

// The report to give for a live position read at `now`: the kept one, unless there is none, the
// status or the track changed, the player announced a seek, `live` left the tolerance, or the
// player plays and the report has reached REPORT_RENEWAL_AGE; then a new report of `live` at `now`.
TimelineReport next_report(const std::optional<TimelineReport>& kept, double live, Instant now, PlaybackStatus status,
                           std::string_view track, bool seeked);

// The local path of a file:// URL: an empty or "localhost" host, an absolute path, percent escapes
// decoded, the path ending at "?" or "#". None for anything else, a malformed escape or a NUL byte.
std::optional<std::string> file_url_path(std::string_view url);

}  // namespace qn::platform::mpris
