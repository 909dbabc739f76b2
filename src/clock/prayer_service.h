#pragma once
// The real prayer service: the handle the overlay and the settings window each hold on their own
// worker thread "quartzNook prayer". Both call prayer_request far more often than a fetch is
// wanted (every tick, every frame of the prayer sub-page); it passes a request on only when it
// differs from the last one passed on, so the worker fetches once at start, once after each local
// date change and once after each change of the prayer settings.
#include <memory>
#include <optional>
#include <string>

#include "base/channel.h"
#include "base/shared.h"
#include "clock/prayer.h"
#include "clock/prayer_worker.h"

namespace qn::clock {

// The memo of the last request passed on. In automatic mode both keys are empty; in manual mode
// they are the trimmed texts in full Unicode lower case.
struct PrayerRequestKey {
  std::string city_key;
  std::string country_key;
  CalendarDate date;
  bool auto_location = false;
  uint32_t method = 0;
  bool operator==(const PrayerRequestKey&) const = default;
};

struct PrayerRequestMemo {
  std::optional<PrayerRequestKey> key;  // the last request passed on
  // The arguments of the last call as they came, untrimmed: the same call again, as every frame
  // makes it, is told from them without trimming or lower-casing the texts.
  std::optional<PrayerRequest> call;
};

// The fallback place of a request whose texts are blank (only automatic mode sends those).
inline constexpr std::string_view DEFAULT_PRAYER_CITY = "Jakarta";
inline constexpr std::string_view DEFAULT_PRAYER_COUNTRY = "Indonesia";

class WorkerPrayerService final : public PrayerService {
 public:
  // The service is the only sender: dropping it ends the worker once its current fetch is done.
  WorkerPrayerService(Sender<PrayerRequest> sender, std::shared_ptr<PublishedPrayer> published);

  void prayer_request(CalendarDate date, bool auto_location, std::string_view city, std::string_view country,
                      uint32_t method) override;
  PrayerState prayer_snapshot() const override;
  uint64_t generation() const override;

 private:
  Sender<PrayerRequest> sender_;
  std::shared_ptr<PublishedPrayer> published_;
  Shared<PrayerRequestMemo> memo_;
};

// A service with its own detached worker thread "quartzNook prayer". A thread that cannot be started
// gives AbsentPrayer (always Loading).
std::unique_ptr<PrayerService> start_prayer_service(PrayerWorkerSetup setup = default_prayer_worker_setup());

}  // namespace qn::clock
