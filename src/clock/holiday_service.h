#pragma once
// The public holidays: the overlay's handle on what the worker thread "quartzNook holidays" has
// fetched, one calendar year at a time, from the public holidays service. Kept in memory until
// the process ends; nothing is written to disk. The overlay never waits: it sends a year and reads
// whatever has been published. A year is asked at most once per 300 s until a fetch succeeds, and
// never again afterwards; a failure is reported to nobody.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/shared.h"
#include "clock/holidays.h"
#include "clock/web.h"

namespace qn::clock {

struct Holiday {
  std::string name;    // the local (Indonesian) name
  uint16_t month = 0;  // as the service sent them; any value is kept
  uint16_t day = 0;
  bool operator==(const Holiday&) const = default;
};

// Each fetched year with its holidays in the service's order; a year is there only after a fetch
// succeeded (its list may be empty).
using HolidayState = std::map<int32_t, std::vector<Holiday>>;

// What the service shares with its worker: the worker inserts a finished year and then raises
// `generation` by one, after the lock is released.
struct PublishedHolidays {
  Shared<HolidayState> state;
  std::atomic<uint64_t> generation{0};
};

struct HolidayWorkerSetup {
  app::ServiceRoot holidays;  // Nager.Date
  ClientFactory make_client = curl_client_factory();
};

// The root from the service table (QUARTZNOOK_NAGER_URL) and libcurl.
HolidayWorkerSetup default_holiday_worker_setup();

// An answer longer than this is rejected whole.
inline constexpr size_t HOLIDAYS_BODY_LIMIT = 262'144;
// A year sent without an answer stored is sent again only after this.
inline constexpr std::chrono::seconds HOLIDAY_RETRY_INTERVAL{300};

// The holidays of an answer, in its order: an array of {"date": "2026-08-17", "localName": ...}
// (or ["2026-08-17", "..."]), with an element whose month or day cannot be read skipped. Nothing
// when anything else is wrong with it, or when it is not valid UTF-8.
std::optional<std::vector<Holiday>> read_holidays(std::string_view body);

// "/api/v3/PublicHolidays/{year}/ID" on the root.
std::string holidays_url(std::string_view root, int32_t year);

// GET, capped read and read_holidays; nothing on any failure.
std::optional<std::vector<Holiday>> fetch_holidays(http::HttpClient& client, std::string_view root, int32_t year);

class WorkerHolidayService final : public HolidayService {
 public:
  // `clock`: the monotonic time the 300 s rule is judged on.
  WorkerHolidayService(Sender<int32_t> requests, std::shared_ptr<PublishedHolidays> published,
                       std::shared_ptr<const Clock> clock);

  void request_holidays(int32_t year) override;
  std::optional<std::string> holiday_on(int32_t year, uint16_t month, uint16_t day) const override;
  std::optional<NextHoliday> next_holiday(int32_t year, uint16_t month, uint16_t day) const override;
  uint64_t generation() const override;

 private:
  Sender<int32_t> requests_;
  std::shared_ptr<PublishedHolidays> published_;
  std::shared_ptr<const Clock> clock_;
  // When each year was last sent. Only the overlay thread asks; the lock keeps the handle shareable.
  mutable std::mutex pending_mutex_;
  std::map<int32_t, Instant> pending_;
};

// The loop: fetches each year it is sent and stores what succeeded, until the last sender is gone.
void run_holidays_worker(Receiver<int32_t> requests, PublishedHolidays& published, HolidayWorkerSetup setup);

// A service with its own detached worker thread "quartzNook holidays". A thread that cannot be started
// gives AbsentHolidays (never a holiday).
std::unique_ptr<HolidayService> start_holiday_service(std::shared_ptr<const Clock> clock,
                                                      HolidayWorkerSetup setup = default_holiday_worker_setup());

}  // namespace qn::clock
