#pragma once
// The overlay with every subsystem live, in memory, as a running program holds them after a while:
// a playing track with a cover, its synced lyrics cached, the day's prayer times and the year's
// holidays published, a shelf of twelve items with a dozen devices, the assistant holding a long
// answer, both batteries, every page enabled. The frame and tick benchmarks paint and tick it.
#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/power.h"
#include "assistant/chat.h"
#include "base/channel.h"
#include "base/clock.h"
#include "clock/clock_text.h"
#include "clock/holiday_service.h"
#include "clock/prayer_service.h"
#include "gfx/canvas.h"
#include "gfx/picture.h"
#include "media/lrc_parse.h"
#include "media/lyrics_cache.h"
#include "media/lyrics_worker.h"
#include "notch/frame.h"
#include "notch/state.h"
#include "notch/text.h"
#include "shelf/lan_shelf.h"

namespace qn::bench {

// Counts the frames; with `png` set, the first one it is handed also goes there (for a look at
// what a benchmark paints).
class NullPresenter final : public gfx::Presenter {
 public:
  void present(const gfx::FrameView& frame, int, int) override {
    if (!png.empty() && frames == 0) (void)gfx::write_png(frame, png);
    ++frames;
  }
  int64_t frames = 0;
  std::string png;
};

// The published media snapshot, as the worker leaves it for the tick to copy.
class FixedMedia final : public media::MediaSource {
 public:
  media::MediaState state;
  media::MediaState copy() const override { return state; }
};

// `lines` synced lines, one every `step` seconds from 1 s on; each of two to six words.
inline std::string synced_lrc(int lines, double step = 3.0) {
  static const char* const words[] = {"angin", "malam", "membawa", "cerita",   "tentang", "kita",
                                      "yang",  "dulu",  "pernah",  "bermimpi", "di",      "langit"};
  std::string lrc;
  for (int i = 0; i < lines; ++i) {
    const double at = 1.0 + i * step;
    char stamp[24];
    std::snprintf(stamp, sizeof stamp, "[%02d:%05.2f]", static_cast<int>(at) / 60,
                  at - 60 * (static_cast<int>(at) / 60));
    lrc += stamp;
    for (int w = 0; w < 2 + i % 5; ++w) lrc += std::string(w ? " " : "") + words[(i * 7 + w * 3) % 12];
    lrc += "\n";
  }
  return lrc;
}

// An encoded cover of `side` pixels: a gradient, as a JPEG the way players hand them over.
inline std::shared_ptr<const std::vector<uint8_t>> cover_jpeg(int side) {
  std::vector<uint32_t> px(static_cast<size_t>(side) * static_cast<size_t>(side));
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      px[static_cast<size_t>(y * side + x)] = 0xFF000000u | static_cast<uint32_t>(x * 255 / side) << 16 |
                                              static_cast<uint32_t>(y * 255 / side) << 8 | 0x60u;
  auto bytes = gfx::encode_jpeg(gfx::FrameView{px.data(), side, side, side});
  return std::make_shared<const std::vector<uint8_t>>(bytes ? std::move(*bytes) : std::vector<uint8_t>{});
}

// A day of prayer times, as the prayer worker publishes it.
inline std::shared_ptr<clock::PublishedPrayer> bandung_prayer_day() {
  auto published = std::make_shared<clock::PublishedPrayer>();
  clock::PrayerReady ready;
  ready.city = "Bandung";
  ready.times = {clock::PrayerTime{"Subuh", 4, 35}, clock::PrayerTime{"Dzuhur", 11, 55},
                 clock::PrayerTime{"Ashar", 15, 14}, clock::PrayerTime{"Maghrib", 17, 58},
                 clock::PrayerTime{"Isya", 19, 9}};
  published->state.replace(ready);
  return published;
}

// The year's holidays, as the holidays worker publishes them.
inline std::shared_ptr<clock::PublishedHolidays> holidays_2026() {
  auto published = std::make_shared<clock::PublishedHolidays>();
  published->state.write([](clock::HolidayState& s) {
    s[2026] = {{"Tahun Baru", 1, 1}, {"Hari Kemerdekaan", 8, 17}, {"Maulid Nabi", 8, 25}, {"Natal", 12, 25}};
  });
  return published;
}

// Twelve items (texts and media, as a phone sends them) and a dozen devices that never expire.
inline void fill_shelf(shelf::LanShelf& s) {
  s.state()->write([](shelf::ShelfState& st) {
    for (int i = 0; i < 12; ++i) {
      shelf::ShelfItem item;
      item.id = std::to_string(i);
      item.name = "IMG_" + std::to_string(2040 + i) + ".jpeg";
      item.path = "/home/u/Documents/Cubby/" + item.name;
      item.kind = i % 3 == 0 ? shelf::ShelfItemKind::Text : shelf::ShelfItemKind::Media;
      if (item.kind == shelf::ShelfItemKind::Text) item.text = "Catatan rapat nomor " + std::to_string(i);
      item.bytes = 2'000'000 + i;
      st.items.push_back(item);
      shelf::LanPeer peer;
      peer.fingerprint = "fp" + std::to_string(i);
      peer.alias = "Device " + std::to_string(i);
      peer.last_seen = Instant::max();  // never expires
      st.peers[peer.fingerprint] = peer;
    }
  });
}

// A shelf without sockets (no network is handed in), filled.
inline std::unique_ptr<shelf::LanShelf> full_shelf() {
  app::AppConfig config;
  config.localsend_enabled = true;
  shelf::ShelfDeps deps;
  deps.clock = std::make_shared<SystemClock>();
  auto s = shelf::start_shelf(config, std::move(deps));
  fill_shelf(*s);
  return s;
}

// An answer of `words` words in sentences and paragraphs, as the chat service writes them.
inline std::string long_answer(size_t words) {
  static const char* const vocabulary[] = {"mesin",  "diesel",   "menyalakan",  "bahan", "bakar",
                                           "dengan", "panas",    "kompresi",    "tanpa", "busi",
                                           "udara",  "silinder", "dimampatkan", "lalu"};
  std::string text;
  for (size_t w = 0; w < words; ++w) {
    text += vocabulary[(w * 5 + w / 7) % 14];
    text += w % 19 == 18 ? ".\n" : w % 9 == 8 ? ", " : " ";
  }
  return text;
}

struct LiveScene {
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  app::AppConfig config;
  notch::NotchState state;
  std::shared_ptr<NullPresenter> presenter = std::make_shared<NullPresenter>();
  std::shared_ptr<FixedMedia> media = std::make_shared<FixedMedia>();
  app::PowerReading power{true, 72, 0, 64};
  clock::LocalDateTime now{2026, 8, 17, 1, 21, 41};
  std::vector<app::PageKind> pages;
  shelf::LanShelf* shelf = nullptr;
  assistant::AssistantCore assistant;
  std::shared_ptr<media::LyricsState> lyrics_cache = std::make_shared<media::LyricsState>();
  std::shared_ptr<media::LyricsGeneration> lyrics_generation = std::make_shared<media::LyricsGeneration>(0);
  // The workers' ends of the channels, held so that the overlay's sends find them.
  Receiver<media::LyricsRequest> lyrics_inbox;
  Receiver<clock::PrayerRequest> prayer_inbox;
  Receiver<int32_t> holiday_inbox;
  Receiver<assistant::AssistantRequest> assistant_inbox;

