#pragma once
// The features' services the overlay holds, as one record: each handle is never empty, so the tick
// and the pages call a feature without asking whether it runs. A feature is one member here and one
// line in the composition root's start.
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "assistant/assistant.h"
#include "base/clock.h"
#include "clock/holidays.h"
#include "clock/prayer.h"
#include "media/lyrics.h"
#include "media/media_state.h"
#include "media/media_worker.h"
#include "shelf/shelf.h"

namespace qn::app {
struct AppConfig;
}

namespace qn::notch {

// A service handle (a unique_ptr or a shared_ptr) that holds the feature's "nothing there" service
// from the start, and takes it back whenever an empty handle is put in: a start that gave nothing
// leaves the feature absent rather than missing.
template <class Handle, class Absent>
class ServiceSlot : public Handle {
 public:
  ServiceSlot() : Handle(absent()) {}

  template <class Other>
    requires std::is_assignable_v<Handle&, Other&&>
  ServiceSlot& operator=(Other&& other) {
    Handle::operator=(std::forward<Other>(other));
    if (!*this) Handle::operator=(absent());
    return *this;
  }

 private:
  static Handle absent() {
    if constexpr (std::is_same_v<Handle, std::shared_ptr<typename Handle::element_type>>) {
      return std::make_shared<Absent>();
    } else {
      return std::make_unique<Absent>();
    }
  }
};

struct OverlayServices {
  ServiceSlot<std::shared_ptr<media::MediaCommands>, media::AbsentMedia> media_commands;
  ServiceSlot<std::shared_ptr<media::MediaSource>, media::AbsentMedia> media;
  ServiceSlot<std::unique_ptr<media::LyricsService>, media::AbsentLyrics> lyrics;
  ServiceSlot<std::unique_ptr<media::SmartLyricsSync>, media::AbsentSmartLyrics> smart_sync;
  ServiceSlot<std::unique_ptr<clock::PrayerService>, clock::AbsentPrayer> prayer;
  ServiceSlot<std::unique_ptr<clock::HolidayService>, clock::AbsentHolidays> holidays;
  // A real shelf stops its receiver when dropped.
  ServiceSlot<std::unique_ptr<shelf::ShelfService>, shelf::AbsentShelf> shelf;
  ServiceSlot<std::unique_ptr<assistant::AssistantHandle>, assistant::AbsentAssistant> assistant;

  // Every feature absent: the record before the start, and again after the tear-down.
  static OverlayServices absent() { return {}; }

  // The media worker's two ends, kept only together: a worker without one of them is no session.
  void take_media(media::MediaHandles handles) {
    if (!handles.source || !handles.commands) return;
    media = std::move(handles.source);
    media_commands = std::move(handles.commands);
  }
};

// What every start is handed: the overlay's clock (the one its snapshots, lyric display and retries
// are judged on) and the configuration copy of the set-up.
struct ServiceContext {
  std::shared_ptr<const Clock> clock;
  const app::AppConfig& config;
};

// Starts the features' workers, in the workers' order, each into its member; a member it leaves (or
// sets empty) keeps its absent service.
using StartServices = std::function<void(OverlayServices&, const ServiceContext&)>;

}  // namespace qn::notch
