#pragma once
// The prayer-times worker, the body of the thread "quartzNook prayer": one request after the
// other, in arrival order. In automatic mode it first finds the place from the IP address (two
// geolocation services in turn; the place found is kept for the thread's life), then asks the
// prayer-times service for the day's schedule and publishes Ready, or Error with the text the
// user is shown. It has no timer and never retries: a new fetch comes only with a new request.
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/services.h"
#include "base/channel.h"
#include "base/http.h"
#include "base/shared.h"
#include "clock/prayer.h"
#include "clock/web.h"

namespace qn::clock {

// What the service passes on: the place with its letter case kept (the fallback in automatic
// mode), the day, the mode and the calculation method.
struct PrayerRequest {
  std::string city;
  std::string country;
  CalendarDate date;
  bool auto_location = false;
  uint32_t method = 0;
  bool operator==(const PrayerRequest&) const = default;
};

// The state a service shares with its worker: the worker replaces `state` and then raises
// `generation` by one, after the lock is released, so a reader that sees the new count reads the
// new state.
struct PublishedPrayer {
  Shared<PrayerState> state;  // starts Loading
  std::atomic<uint64_t> generation{0};
};

// Where the worker asks, and how it makes its clients (libcurl; tests may give their own).
struct PrayerWorkerSetup {
  app::ServiceRoot prayer_times;   // Aladhan
  app::ServiceRoot geo_primary;    // "/" with "success": true, "city" and "country"
  app::ServiceRoot geo_secondary;  // "/json/" with "city" and "country_name"
  ClientFactory make_client = curl_client_factory();
  // Called on the worker thread after each publication, so a reader that sleeps until woken (the
  // settings window) can look again. Must not block. Empty: nobody is told.
  std::function<void()> on_publish;
};

// The roots from the service table (QUARTZNOOK_ALADHAN_URL, _IPGEO1_URL, _IPGEO2_URL) and libcurl.
PrayerWorkerSetup default_prayer_worker_setup();

// Bodies longer than these are failures, never read from a cut.
inline constexpr size_t ALADHAN_BODY_LIMIT = 256 * 1024;
inline constexpr size_t GEO_BODY_LIMIT = 64 * 1024;

// The texts an Error holds.
inline constexpr std::string_view PRAYER_CONNECT_FAILED = "Gagal menghubungi Aladhan API";
inline constexpr std::string_view PRAYER_READ_FAILED = "Gagal membaca respons jadwal shalat";
inline constexpr std::string_view PRAYER_FORMAT_INVALID = "Format jadwal shalat tidak valid";
// The five names, in schedule order, and the text when that prayer's time cannot be read.
inline constexpr std::array<const char*, 5> PRAYER_NAMES = {"Subuh", "Dzuhur", "Ashar", "Maghrib", "Isya"};
inline constexpr std::array<std::string_view, 5> PRAYER_TIME_FAILED = {
    "Gagal membaca waktu Subuh", "Gagal membaca waktu Dzuhur", "Gagal membaca waktu Ashar",
    "Gagal membaca waktu Maghrib", "Gagal membaca waktu Isya"};

struct ClockTime {
  uint16_t hour = 0;
  uint16_t minute = 0;
  bool operator==(const ClockTime&) const = default;
};

// "04:35 (WIB)" -> 4, 35: the first word, hour before the first colon, minute up to the next one,
// each an unsigned 16-bit number with an optional "+". No range check: "25:99" is 25, 99.
std::optional<ClockTime> parse_prayer_time(std::string_view text);

// The five times of an Aladhan answer ({"data": {"timings": {"Fajr": ..., ...}}}), or the Error
// text of the first thing wrong with it. `body` is the whole answer as it arrived.
std::expected<std::array<PrayerTime, 5>, std::string_view> read_aladhan_times(std::string_view body);

struct Place {
  std::string city;
  std::string country;
  bool operator==(const Place&) const = default;
};

enum class GeoService : uint8_t { Primary, Secondary };

// The place of a geolocation answer: both texts present, strings, and not blank once trimmed.
std::optional<Place> read_geolocation(std::string_view body, GeoService service);

// The schedule's address: root + "/v1/timingsByCity/DD-MM-YYYY?city=..&country=..&method=..".
std::string timings_url(std::string_view root, const Place& place, CalendarDate date, uint32_t method);

// The worker's own state across requests: its clients and the place it has found.
class PrayerFetcher {
 public:
  explicit PrayerFetcher(PrayerWorkerSetup setup);
  // The state one request ends in: Ready, or Error with its text.
  PrayerState answer(const PrayerRequest& request);
  const std::optional<Place>& detected_place() const { return detected_; }

 private:
  std::optional<Place> locate(GeoService service);

  PrayerWorkerSetup setup_;
  std::unique_ptr<http::HttpClient> prayer_client_, primary_client_, secondary_client_;
  std::optional<Place> detected_;
};

// The loop: answers each request and publishes it, until the last sender is gone.
void run_prayer_worker(Receiver<PrayerRequest> requests, PublishedPrayer& published, PrayerWorkerSetup setup);

}  // namespace qn::clock
