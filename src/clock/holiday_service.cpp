/*
 * Fetches public holidays by year on a worker thread and answers lookups from what has been
 * stored. request_holidays puts a year on the channel; run_holidays_worker takes it off, has the
 * HTTP answer read into a list and stores that in the shared map. Lookups read the map and give
 * nothing for a year not yet there. Service and worker share ownership of the published state, so
 * either may end first.
 */
#include "clock/holiday_service.h"

#include <fmt/format.h>

#include <exception>

#include "base/json/record.h"
#include "base/numeric.h"
#include "base/utf.h"
#include "base/worker_thread.h"

namespace qn::clock {
namespace {

// One element of the answer as read here; its other keys are skipped.
struct NagerHoliday {
  std::string date;
  std::string localName;
};

// Both keys are required: an element lacking one fails the whole answer, while an unreadable date
// costs only its own element.
constexpr auto json_record(json::Tag<NagerHoliday>) {
  using json::field, json::required;
  return json::record("NagerHoliday", field("date", &NagerHoliday::date, required),
                      field("localName", &NagerHoliday::localName, required));
}

// Month and day of "YYYY-MM-DD": the year part is not looked at, parts after the day are ignored.
std::optional<std::pair<uint16_t, uint16_t>> month_and_day(std::string_view date) {
  // For "2026-08-17" the first dash leaves "08-17" and the second splits it into 8 and 17. Fewer
  // than two dashes give nothing.
  const size_t first = date.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view rest = date.substr(first + 1);
  const size_t second = rest.find('-');
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view after = rest.substr(second + 1);
  const auto month = parse_unsigned_plus<uint16_t>(rest.substr(0, second));
  const auto day = parse_unsigned_plus<uint16_t>(after.substr(0, after.find('-')));
  if (!month || !day) return std::nullopt;
  // Only the number format was checked, not the calendar: "2026-13-40" yields 13 and 40.
  return std::pair{*month, *day};
}

}  // namespace

HolidayWorkerSetup default_holiday_worker_setup() { return {.holidays = app::service_root(app::Service::Holidays)}; }

std::optional<std::vector<Holiday>> read_holidays(std::string_view body) {
  if (!is_valid_utf8(body)) return std::nullopt;
  auto answer = json::read<std::vector<NagerHoliday>>(body);
  if (!answer) return std::nullopt;
  std::vector<Holiday> holidays;
  holidays.reserve(answer->size());
  for (NagerHoliday& h : *answer) {
    // Order is kept because next_holiday takes the first match it meets.
    if (auto date = month_and_day(h.date)) holidays.push_back({std::move(h.localName), date->first, date->second});
  }
  return holidays;
}

std::string holidays_url(std::string_view root, int32_t year) {
  return fmt::format("{}/api/v3/PublicHolidays/{}/ID", root, year);
}

std::optional<std::vector<Holiday>> fetch_holidays(http::HttpClient& client, std::string_view root, int32_t year) {
  auto response = client.send({.url = holidays_url(root, year)});
  // A transport failure and a status from 400 up end the same way, so the caller cannot tell them
  // apart.
  if (!response || (*response)->status() >= 400) return std::nullopt;
  // One byte past the limit tells a longer answer, which is refused whole rather than read from a cut.
  auto body = http::read_body(**response, HOLIDAYS_BODY_LIMIT);
  if (!body || body->over_limit) return std::nullopt;
  return read_holidays(body->bytes);
}

WorkerHolidayService::WorkerHolidayService(Sender<int32_t> requests, std::shared_ptr<PublishedHolidays> published,
                                           std::shared_ptr<const Clock> clock)
    : requests_(std::move(requests)), published_(std::move(published)), clock_(std::move(clock)) {}

void WorkerHolidayService::request_holidays(int32_t year) {
  // A stored year is final, even with an empty list, so it is not sent again.
  if (published_->state.read_with([&](const HolidayState& s) { return s.contains(year); })) return;
  const Instant now = clock_->now();
  {
    // Check and update happen under one lock, so two callers cannot both find the year due. The
    // lock is released before the send.
    std::lock_guard lock(pending_mutex_);
    if (auto it = pending_.find(year); it != pending_.end()) {
      // Whole seconds are compared: 299.9 s floors to 299 and is still held back, 300 s passes.
      const Instant sent = it->second;
      // A send time in the future of the monotonic clock is treated as recent, not as long ago.
      if (sent > now || std::chrono::floor<std::chrono::seconds>(now - sent) < HOLIDAY_RETRY_INTERVAL) return;
    }
    pending_[year] = now;
  }
  (void)requests_.send(int32_t{year});  // a worker that is gone: no holidays, quietly
}

std::optional<std::string> WorkerHolidayService::holiday_on(int32_t year, uint16_t month, uint16_t day) const {
  // The name is returned by value, so nothing refers into the map once the read is over. Of
  // several holidays on one day the first listed wins.
  return published_->state.read_with([&](const HolidayState& s) -> std::optional<std::string> {
    const auto it = s.find(year);
    if (it == s.end()) return std::nullopt;
    for (const Holiday& h : it->second) {
      if (h.month == month && h.day == day) return h.name;
    }
    return std::nullopt;
  });
}

std::optional<NextHoliday> WorkerHolidayService::next_holiday(int32_t year, uint16_t month, uint16_t day) const {
  return published_->state.read_with([&](const HolidayState& s) -> std::optional<NextHoliday> {
    const auto it = s.find(year);
    if (it == s.end()) return std::nullopt;
    for (const Holiday& h : it->second) {
      // Today counts as next. The first hit is returned without comparing the others, so the
      // answer is the nearest one only if the list runs by date. Past the year's last holiday the
      // result is empty; the following year is not looked at.
      if ((h.month == month && h.day >= day) || h.month > month) return NextHoliday{h.name, h.month, h.day};
    }
    return std::nullopt;
  });
}

uint64_t WorkerHolidayService::generation() const { return published_->generation.load(); }

void run_holidays_worker(Receiver<int32_t> requests, PublishedHolidays& published, HolidayWorkerSetup setup) {
  auto client = make_web_client(setup.make_client, setup.holidays);
  while (std::optional<int32_t> year = requests.recv()) {
    // Without a client the years are still taken off the channel and dropped, and the loop ends as
    // usual when the senders are gone.
    if (client == nullptr) continue;
    std::optional<std::vector<Holiday>> holidays;
    try {
      holidays = fetch_holidays(*client, setup.holidays.url, *year);
    } catch (const std::exception&) {
      // Stored nothing; the 300 s rule asks again.
    }
    if (!holidays) continue;
    published.state.write([&](HolidayState& s) { s[*year] = std::move(*holidays); });
    // Raised after the write, so a reader who sees the new number also finds the year in the map.
    published.generation.fetch_add(1);
  }
}

std::unique_ptr<HolidayService> start_holiday_service(std::shared_ptr<const Clock> clock, HolidayWorkerSetup setup) {
  auto published = std::make_shared<PublishedHolidays>();
  auto [sender, receiver] = unbounded_channel<int32_t>();
  // The worker's lambda holds its own shared_ptr, which keeps the state alive for the reference
  // run_holidays_worker gets. The only sender goes to the service, so destroying the service ends
  // the loop.
  auto started = spawn_channel_worker<int32_t>("quartzNook holidays", std::move(receiver),
                                               [published, setup = std::move(setup)](Receiver<int32_t> years) mutable {
                                                 run_holidays_worker(std::move(years), *published, std::move(setup));
                                               });
  if (!started) return std::make_unique<AbsentHolidays>();
  return std::make_unique<WorkerHolidayService>(std::move(sender), std::move(published), std::move(clock));
}

}  // namespace qn::clock