  LiveScene()
      : LiveScene(unbounded_channel<media::LyricsRequest>(), unbounded_channel<clock::PrayerRequest>(),
                  unbounded_channel<int32_t>(), unbounded_channel<assistant::AssistantRequest>()) {}

  // Lines of the playing track's lyrics.
  void set_lyrics(int lines) {
    media::store_lyrics(*lyrics_cache, *lyrics_generation,
                        media::lyrics_cache_key(media->state.title, media->state.artist),
                        media::LyricsFound{*media::parse_lrc(synced_lrc(lines, media->state.duration / lines))});
  }
  void set_answer(std::string answer) {
    assistant.state->publish([&](assistant::AssistantState& s) {
      s.question = "jelaskan cara kerja mesin diesel dengan lengkap";
      s.answer = std::move(answer);
      s.answered_at = clock->now();
      s.busy = false;
    });
  }
  // The panel open and at rest on `page`.
  void rest_on(app::PageKind kind) {
    for (size_t i = 0; i < pages.size(); ++i) {
      if (pages[i] != kind) continue;
      state.page = i;
      state.page_spring.value = state.page_spring.target = static_cast<float>(i);
    }
    state.expanded = true;
    state.expand_spring.value = state.expand_spring.target = 1;
  }
  [[nodiscard]] gfx::Status paint() {
    const notch::FrameInputs in{
        config,       now,   power,       media->state, media::media_position(media->state, clock->now()),
        std::nullopt, pages, clock->now()};
    return notch::paint_frame(state, in);
  }

