#pragma once
// A NotchState ready to paint: seeded from a configuration, with the real text engine (shared by
// the tests of one binary) and a canvas factory and presenter the test chooses.

#include <functional>
#include <memory>

#include "app/config.h"
#include "clock/clock_text.h"
#include "gfx/recording_canvas.h"
#include "notch/page.h"
#include "notch/state.h"
#include "notch/text.h"
#include "platform/fake/fake_clipboard.h"

namespace qn::notch::testing {

inline const TextContext& shared_text() {
  static const TextContext text = [] {
    auto t = create_text_context(true);
    return t ? std::move(*t) : TextContext{};
  }();
  return text;
}

// A day's schedule for Bandung: Subuh 04:35, Dzuhur 11:55, Ashar 15:14, Maghrib 17:58, Isya 19:09.
inline clock::PrayerReady bandung_schedule() {
  clock::PrayerReady r;
  r.city = "Bandung";
  r.country = "Indonesia";
  r.times = {clock::PrayerTime{"Subuh", 4, 35}, clock::PrayerTime{"Dzuhur", 11, 55}, clock::PrayerTime{"Ashar", 15, 14},
             clock::PrayerTime{"Maghrib", 17, 58}, clock::PrayerTime{"Isya", 19, 9}};
  r.date = {2026, 1, 5};
  r.method = 20;
  return r;
}

// A lyrics service that shows whatever row the test puts in `display`.
class ScriptedLyrics final : public media::LyricsService {
 public:
  std::optional<media::LyricDisplay> display;
  media::LyricsStatus request_lyrics(std::string_view, std::string_view, std::string_view, double) override {
    return media::LyricsIdle{};
  }
  uint64_t generation() const override { return 0; }
  std::optional<media::LyricDisplay> current_lyric_display(const media::SmartLyricsSync&, float, const media::MediaState&) override {
    return display;
  }
};

// A shelf that shows the snapshot the test sets and records what the page asked of it.
class ShownShelf final : public shelf::ShelfService {
 public:
  shelf::ShelfSnapshot snapshot;
  int snapshots = 0;
  std::vector<std::string> calls;  // "announce", "clear_prompt", "send fp", "clear", "remove id"
  shelf::ShelfSnapshot shelf_snapshot() override {
    ++snapshots;
    return snapshot;
  }
  uint64_t version() const override { return snapshot.version; }
  void shelf_apply_settings(const app::AppConfig&) override {}
  bool enabled() const override { return snapshot.enabled; }
  std::optional<shelf::ShelfNotice> shelf_take_notice() override { return std::nullopt; }
  void shelf_stage_files(std::span<const std::filesystem::path>) override {}
  void shelf_announce_now() override { calls.push_back("announce"); }
  void shelf_clear_prompt() override { calls.push_back("clear_prompt"); }
  void shelf_send_to_device(std::string_view key) override { calls.push_back("send " + std::string(key)); }
  void shelf_clear() override { calls.push_back("clear"); }
  void shelf_remove_item(std::string_view key) override { calls.push_back("remove " + std::string(key)); }
};

// What a page's press is handed besides the point: a configuration, and a volume and a clipboard
// that go nowhere.
struct PressKit {
  app::AppConfig config;
  media::AbsentVolume volume;
  platform::FakeClipboard clipboard;
  PagePress at(gfx::Point point, Instant now = {}) { return {point, now, config, volume, clipboard}; }
};

// A page whose painter is the test's function.
class LambdaPage final : public Page {
 public:
  using Paint = std::function<gfx::Status(const NotchState&, gfx::Canvas&, const PageArgs&, float dx, float alpha)>;
  explicit LambdaPage(Paint paint) : paint_(std::move(paint)) {}
  gfx::Status paint(const NotchState& s, TextContext&, gfx::Canvas& c, const PageArgs& args, float dx,
                    float alpha) override {
    return paint_(s, c, args, dx, alpha);
  }

 private:
  Paint paint_;
};

struct PaintFixture {
  app::AppConfig config;
  NotchState state;
  clock::LocalDateTime now{2026, 1, 5, 1, 9, 41};
  app::PowerReading power;
  media::MediaState media;
  std::shared_ptr<gfx::RecordingPresenter> presenter = std::make_shared<gfx::RecordingPresenter>();

  explicit PaintFixture(std::shared_ptr<gfx::CanvasFactory> factory) { reset(std::move(factory)); }

  void reset(std::shared_ptr<gfx::CanvasFactory> factory) {
    state = NotchState{};
    seed_notch_state(state, config, Instant{}, 0.5f, false, platform::ScreenRect{0, 0, 1920, 1080});
    state.text = shared_text();
    state.text.formats.clear();
    state.surface.factory = std::move(factory);
    state.surface.presenter = presenter;
  }
};

}  // namespace qn::notch::testing
