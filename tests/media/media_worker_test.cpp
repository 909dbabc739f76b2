// The media worker on a test clock with scripted sessions and a scripted output device: what it
// publishes poll by poll, how the position estimate runs, holds and corrects, when properties and
// covers are read, and what becomes of commands.
#include "media/media_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "base/thread.h"
#include "platform/fake/fake_audio_endpoint.h"
#include "platform/fake/fake_media_sessions.h"
#include "support/desktop.h"
#include "support/threads.h"

namespace qn::media {
namespace {

using namespace std::chrono_literals;
using platform::FakeAudioEndpoint;
using platform::FakeMediaScript;
using platform::FakeMediaSession;
using platform::MediaError;
using platform::MediaTimeline;
using platform::PlaybackStatus;

double secs(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

class MediaWorkerTest : public ::testing::Test {
 protected:
  void start() { worker_.emplace(MediaWorkerDeps{clock_, platform::fake_media_manager(script_), audio_}, state_); }

  // One turn without commands: the poll, then the clock moves on by the wait it asked for (a wait
  // for the players lasts until the test changes them: a quarter of a second here). Returns what
  // the poll published.
  MediaState turn() {
    const MediaWait wait = worker_->poll();
    MediaState published = state_->read();
    last_wait_ = wait;
    clock_->advance(wait.value_or(MEDIA_WAIT_IDLE));
    return published;
  }
  // A poll at the clock as it stands, with no time passing afterwards.
  MediaState poll_now() {
    last_wait_ = worker_->poll();
    return state_->read();
  }

  // A session playing `title` whose player reported `position` just now.
  void play(const std::string& title, double position = 0, double end = 200,
            PlaybackStatus status = PlaybackStatus::Playing) {
    script_->with([&](FakeMediaScript& s) {
      FakeMediaSession session;
      session.status = status;
      session.timeline = MediaTimeline{position, end, clock_->now()};
      session.title = title;
      session.artist = "Artist";
      session.album = "Album";
      session.has_cover = true;
      session.cover = std::vector<uint8_t>{0xFF, 0xD8, 0xFF};
      s.session = std::move(session);
    });
  }
  // A new timeline report from the player: `position` holds now.
  void report(double position) {
    script_->with([&](FakeMediaScript& s) {
      s.session->timeline = MediaTimeline{position, s.session->timeline->end, clock_->now()};
    });
  }
  void set_level(std::optional<float> level) {
    audio_->with([&](FakeAudioEndpoint& a) { a.level = level; });
  }
  int property_reads() {
    return script_->with([](FakeMediaScript& s) { return s.property_reads; });
  }
  int cover_reads() {
    return script_->with([](FakeMediaScript& s) { return s.cover_reads; });
  }
  // The player's own extrapolation of its last report at the clock's present.
  double reported_now() {
    const auto t = script_->with([](FakeMediaScript& s) { return *s.session->timeline; });
    return *t.position + secs(clock_->now() - *t.updated_at);
  }

  std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
  std::shared_ptr<FakeMediaScript> script_ = std::make_shared<FakeMediaScript>();
  std::shared_ptr<FakeAudioEndpoint> audio_ = std::make_shared<FakeAudioEndpoint>();
  SharedMediaState state_ = make_shared_record<MediaState>();
  std::optional<MediaWorker> worker_;
  MediaWait last_wait_;
};

TEST_F(MediaWorkerTest, FirstPollWithAPlayingSessionReadsPropertiesAndCoverAtOnce) {
  play("Song", 12.0);
  set_level(0.3f);
  start();
  const MediaState m = poll_now();
  EXPECT_TRUE(m.has_session);
  EXPECT_TRUE(m.playing);
  EXPECT_EQ(m.title, "Song");
  EXPECT_EQ(m.artist, "Artist");
  EXPECT_EQ(m.album, "Album");
  EXPECT_EQ(m.generation, 1u);
  EXPECT_EQ(m.thumbnail_generation, 1u);
  ASSERT_TRUE(m.thumbnail);
  EXPECT_EQ(*m.thumbnail, (std::vector<uint8_t>{0xFF, 0xD8, 0xFF}));
  EXPECT_DOUBLE_EQ(m.position, 12.0);
  EXPECT_DOUBLE_EQ(m.duration, 200.0);
  EXPECT_FLOAT_EQ(m.level, 0.3f);
  EXPECT_EQ(m.updated_at, clock_->now());
  EXPECT_EQ(property_reads(), 1);
  EXPECT_EQ(cover_reads(), 1);
  EXPECT_EQ(last_wait_, MEDIA_WAIT_PLAYING);
}

TEST_F(MediaWorkerTest, NoSessionPublishesAnEmptySnapshotAndWaitsForThePlayersWithoutADeadline) {
  start();
  const MediaState m = turn();
  EXPECT_FALSE(m.has_session);
  EXPECT_TRUE(m.title.empty());
  EXPECT_EQ(m.generation, 0u);  // nothing visible changed from the initial record
  EXPECT_EQ(last_wait_, std::nullopt);
  // The meter does not listen without a playing session.
  EXPECT_FALSE(audio_->with([](FakeAudioEndpoint& a) { return a.meter_running; }));
  // Without a manager, or when the lookup fails, the next try comes after the idle period.
  script_->with([](FakeMediaScript& s) { s.lookup_error = MediaError::Failed; });
  turn();
  EXPECT_EQ(last_wait_, MEDIA_WAIT_IDLE);
}

TEST_F(MediaWorkerTest, AManagerIsRequestedOnEveryTurnUntilOneIsHadAndThenKept) {
  script_->with([](FakeMediaScript& s) { s.manager_available = false; });
  play("Song");
  start();
  EXPECT_FALSE(turn().has_session);
  worker_->request_manager_if_absent();
  EXPECT_FALSE(turn().has_session);
  EXPECT_EQ(script_->with([](FakeMediaScript& s) { return s.manager_requests; }), 2);

  script_->with([](FakeMediaScript& s) { s.manager_available = true; });
  worker_->request_manager_if_absent();
  EXPECT_TRUE(turn().has_session);
  worker_->request_manager_if_absent();
  EXPECT_TRUE(turn().has_session);
  EXPECT_EQ(script_->with([](FakeMediaScript& s) { return s.manager_requests; }), 3);
}

TEST_F(MediaWorkerTest, StartOfTrackIsHeldAtZeroUntilThePlayerIsHeardOrQuietHasLastedOneAndAHalfSeconds) {
  play("Song", 0.0);  // the report never changes; nothing audible
  start();
  // Polls 50 ms apart: quiet has lasted k * 50 ms at the k-th.
  for (int k = 0; k < 30; ++k) {
    const MediaState m = turn();
    EXPECT_TRUE(m.audio_stalled) << k;
    EXPECT_DOUBLE_EQ(m.position, 0.0) << k;
  }
  // 1.5 s of quiet: the clock runs regardless, from where the player's timeline says it is.
  const MediaState m = turn();
  EXPECT_FALSE(m.audio_stalled);
  EXPECT_NEAR(m.position, 1.5, 1e-9);
}

TEST_F(MediaWorkerTest, StartOfTrackHoldEndsAtTheFirstAudiblePoll) {
  play("Song", 0.0);
  start();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(turn().audio_stalled);
  set_level(0.01f);
  MediaState m = turn();
  EXPECT_FALSE(m.audio_stalled);
  m = turn();
  EXPECT_GT(media_position(m, clock_->now()), 0.0);
}

TEST_F(MediaWorkerTest, NoHoldWhileTheOutputIsMutedOrTurnedDown) {
  struct Case {
    const char* name;
    std::optional<bool> mute;
    std::optional<float> volume;
  };
  const Case cases[] = {
      {"muted", true, 0.5f},
      {"turned down", false, 0.009f},
      {"muted, volume unreadable", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock_ = std::make_shared<TestClock>();
    state_ = make_shared_record<MediaState>();
    audio_->with([&](FakeAudioEndpoint& a) {
      a.mute = c.mute;
      a.volume = c.volume;
      a.level = 0.0f;
    });
    play("Song", 0.0);
    start();
    MediaState m = turn();
    EXPECT_FALSE(m.audio_stalled);
    m = turn();
    EXPECT_FALSE(m.audio_stalled);
    EXPECT_GT(m.position, 0.0);
  }
}

TEST_F(MediaWorkerTest, AMissingOrFailingMeterNeverHoldsThePosition) {
  struct Case {
    const char* name;
    std::optional<platform::AudioError> open_error;
    std::optional<float> level;
    bool endpoint;
  };
  const Case cases[] = {
      {"meter cannot be opened", platform::AudioError::NoDevice, 0.0f, true},
      {"meter read fails", std::nullopt, std::nullopt, true},
      {"no output device at all", std::nullopt, 0.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock_ = std::make_shared<TestClock>();
    state_ = make_shared_record<MediaState>();
    audio_->with([&](FakeAudioEndpoint& a) {
      a.meter_open_error = c.open_error;
      a.level = c.level;
    });
    play("Song", 0.0);
    worker_.emplace(MediaWorkerDeps{clock_, platform::fake_media_manager(script_), c.endpoint ? audio_ : nullptr},
                    state_);
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(turn().audio_stalled);
    EXPECT_NEAR(turn().position, 30 * 0.05, 1e-9);
  }
}

TEST_F(MediaWorkerTest, ADropOutMidTrackStallsAfterThreeQuartersOfASecondAndTheFirstAudiblePollClearsIt) {
  play("Song", 30.0);
  set_level(0.2f);
  start();
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(turn().audio_stalled);

  set_level(0.0f);
  // Polls 50 ms apart: quiet has lasted k * 50 ms at the k-th.
  for (int k = 0; k < 15; ++k) EXPECT_FALSE(turn().audio_stalled) << k;
  MediaState m = turn();
  EXPECT_TRUE(m.audio_stalled);
  // While stalled the position does not advance, also not for readers extrapolating it.
  const double held = m.position;
  m = turn();
  EXPECT_TRUE(m.audio_stalled);
  EXPECT_DOUBLE_EQ(m.position, held);
  EXPECT_DOUBLE_EQ(media_position(m, clock_->now() + 1s), held);
  // A new timeline report still moves the estimate.
  report(60.0);
  m = turn();
  EXPECT_TRUE(m.audio_stalled);
  EXPECT_DOUBLE_EQ(m.position, 60.0);

  set_level(0.2f);
  m = turn();
  EXPECT_FALSE(m.audio_stalled);
  EXPECT_GT(media_position(m, clock_->now()), 60.0);
}

TEST_F(MediaWorkerTest, ASeekJumpsToTheNewPositionPlusTheTimeSinceTheReport) {
  play("Song", 10.0);
  set_level(0.2f);
  start();
  for (int i = 0; i < 4; ++i) turn();
  // The player seeked to 90 s a quarter second ago.
  script_->with([&](FakeMediaScript& s) { s.session->timeline = MediaTimeline{90.0, 200.0, clock_->now() - 250ms}; });
  const MediaState m = poll_now();
  EXPECT_NEAR(m.position, 90.25, 1e-9);
}

// After a drop-out of `stalled_polls` polls the estimate lags the player's timeline by that much time;
// the first audible poll corrects it softly, jumps, or leaves it.
TEST_F(MediaWorkerTest, SoftCorrectionShrinksMiddleDifferencesJumpsOverLargeOnesAndLeavesSmallOnes) {
  struct Case {
    int stalled_polls;  // 50 ms each
    double lag;
    double after_first, after_second;  // what is left of the lag
  };
  const Case cases[] = {
      {6, 0.30, 0.21, 0.147},  // shrinks by 30 % per poll
      {10, 0.50, 0.0, 0.0},    // replaced at once
      {1, 0.05, 0.05, 0.05},   // left alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lag);
    clock_ = std::make_shared<TestClock>();
    state_ = make_shared_record<MediaState>();
    play("Song", 30.0);
    set_level(0.2f);
    start();
    for (int i = 0; i < 4; ++i) turn();
    // Quiet until the stall begins, then `stalled_polls` stalled polls.
    set_level(0.0f);
    int stalled = 0;
    while (stalled < c.stalled_polls) {
      if (turn().audio_stalled) ++stalled;
    }
    set_level(0.2f);
    MediaState m = poll_now();
    EXPECT_NEAR(reported_now() - m.position, c.after_first, 1e-6);
    clock_->advance(*last_wait_);
    m = poll_now();
    EXPECT_NEAR(reported_now() - m.position, c.after_second, 1e-6);
  }
}

TEST_F(MediaWorkerTest, GenerationStaysForALevelChangeOrAPositionAdvancingAsPredicted) {
  play("Song", 30.0);
  set_level(0.2f);
  start();
  const uint64_t first = turn().generation;
  for (int i = 0; i < 40; ++i) {
    set_level(i % 2 == 0 ? 0.6f : 0.1f);
    EXPECT_EQ(turn().generation, first);
  }
  // Something visible: the album.
  script_->with([](FakeMediaScript& s) { s.session->album = "Other"; });
  clock_->advance(PROPERTY_REFRESH);
  EXPECT_EQ(turn().generation, first + 1);
}

TEST_F(MediaWorkerTest, PropertiesAreReadWhenDueAndOnEveryPollWhileTheTitleIsEmpty) {
  play("Song", 30.0);
  set_level(0.2f);
  start();
  turn();
  EXPECT_EQ(property_reads(), 1);
  // 0.75 s at 50 ms a poll: the 15th poll after the read is due.
  for (int i = 0; i < 14; ++i) turn();
  EXPECT_EQ(property_reads(), 1);
  turn();
  EXPECT_EQ(property_reads(), 2);

  script_->with([](FakeMediaScript& s) { s.session->title = ""; });
  clock_->advance(PROPERTY_REFRESH);
  turn();
  const int reads = property_reads();
  for (int i = 0; i < 5; ++i) turn();
  EXPECT_EQ(property_reads(), reads + 5);
}

TEST_F(MediaWorkerTest, AFailedPropertiesRequestKeepsTheTextsAndAFailedPropertyEmptiesOnlyItself) {
  play("Song", 30.0);
  start();
  turn();
  script_->with([](FakeMediaScript& s) { s.session->properties_error = MediaError::TimedOut; });
  clock_->advance(PROPERTY_REFRESH);
  MediaState m = turn();
  EXPECT_EQ(m.title, "Song");
  EXPECT_EQ(m.album, "Album");
  script_->with([](FakeMediaScript& s) {
    s.session->properties_error.reset();
    s.session->album.reset();
  });
  clock_->advance(PROPERTY_REFRESH);
  m = turn();
  EXPECT_EQ(m.title, "Song");
  EXPECT_EQ(m.album, "");
  EXPECT_EQ(m.thumbnail_generation, 1u);  // the same track: no new cover
}

TEST_F(MediaWorkerTest, NextReadsThePropertiesAtTheNextPollAndANewTitleBringsANewCover) {
  play("Song", 30.0);
  start();
  turn();
  script_->with([](FakeMediaScript& s) {
    s.on_command = [](FakeMediaScript& self, const std::string& command) {
      if (command == "Next") self.session->title = "Next song";
    };
  });
  worker_->execute(MediaCommand::Next);
  const MediaState m = turn();
  EXPECT_EQ(m.title, "Next song");
  EXPECT_EQ(m.thumbnail_generation, 2u);
  EXPECT_EQ(property_reads(), 2);
  EXPECT_EQ(cover_reads(), 2);
  EXPECT_EQ(script_->with([](FakeMediaScript& s) { return s.commands; }), std::vector<std::string>{"Next"});
}

TEST_F(MediaWorkerTest, PreviousOnTheSameTrackRereadsThePropertiesButNotTheCover) {
  play("Song", 30.0);
  start();
  turn();
  worker_->execute(MediaCommand::Previous);
  turn();
  EXPECT_EQ(property_reads(), 2);
  EXPECT_EQ(cover_reads(), 1);
  worker_->execute(MediaCommand::PlayPause);
  turn();
  EXPECT_EQ(property_reads(), 2);  // play/pause is no reason to read again
  EXPECT_EQ(script_->with([](FakeMediaScript& s) { return s.commands; }),
            (std::vector<std::string>{"Previous", "PlayPause"}));
}

TEST_F(MediaWorkerTest, CommandsWithoutAManagerOrASessionAreDroppedNotKept) {
  script_->with([](FakeMediaScript& s) { s.manager_available = false; });
  start();
  worker_->execute(MediaCommand::PlayPause);
  script_->with([](FakeMediaScript& s) { s.manager_available = true; });
  worker_->request_manager_if_absent();
  worker_->execute(MediaCommand::Next);  // a manager but no session
  play("Song");
  turn();
  turn();
  EXPECT_TRUE(script_->with([](FakeMediaScript& s) { return s.commands; }).empty());
}

TEST_F(MediaWorkerTest, LosingTheSessionKeepsTheCoverCountAndItsReturnReadsTheCoverAgain) {
  play("Song", 30.0);
  start();
  MediaState m = turn();
  ASSERT_EQ(m.thumbnail_generation, 1u);
  const uint64_t generation = m.generation;

  script_->with([](FakeMediaScript& s) { s.session.reset(); });
  m = turn();
  EXPECT_FALSE(m.has_session);
  EXPECT_TRUE(m.title.empty());
  EXPECT_FALSE(m.thumbnail);
  EXPECT_DOUBLE_EQ(m.position, 0.0);
  EXPECT_DOUBLE_EQ(m.duration, 0.0);
  EXPECT_EQ(m.thumbnail_generation, 1u);
  EXPECT_EQ(m.generation, generation + 1);
  EXPECT_EQ(turn().generation, generation + 1);  // unchanged while nothing is there

  play("Song", 31.0);
  m = turn();
  EXPECT_TRUE(m.has_session);
  EXPECT_EQ(m.thumbnail_generation, 2u);
  EXPECT_TRUE(m.thumbnail);
  EXPECT_EQ(cover_reads(), 2);
}

TEST_F(MediaWorkerTest, ACoverOfEightMebibytesIsKeptAndOneByteMoreIsNot) {
  struct Case {
    size_t size;
    bool kept;
  };
  for (const Case c : {Case{8'388'608, true}, Case{8'388'609, false}, Case{0, false}}) {
    SCOPED_TRACE(c.size);
    script_ = std::make_shared<FakeMediaScript>();
    state_ = make_shared_record<MediaState>();
    play("Song");
    script_->with([&](FakeMediaScript& s) { s.session->cover = std::vector<uint8_t>(c.size, 0x42); });
    start();
    const MediaState m = turn();
    EXPECT_EQ(m.thumbnail_generation, 1u);  // raised whether or not a cover came
    EXPECT_EQ(static_cast<bool>(m.thumbnail), c.kept);
    if (m.thumbnail) {
      EXPECT_EQ(m.thumbnail->size(), c.size);
    }
    EXPECT_EQ(script_->with([](FakeMediaScript& s) { return s.cover_limits; }), std::vector<size_t>{MAX_COVER_BYTES});
  }
}

TEST_F(MediaWorkerTest, WithoutDurationThePositionIsNeverClampedFromAbove) {
  play("Live", 500.0, 0.0);
  set_level(0.2f);
  start();
  MediaState m = turn();
  EXPECT_DOUBLE_EQ(m.duration, 0.0);
  EXPECT_DOUBLE_EQ(m.position, 500.0);
  m = turn();
  EXPECT_NEAR(m.position, 500.05, 1e-9);
  // With a duration the estimate stays within it.
  play("Short", 500.0, 120.0);
  m = turn();
  EXPECT_DOUBLE_EQ(m.position, 120.0);
}

TEST_F(MediaWorkerTest, AFailingTimelineLetsTheEstimateRunOnItsOwnClock) {
  play("Song", 30.0);
  set_level(0.2f);
  start();
  turn();
  script_->with([](FakeMediaScript& s) { s.session->timeline = std::unexpected(MediaError::Failed); });
  MediaState m = turn();
  EXPECT_NEAR(m.position, 30.05, 1e-9);
  EXPECT_DOUBLE_EQ(m.duration, 0.0);
  m = turn();
  EXPECT_NEAR(m.position, 30.10, 1e-9);
}

TEST_F(MediaWorkerTest, PausedPlayersWaitTheIdlePeriodAndTheMeterRestsWhileNothingPlays) {
  play("Song", 30.0, 200, PlaybackStatus::Paused);
  start();
  MediaState m = turn();
  EXPECT_FALSE(m.playing);
  EXPECT_EQ(last_wait_, MEDIA_WAIT_IDLE);
  EXPECT_FALSE(audio_->with([](FakeAudioEndpoint& a) { return a.meter_running; }));
  script_->with([](FakeMediaScript& s) { s.session->status = PlaybackStatus::Playing; });
  m = turn();
  EXPECT_TRUE(m.playing);
  EXPECT_TRUE(audio_->with([](FakeAudioEndpoint& a) { return a.meter_running; }));
  EXPECT_EQ(last_wait_, MEDIA_WAIT_PLAYING);
}

TEST_F(MediaWorkerTest, TheMeterIsOpenedAgainEveryFourSecondsAndAtTheNextPollAfterAFailedRead) {
  play("Song", 30.0);
  set_level(0.2f);
  start();
  auto opens = [&] { return audio_->with([](FakeAudioEndpoint& a) { return a.meter_opens; }); };
  EXPECT_EQ(opens(), 1);
  const Instant opened = clock_->now();
  while (clock_->now() - opened < METER_REOPEN) {
    turn();
    EXPECT_EQ(opens(), 1);
  }
  turn();
  EXPECT_EQ(opens(), 2);

  set_level(std::nullopt);  // a failed read drops the meter
  turn();
  EXPECT_EQ(opens(), 2);
  set_level(0.2f);
  const MediaState m = turn();
  EXPECT_EQ(opens(), 3);
  EXPECT_FLOAT_EQ(m.level, 0.2f);
}

// The loop around the steps, with a wait that moves the test clock instead of sleeping.
class MediaLoopTest : public MediaWorkerTest {};

TEST_F(MediaLoopTest, ACommandDuringTheWaitIsCarriedOutAndTheLoopEndsOnceTheSendersAreGone) {
  play("Song", 30.0);
  auto [sender, receiver] = unbounded_channel<MediaCommand>();
  std::optional<Sender<MediaCommand>> tx(std::move(sender));
  int waits = 0;
  std::vector<std::chrono::milliseconds> limits;
  CommandWait wait = [&](Receiver<MediaCommand>& rx, std::chrono::milliseconds limit) {
    limits.push_back(limit);
    ++waits;
    if (waits == 1) {
      clock_->advance(10ms);
      return std::expected<MediaCommand, RecvError>(MediaCommand::PlayPause);  // arrives during the wait
    }
    if (waits == 2) {
      // Two commands queue up while the worker is busy; the turn takes both first.
      (void)tx->send(MediaCommand::Next);
      (void)tx->send(MediaCommand::Previous);
      clock_->advance(limit);
      return std::expected<MediaCommand, RecvError>(std::unexpected(RecvError::Timeout));
    }
    tx.reset();
    return rx.try_recv();
  };
  run_media_worker(std::move(receiver), state_, MediaWorkerDeps{clock_, platform::fake_media_manager(script_), audio_},
                   wait);
  EXPECT_EQ(script_->with([](FakeMediaScript& s) { return s.commands; }),
            (std::vector<std::string>{"PlayPause", "Next", "Previous"}));
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(limits.front(), MEDIA_WAIT_PLAYING);
  EXPECT_TRUE(state_->read().has_session);
}

TEST(MediaWorkerThread, WithoutASessionItWaitsForThePlayersAndACommandOrAPlayerEndsTheWait) {
  auto script = std::make_shared<FakeMediaScript>();
  MediaHandles handles = start_media_worker({std::make_shared<SystemClock>(), platform::fake_media_manager(script), nullptr});
  auto waits = [&] { return script->with([](FakeMediaScript& s) { return s.wait_limits; }); };
  auto waiting = [&] { return script->with([](FakeMediaScript& s) { return s.waiting; }); };
  // No player: one lookup, then a wait with no deadline, and nothing more while nothing changes.
  ASSERT_TRUE(test::eventually(waiting));
  EXPECT_EQ(waits(), (std::vector<std::optional<std::chrono::milliseconds>>{std::nullopt}));
  const int lookups = script->with([](FakeMediaScript& s) { return s.lookups; });
  EXPECT_EQ(lookups, 1);

  // A command is served at once: the wait ends, the command finds no session and is dropped, and
  // the worker waits again.
  handles.commands->send(MediaCommand::PlayPause);
  ASSERT_TRUE(test::eventually([&] { return waits().size() == 2 && waiting(); }));
  EXPECT_EQ(script->with([](FakeMediaScript& s) { return s.lookups; }), lookups + 2);  // the command's, the poll's
  EXPECT_TRUE(script->with([](FakeMediaScript& s) { return s.commands; }).empty());

  // A player comes: the wait ends on it and the session is published.
  script->change_players([](FakeMediaScript& s) {
    FakeMediaSession session;
    session.title = "Song";
    s.session = session;
  });
  ASSERT_TRUE(test::eventually([&] { return handles.source->copy().title == "Song"; }));
  // With a session the worker polls on its own time again, no longer waiting for the players.
  EXPECT_EQ(waits().size(), 2u);
}

TEST(MediaWorkerThread, StartsNamedPublishesAndTakesCommands) {
  auto script = std::make_shared<FakeMediaScript>();
  script->with([](FakeMediaScript& s) {
    FakeMediaSession session;
    session.title = "Song";
    s.session = session;
  });
  auto name = std::make_shared<std::string>();
  auto manager = platform::fake_media_manager(script);
  MediaHandles handles =
      start_media_worker({std::make_shared<SystemClock>(),
                          [manager, name] {
                            *name = current_thread_name();  // the manager is asked for on the worker's own thread
                            return manager();
                          },
                          nullptr});
  ASSERT_TRUE(test::eventually([&] { return handles.source->copy().title == "Song"; }));
  EXPECT_EQ(*name, "quartzNook media");
  handles.commands->send(MediaCommand::Next);
  EXPECT_TRUE(
      test::eventually([&] { return script->with([](FakeMediaScript& s) { return s.commands.size(); }) == 1; }));
}

TEST(MediaWorkerThread, AWorkerThatCannotStartGivesTheAbsentSourceAndCommands) {
  const int code = test::without_new_threads([] {
    auto script = std::make_shared<FakeMediaScript>();
    MediaHandles handles =
        start_media_worker({std::make_shared<SystemClock>(), platform::fake_media_manager(script), nullptr});
    const bool absent = dynamic_cast<AbsentMedia*>(handles.source.get()) != nullptr &&
                        dynamic_cast<AbsentMedia*>(handles.commands.get()) != nullptr;
    return absent ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace qn::media
