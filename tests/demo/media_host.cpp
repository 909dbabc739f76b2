// A playing track for measuring the program as it runs (bench/present_cpu.sh): a media player on the
// session bus of $DBUS_SESSION_BUS_ADDRESS playing a four-minute track with a cover, and a lyrics
// service on a loopback port that knows its synced lyrics, until the process is told to stop.
// Prints "ready http://127.0.0.1:PORT" (the origin to point the lyrics service at) once both are up.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/http_test_server.h"
#include "support/mpris_player.h"

namespace {

// A line every 4 s over the whole track, each of a few words, so the pinned line changes as a song's
// does.
std::string synced_lyrics() {
  static const char* const words[] = {"angin", "malam", "membawa", "cerita", "tentang", "kita", "yang", "dulu"};
  std::string lrc;
  for (int i = 0; i < 60; ++i) {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d.00]", i * 4 / 60, i * 4 % 60);
    lrc += stamp;
    for (int w = 0; w < 2 + i % 4; ++w) lrc += std::string(w ? " " : "") + words[(i * 3 + w * 5) % 8];
    lrc += "\\n";
  }
  return lrc;
}

}  // namespace

int main(int argc, char** argv) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || argc < 2) {
    std::fputs("usage: DBUS_SESSION_BUS_ADDRESS=... qn_media_host COVER_FILE_URL\n", stderr);
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  qn::test::HttpTestServer lyrics;
  lyrics.on("/api/get", qn::test::Reply::text(200, R"({"trackName":"Lagu Uji","artistName":"Penyanyi",)"
                                                   R"("duration":240,"plainLyrics":null,"syncedLyrics":")" +
                                                       synced_lyrics() + "\"}"));
  lyrics.on("/api/search", qn::test::Reply::text(200, "[]"));

  qn::test::FakeMprisPlayer player(address, "qnbench");
  if (!player.ok()) {
    std::fputs("qn_media_host: cannot own the player's name\n", stderr);
    return 1;
  }
  player.set_track({.title = "Lagu Uji",
                    .artists = {"Penyanyi"},
                    .album = "Album Uji",
                    .length_us = 240'000'000,
                    .art_url = argv[1]});
  player.set_position(1'000'000);
  player.set_status("Playing");

  std::printf("ready %s\n", lyrics.origin().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