 private:
  LiveScene(std::pair<Sender<media::LyricsRequest>, Receiver<media::LyricsRequest>> lyrics,
            std::pair<Sender<clock::PrayerRequest>, Receiver<clock::PrayerRequest>> prayer,
            std::pair<Sender<int32_t>, Receiver<int32_t>> holidays,
            std::pair<Sender<assistant::AssistantRequest>, Receiver<assistant::AssistantRequest>> chat)
      : lyrics_inbox(std::move(lyrics.second)),
        prayer_inbox(std::move(prayer.second)),
        holiday_inbox(std::move(holidays.second)),
        assistant_inbox(std::move(chat.second)) {
    clock->set_local_time(2026, 8, 17, 21, 41, 0);
    config.show_date = true;
    config.show_laptop_battery = true;
    config.show_bluetooth_battery = true;
    config.localsend_enabled = true;
    pages = app::enabled_page_ids(config.pages);
    notch::seed_notch_state(state, config, clock->now(), 0.62f, false, platform::ScreenRect{0, 0, 1920, 1080});
    state.text = *notch::create_text_context(true);
    state.surface.factory = gfx::cairo_canvas_factory();
    state.surface.presenter = presenter;
    state.wic = notch::CoverDecoder{};  // as the overlay's set-up makes it

    media->state.title = "Lagu Yang Cukup Panjang (Official Video)";
    media->state.artist = "Band Dan Tamu";
    media->state.album = "Album Ketahanan";
    media->state.duration = 245;
    media->state.position = 95;
    media->state.updated_at = clock->now();
    media->state.has_session = media->state.playing = true;
    media->state.level = 0.5f;
    media->state.generation = 7;
    media->state.thumbnail = cover_jpeg(512);
    media->state.thumbnail_generation = 1;
    state.media = media;
    state.lyrics =
        std::make_unique<media::CachedLyrics>(std::move(lyrics.first), lyrics_cache, lyrics_generation, clock);
    set_lyrics(80);

    state.prayer = std::make_unique<clock::WorkerPrayerService>(std::move(prayer.first), bandung_prayer_day());
    state.holidays = std::make_unique<clock::WorkerHolidayService>(std::move(holidays.first), holidays_2026(), clock);

    auto s = full_shelf();
    shelf = s.get();
    state.shelf = std::move(s);

    assistant = assistant::AssistantCore{
        std::move(chat.first), std::make_shared<assistant::SharedAssistant>(assistant::initial_assistant_state({})),
        std::make_shared<assistant::RequestCounter>(1)};
    state.assistant = std::make_unique<assistant::ChatAssistant>(assistant);
    set_answer(long_answer(120));
  }
};

}  // namespace qn::bench
