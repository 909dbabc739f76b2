#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/http.h"
#include "platform/media_sessions.h"

namespace qn::platform {

struct LinuxMediaOptions {
  // The D-Bus address; empty: the user's session bus.
  std::string bus_address;
  // Upper bound of each D-Bus call; a call that takes longer has failed.
  std::chrono::milliseconds call_timeout{1000};
  // A player whose status question went unanswered for call_timeout is asked again only this long
  // after, and no lookup waits for its answer until it answers again.
  std::chrono::milliseconds unanswered_retry{5000};
  // Upper bound of a cover fetched from the web.
  std::chrono::milliseconds cover_timeout{4000};
  // The client for web covers, made when the first is needed; empty: libcurl, https only.
  std::function<std::unique_ptr<http::HttpClient>()> make_http_client;
};

// MPRIS players on the session bus (sd-bus). One connection, owned by the caller's thread; it is
// opened again on the next call after it broke.
//
// Implemented: the players listed as org.mpris.MediaPlayer2.* (playerctld, a proxy, skipped) and the
// choice of the current one (mpris_rules.h); PlaybackStatus, asked of every player at once, so a
// player that does not answer costs a lookup one call time-out once and is then asked only every
// unanswered_retry without being waited for (counting as Stopped meanwhile); Position with a time
// stamp kept while the live position follows it, renewed on a status or track change, a Seeked
// signal, a larger deviation or at 4 s of age while playing; Metadata (xesam:title, xesam:artist
// joined with ", ", xesam:album, mpris:length, mpris:artUrl as a file:// or https:// cover);
// PlayPause, Next and Previous; the wait for a player to come or go (NameOwnerChanged). Services
// are never started by our calls.
// Not implemented: Rate (the timeline is taken to run at normal speed), the root interface (Raise,
// Quit), TrackList and Playlists.
[[nodiscard]] std::expected<std::unique_ptr<MediaSessions>, MediaError> make_linux_media_sessions(
    std::shared_ptr<const Clock> clock, LinuxMediaOptions options = {});

}  // namespace qn::platform
