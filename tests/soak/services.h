#pragma once
// The web services the program asks during the soak, all on one loopback server: lyrics for the
// soak's tracks (synced ones of several lengths, a plain one, one that no service knows), the day's
// prayer times spread over the run so that prayer popups come while it lasts, the year's holidays
// and a chat service whose answers vary in length.
#include <cstdint>
#include <string>
#include <vector>

#include "support/http_test_server.h"

namespace qn::soak {

struct SoakTrack {
  std::string title;
  std::string artist;
  int seconds = 0;
  int lyric_lines = 0;  // 0: no service knows the track
  bool synced = true;
};

const std::vector<SoakTrack>& soak_tracks();

// The synced LRC text of a track: `lines` lines spread evenly over its length.
std::string synced_lyrics(const SoakTrack& track);

// Scripts every route; `prayer_times` are the five "HH:MM" of today in the program's zone.
void script_services(test::HttpTestServer& server, const std::vector<std::string>& prayer_times);

// Requests so far whose path starts with `prefix`.
size_t requests_to(const test::HttpTestServer& server, const std::string& prefix);

}  // namespace qn::soak
