#pragma once
// The overlay's handles on the services of the other subsystems: the media snapshot and its
// commands, lyrics, the smart-lyrics estimator, the shelf, the assistant, prayer times and public
// holidays. The overlay sees each only through the interface here, with the operations it calls.
//
// Every interface has an "absent" implementation that stands for a service that is not there:
// no session, no lines, no notice, no schedule, no holidays. The overlay runs with the absent ones
// until a subsystem's own worker is started in the set-up, so nothing here changes shape when it
// arrives.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/clock.h"

namespace qn::app {
struct AppConfig;
}

namespace qn::notch {

struct NotchState;

// ---------------------------------------------------------------------------------------------
// Media session

// The media worker's published snapshot; the tick copies it whole once per tick.
struct MediaState {
  std::string title, artist, album;
  Instant updated_at{};  // when the snapshot was taken
  double position = 0;   // seconds
  double duration = 0;   // seconds, 0 when the session gives none
  // Encoded cover bytes; shared, never copied.
  std::shared_ptr<const std::vector<uint8_t>> thumbnail;
  uint64_t thumbnail_generation = 0;  // raised with each new cover
  uint64_t generation = 0;            // raised when something visible changed
  float level = 0;                    // output peak meter, drives the audio bars
  bool has_session = false;
  bool playing = false;
  bool audio_stalled = false;
};

// The default output device's master volume: level 0..1 and mute.
struct MasterVolume {
  float level = 0.5f;
  bool muted = false;
  bool operator==(const MasterVolume&) const = default;
};

class VolumeEndpoint {
 public:
  virtual ~VolumeEndpoint() = default;
  // Never fails: (0.5, not muted) when the device cannot be reached.
  virtual MasterVolume read_master_volume() = 0;
};

enum class MediaCommand : uint8_t { PlayPause = 0, Next = 1, Previous = 2 };

class MediaSource {
 public:
  virtual ~MediaSource() = default;
  // A copy taken under the snapshot's read lock.
  virtual MediaState copy() const = 0;
};

class MediaCommands {
 public:
  virtual ~MediaCommands() = default;
  // A failed send (the worker is gone) is ignored.
  virtual void send(MediaCommand command) = 0;
};

// ---------------------------------------------------------------------------------------------
// Lyrics

struct LyricLine {
  std::optional<double> time;  // seconds from the track start; present exactly for synced lyrics
  std::string text;
};

struct LyricsResult {
  std::vector<LyricLine> lines;
  bool synced = false;
  bool needs_check = false;  // the found recording may differ from the playing one
};

struct LyricsIdle {};
struct LyricsPending {};
struct LyricsFound {
  LyricsResult result;
};
struct LyricsNotFound {};
using LyricsStatus = std::variant<LyricsIdle, LyricsPending, LyricsFound, LyricsNotFound>;

// The row being sung: at most a few words, the one being sung and how far into it.
struct LyricDisplay {
  std::vector<std::string> words;
  size_t word_index = 0;
  float word_progress = 0;
};

class SmartLyricsSync;

class LyricsService {
 public:
  virtual ~LyricsService() = default;
  // Idle for a blank title; on a cache miss inserts Pending and sends one request.
  virtual LyricsStatus request_lyrics(std::string_view title, std::string_view artist, std::string_view album,
                                      double duration) = 0;
  // Raised by the worker after each stored result; folded into the frame key.
  virtual uint64_t generation() const = 0;
  // The row to show now for the media copy, with the configured offset and the smart-lyrics
  // correction; none unless the copy has a session and a title whose lines were found.
  virtual std::optional<LyricDisplay> current_lyric_display(const SmartLyricsSync& smart, float offset_secs,
                                                            const MediaState& media) = 0;
  // The current row's words joined by single spaces; none when there is no line. By default the
  // words of current_lyric_display.
  virtual std::optional<std::string> current_lyric_text(const SmartLyricsSync& smart, float offset_secs,
                                                        const MediaState& media);
};

class SmartLyricsSync {
 public:
  virtual ~SmartLyricsSync() = default;
  // Once per tick. key: lower-cased title, "|", lower-cased artist (empty without a session);
  // lines: the synced lines, none when not found or not synced.
  virtual void update_smart_lyrics(std::string_view key, bool playing, double position,
                                   std::optional<std::span<const LyricLine>> lines, bool needs_check) = 0;
  // Seconds added to the lyric clock.
  virtual double offset_secs() const = 0;
};

// ---------------------------------------------------------------------------------------------
// LAN file shelf

struct ShelfSettings {
  std::string alias;
  std::filesystem::path receive_dir;
  uint32_t max_mb = 0;
  uint16_t port = 0;
  bool enabled = false;
};

struct ShelfReceivedNotice {
  std::string sender, label;
  uint64_t bytes = 0;
};
struct ShelfRejectedNotice {
  std::string text;  // not shown by the popup
  uint32_t max_mb = 0;
};
struct ShelfSentNotice {
  std::string target;
  uint64_t count = 0;
};
struct ShelfErrorNotice {
  std::string msg;
};
using ShelfNotice = std::variant<ShelfReceivedNotice, ShelfRejectedNotice, ShelfSentNotice, ShelfErrorNotice>;

// What the tick needs of the shelf's copy for painting; the shelf page reads more of it.
struct ShelfSnapshot {
  uint64_t version = 0;
};

class ShelfService {
 public:
  // An implementation sets its stop flag first when it is destroyed, ending the receiver threads.
  virtual ~ShelfService() = default;
  virtual ShelfSnapshot shelf_snapshot() = 0;
  // Rewrites the shared shelf settings from the configuration when one of them differs.
  virtual void shelf_apply_settings(const app::AppConfig& config) = 0;
  virtual bool enabled() const = 0;
  // The pending notice, leaving none.
  virtual std::optional<ShelfNotice> shelf_take_notice() = 0;
  virtual void shelf_stage_files(std::span<const std::filesystem::path> paths) = 0;
  virtual void shelf_announce_now() = 0;
  virtual void shelf_clear_prompt() = 0;
  virtual void shelf_send_to_device(std::string_view device_key) = 0;
  virtual void shelf_clear() = 0;
  virtual void shelf_remove_item(std::string_view item_key) = 0;
};

// "{} B", "{:.0} KB", "{:.1} MB", "{:.1} GB" by binary units.
std::string format_size(uint64_t bytes);

// ---------------------------------------------------------------------------------------------
// Assistant

enum class AssistantMood : uint8_t { Calm = 0, Alert = 1, Waiting = 2 };

struct AssistantView {
  std::string question, answer, title, note;
  std::optional<Instant> answered_at;
  uint64_t generation = 0;
  bool busy = false;
  bool has_capture = false;
  bool used_external_data = false;
  AssistantMood mood = AssistantMood::Calm;
};

class AssistantHandle {
 public:
  virtual ~AssistantHandle() = default;
  virtual AssistantView chat_snapshot() const = 0;
  virtual void chat_set_ready() = 0;
  virtual void chat_capture_screen() = 0;
  // Submits chat_input: a translation in translate mode, an instant math answer, else a question.
  virtual void chat_quick_action(NotchState& state, const app::AppConfig& config) = 0;
  virtual void chat_new_session() = 0;
};

// ---------------------------------------------------------------------------------------------
// Prayer times

struct CalendarDate {
  int32_t year = 1970;
  uint16_t month = 1;
  uint16_t day = 1;
  bool operator==(const CalendarDate&) const = default;
};

struct PrayerTime {
  const char* name = "";  // "Subuh", "Dzuhur", "Ashar", "Maghrib" or "Isya"
  uint16_t hour = 0;
  uint16_t minute = 0;
};

struct PrayerLoading {};
struct PrayerReady {
  std::string city, country;
  std::array<PrayerTime, 5> times;
  CalendarDate date;
  uint32_t method = 0;
};
struct PrayerError {
  std::string message;
};
using PrayerState = std::variant<PrayerLoading, PrayerReady, PrayerError>;

class PrayerService {
 public:
  virtual ~PrayerService() = default;
  // Passes a request on only when it differs from the last one passed on.
  virtual void prayer_request(CalendarDate date, bool auto_location, std::string_view city,
                              std::string_view country, uint32_t method) = 0;
  virtual PrayerState prayer_snapshot() const = 0;
  virtual uint64_t generation() const = 0;
};

// ---------------------------------------------------------------------------------------------
// Public holidays

struct NextHoliday {
  std::string name;
  uint16_t month = 0;
  uint16_t day = 0;
};

class HolidayService {
 public:
  virtual ~HolidayService() = default;
  virtual void request_holidays(int32_t year) = 0;
  virtual std::optional<std::string> holiday_on(int32_t year, uint16_t month, uint16_t day) const = 0;
  virtual std::optional<NextHoliday> next_holiday(int32_t year, uint16_t month, uint16_t day) const = 0;
  virtual uint64_t generation() const = 0;
};

// ---------------------------------------------------------------------------------------------
// The absent services.

class AbsentMedia final : public MediaSource, public MediaCommands {
 public:
  MediaState copy() const override { return {}; }
  void send(MediaCommand) override {}
};

// No output device to read: the level a device that cannot be opened reads as.
class AbsentVolume final : public VolumeEndpoint {
 public:
  MasterVolume read_master_volume() override { return {}; }
};

class AbsentLyrics final : public LyricsService {
 public:
  LyricsStatus request_lyrics(std::string_view title, std::string_view, std::string_view, double) override;
  uint64_t generation() const override { return 0; }
  std::optional<LyricDisplay> current_lyric_display(const SmartLyricsSync&, float, const MediaState&) override {
    return std::nullopt;
  }
};

class AbsentSmartLyrics final : public SmartLyricsSync {
 public:
  void update_smart_lyrics(std::string_view, bool, double, std::optional<std::span<const LyricLine>>,
                           bool) override {}
  double offset_secs() const override { return 0; }
};

class AbsentShelf final : public ShelfService {
 public:
  ShelfSnapshot shelf_snapshot() override { return {}; }
  void shelf_apply_settings(const app::AppConfig&) override {}
  bool enabled() const override { return false; }
  std::optional<ShelfNotice> shelf_take_notice() override { return std::nullopt; }
  void shelf_stage_files(std::span<const std::filesystem::path>) override {}
  void shelf_announce_now() override {}
  void shelf_clear_prompt() override {}
  void shelf_send_to_device(std::string_view) override {}
  void shelf_clear() override {}
  void shelf_remove_item(std::string_view) override {}
};

class AbsentAssistant final : public AssistantHandle {
 public:
  AssistantView chat_snapshot() const override;
  void chat_set_ready() override {}
  void chat_capture_screen() override {}
  void chat_quick_action(NotchState&, const app::AppConfig&) override {}
  void chat_new_session() override {}
};

// A prayer service whose worker never answers: the state stays Loading.
class AbsentPrayer final : public PrayerService {
 public:
  void prayer_request(CalendarDate, bool, std::string_view, std::string_view, uint32_t) override {}
  PrayerState prayer_snapshot() const override { return PrayerLoading{}; }
  uint64_t generation() const override { return 0; }
};

class AbsentHolidays final : public HolidayService {
 public:
  void request_holidays(int32_t) override {}
  std::optional<std::string> holiday_on(int32_t, uint16_t, uint16_t) const override { return std::nullopt; }
  std::optional<NextHoliday> next_holiday(int32_t, uint16_t, uint16_t) const override { return std::nullopt; }
  uint64_t generation() const override { return 0; }
};

}  // namespace qn::notch
