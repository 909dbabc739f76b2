// The media worker with scripted sessions on a test clock: the cost of one poll while a track plays,
// and the resident size before and after 1,000 track changes, each with its own 256 KiB cover (the
// overlay's copy of the snapshot taken after every poll, as the tick does). The worker keeps one cover;
// memory that grows with the number of tracks shows as rss_growth_kib.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "media/media_worker.h"
#include "platform/fake/fake_audio_endpoint.h"
#include "platform/fake/fake_media_sessions.h"

namespace qn::media {
namespace {

// The resident set in KiB, from /proc/self/statm.
double resident_kib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

struct WorkerScene {
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::shared_ptr<platform::FakeMediaScript> script = std::make_shared<platform::FakeMediaScript>();
  std::shared_ptr<platform::FakeAudioEndpoint> audio = std::make_shared<platform::FakeAudioEndpoint>();
  SharedMediaState state = make_shared_record<MediaState>();
  MediaWorker worker;

  WorkerScene() : worker(start()) {}
  MediaWorker start() {
    audio->level = 0.2f;
    script->with([&](platform::FakeMediaScript& s) {
      platform::FakeMediaSession session;
      session.title = "Track 0";
      session.artist = "Artist";
      session.timeline = platform::MediaTimeline{0.0, 240.0, clock->now()};
      session.has_cover = true;
      session.cover = std::vector<uint8_t>(256 * 1024, 0x5A);
      s.session = session;
    });
    return MediaWorker({clock, platform::fake_media_manager(script), audio}, state);
  }
  // A new track, then polls until it is published and a little further.
  void change_track(int n) {
    script->with([&](platform::FakeMediaScript& s) {
      s.session->title = "Track " + std::to_string(n);
      s.session->timeline = platform::MediaTimeline{0.0, 240.0, clock->now()};
      s.commands.clear();
      s.cover_limits.clear();
    });
    worker.execute(MediaCommand::Next);
    for (int i = 0; i < 3; ++i) {
      clock->advance(worker.poll().value());  // a session is always there: a timed wait
      MediaState copy = state->read();
      benchmark::DoNotOptimize(copy);
    }
  }
};

void BM_MediaWorkerPollWhilePlaying(benchmark::State& st) {
  WorkerScene scene;
  for (auto _ : st) {
    scene.clock->advance(scene.worker.poll().value());
    MediaState copy = scene.state->read();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_MediaWorkerPollWhilePlaying);

void BM_MediaWorkerMemoryOverTrackChanges(benchmark::State& st) {
  const int changes = static_cast<int>(st.range(0));
  for (auto _ : st) {
    WorkerScene scene;
    for (int i = 1; i <= 20; ++i) scene.change_track(i);  // the allocator settles first
    const double before = resident_kib();
    for (int i = 0; i < changes; ++i) scene.change_track(100 + i);
    const double after = resident_kib();
    st.counters["rss_before_kib"] = before;
    st.counters["rss_after_kib"] = after;
    st.counters["rss_growth_kib"] = after - before;
    st.counters["cover_generation"] = static_cast<double>(scene.state->read().thumbnail_generation);
  }
}
BENCHMARK(BM_MediaWorkerMemoryOverTrackChanges)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qn::media
