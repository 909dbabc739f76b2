#include "clock/prayer_service.h"

#include "base/unicode.h"
#include "base/worker_thread.h"

namespace qn::clock {

WorkerPrayerService::WorkerPrayerService(Sender<PrayerRequest> sender, std::shared_ptr<PublishedPrayer> published)
    : sender_(std::move(sender)), published_(std::move(published)) {}

void WorkerPrayerService::prayer_request(CalendarDate date, bool auto_location, std::string_view city,
                                         std::string_view country, uint32_t method) {
  // What a call decides follows from its arguments and the memo, which only calls change: the
  // same call as the last one finds everything as that one left it.
  const bool same_call = memo_.read_with([&](const PrayerRequestMemo& m) {
    return m.call && m.call->date == date && m.call->auto_location == auto_location && m.call->method == method &&
           m.call->city == city && m.call->country == country;
  });
  if (same_call) return;
  memo_.write([&](PrayerRequestMemo& m) {
    m.call = PrayerRequest{std::string(city), std::string(country), date, auto_location, method};
  });

  const std::string_view trimmed_city = trim_white_space(city);
  const std::string_view trimmed_country = trim_white_space(country);
  PrayerRequestKey key{.date = date, .auto_location = auto_location, .method = method};
  if (!auto_location) {
    // A place being typed or cleared is no request: the last result stays.
    if (trimmed_city.empty() || trimmed_country.empty()) return;
    key.city_key = to_lower_full(trimmed_city);
    key.country_key = to_lower_full(trimmed_country);
  }
  const bool repeat = memo_.read_with([&](const PrayerRequestMemo& m) { return m.key && *m.key == key; });
  if (repeat) return;
  memo_.write([&](PrayerRequestMemo& m) { m.key = std::move(key); });

  // Loading from the moment a new request goes out; the counter moves only with the worker's publish.
  published_->state.replace(PrayerLoading{});

  PrayerRequest request{
      .city = std::string(trimmed_city.empty() ? DEFAULT_PRAYER_CITY : trimmed_city),
      .country = std::string(trimmed_country.empty() ? DEFAULT_PRAYER_COUNTRY : trimmed_country),
      .date = date,
      .auto_location = auto_location,
      .method = method,
  };
  // A worker that is gone loses the request quietly; the memo stays, so it is not sent again.
  (void)sender_.send(std::move(request));
}

PrayerState WorkerPrayerService::prayer_snapshot() const { return published_->state.read(); }

uint64_t WorkerPrayerService::generation() const { return published_->generation.load(); }

std::unique_ptr<PrayerService> start_prayer_service(PrayerWorkerSetup setup) {
  auto published = std::make_shared<PublishedPrayer>();
  auto [sender, receiver] = unbounded_channel<PrayerRequest>();
  auto started = spawn_channel_worker<PrayerRequest>(
      "quartzNook prayer", std::move(receiver),
      [published, setup = std::move(setup)](Receiver<PrayerRequest> requests) mutable {
        run_prayer_worker(std::move(requests), *published, std::move(setup));
      });
  if (!started) return std::make_unique<AbsentPrayer>();
  return std::make_unique<WorkerPrayerService>(std::move(sender), std::move(published));
}

}  // namespace qn::clock
