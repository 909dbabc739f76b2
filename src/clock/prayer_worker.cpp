/*
 * Answers prayer requests on the worker thread, one at a time in the order sent. For each,
 * PrayerFetcher settles the place, by geolocation in automatic mode, fetches the day's timings and
 * reads them into five prayer times. Whatever goes wrong becomes a PrayerError with a message, so
 * each request taken ends in a published state. The detected place is the one result kept between
 * requests.
 */
#include "clock/prayer_worker.h"

#include <fmt/format.h>

#include <exception>

#include "base/json/record.h"
#include "base/numeric.h"
#include "base/unicode.h"
#include "base/utf.h"

namespace qn::clock {
namespace {

// The answer as far as it is read; every other key, at any level, is skipped.
struct AladhanTimings {
  std::string fajr, dhuhr, asr, maghrib, isha;
};
struct AladhanData {
  AladhanTimings timings;
};
struct AladhanResponse {
  AladhanData data;
};

// All five times are required; one missing key makes the answer an invalid format in
// read_aladhan_times.
constexpr auto json_record(json::Tag<AladhanTimings>) {
  using json::field, json::required;
  using T = AladhanTimings;
  return json::record("AladhanTimings", field("Fajr", &T::fajr, required), field("Dhuhr", &T::dhuhr, required),
                      field("Asr", &T::asr, required), field("Maghrib", &T::maghrib, required),
                      field("Isha", &T::isha, required));
}
constexpr auto json_record(json::Tag<AladhanData>) {
  return json::record("AladhanData", json::field("timings", &AladhanData::timings, json::required));
}
constexpr auto json_record(json::Tag<AladhanResponse>) {
  return json::record("AladhanResponse", json::field("data", &AladhanResponse::data, json::required));
}

// The first word of a text split at Unicode white space.
std::string_view first_word(std::string_view text) {
  // begin stays npos while leading white space is passed; at remembers where the current character
  // starts, since decoding moves pos on. " 04:31 (WIB)" starts at 1, meets a space at 6 and gives
  // "04:31".
  size_t pos = 0, begin = std::string_view::npos;
  while (pos < text.size()) {
    const size_t at = pos;
    const std::optional<char32_t> c = decode_utf8(text, pos);
    if (!c) break;
    const bool space = is_white_space(*c);
    if (begin == std::string_view::npos) {
      if (!space) begin = at;
    } else if (space) {
      return text.substr(begin, at - begin);
    }
  }
  return begin == std::string_view::npos ? std::string_view{} : text.substr(begin);
}

// A free JSON object's member; of a repeated key the last one counts, as in a map built from it.
const json::Value* member(const json::Value& object, std::string_view key) {
  // The result points into the object and is valid only as long as that lives; null means the key
  // is absent.
  const json::Value* found = nullptr;
  for (const json::Member& m : object.members) {
    if (m.key == key) found = &m.value;
  }
  return found;
}

std::optional<std::string> trimmed_string(const json::Value& object, std::string_view key) {
  const json::Value* v = member(object, key);
  // A missing key, a value of another kind and a blank text all count as no answer. The text is
  // copied because the document is gone when the place is used.
  if (v == nullptr || v->kind != json::Value::Kind::String) return std::nullopt;
  const std::string_view text = trim_white_space(v->text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// GET and the capped body; nothing on a transport failure, an error status or a body over `limit`.
enum class BodyFailure { Connect, Read };
std::expected<std::string, BodyFailure> get_body(http::HttpClient& client, std::string url, size_t limit) {
  auto response = client.send({.url = std::move(url)});
  // An error status counts as Connect although the server did answer; Read is left for a body that
  // broke off or was too long. PrayerFetcher::answer picks its message by this.
  if (!response || (*response)->status() >= 400) return std::unexpected(BodyFailure::Connect);
  auto body = http::read_body(**response, limit);
  if (!body || body->over_limit) return std::unexpected(BodyFailure::Read);
  return std::move(body->bytes);
}

}  // namespace

PrayerWorkerSetup default_prayer_worker_setup() {
  return {.prayer_times = app::service_root(app::Service::PrayerTimes),
          .geo_primary = app::service_root(app::Service::IpGeoPrimary),
          .geo_secondary = app::service_root(app::Service::IpGeoSecondary)};
}

std::optional<ClockTime> parse_prayer_time(std::string_view text) {
  const std::string_view word = first_word(text);
  const size_t colon = word.find(':');
  if (word.empty() || colon == std::string_view::npos) return std::nullopt;
  const std::string_view rest = word.substr(colon + 1);
  const auto hour = parse_unsigned_plus<uint16_t>(word.substr(0, colon));
  // Anything after a second colon is ignored, so "04:31:20" gives 4 and 31. Values are not held to
  // the hours and minutes of a day.
  const auto minute = parse_unsigned_plus<uint16_t>(rest.substr(0, rest.find(':')));
  if (!hour || !minute) return std::nullopt;
  return ClockTime{*hour, *minute};
}

std::expected<std::array<PrayerTime, 5>, std::string_view> read_aladhan_times(std::string_view body) {
  if (!is_valid_utf8(body)) return std::unexpected(PRAYER_READ_FAILED);
  auto answer = json::read<AladhanResponse>(body);
  if (!answer) return std::unexpected(PRAYER_FORMAT_INVALID);
  const AladhanTimings& t = answer->data.timings;
  // This order must match PRAYER_NAMES and PRAYER_TIME_FAILED, which share the index, and
  // next_prayer, which treats 0 as the day's first and 4 as its last.
  const std::array<const std::string*, 5> texts = {&t.fajr, &t.dhuhr, &t.asr, &t.maghrib, &t.isha};
  std::array<PrayerTime, 5> times;
  for (size_t i = 0; i < times.size(); ++i) {
    const std::optional<ClockTime> parsed = parse_prayer_time(*texts[i]);
    // One unreadable time rejects the whole schedule, with the message belonging to that prayer.
    if (!parsed) return std::unexpected(PRAYER_TIME_FAILED[i]);
    times[i] = {PRAYER_NAMES[i], parsed->hour, parsed->minute};
  }
  return times;
}

std::optional<Place> read_geolocation(std::string_view body, GeoService service) {
  if (!is_valid_utf8(body)) return std::nullopt;
  auto doc = json::parse(body);
  if (!doc || doc->kind != json::Value::Kind::Object) return std::nullopt;
  if (service == GeoService::Primary) {
    // The primary service reports failure inside its answer, so only a boolean true lets the place
    // be read.
    const json::Value* success = member(*doc, "success");
    if (success == nullptr || success->kind != json::Value::Kind::Bool || !success->boolean) return std::nullopt;
  }
  auto city = trimmed_string(*doc, "city");
  auto country = trimmed_string(*doc, service == GeoService::Primary ? "country" : "country_name");
  if (!city || !country) return std::nullopt;
  return Place{std::move(*city), std::move(*country)};
}

std::string timings_url(std::string_view root, const Place& place, CalendarDate date, uint32_t method) {
  const std::string method_text = std::to_string(method);
  // The path wants day first: 7 August 2026 becomes 07-08-2026.
  return fmt::format("{}/v1/timingsByCity/{:02}-{:02}-{}?{}", root, date.day, date.month, date.year,
                     http::query_string({{"city", place.city}, {"country", place.country}, {"method", method_text}}));
}

PrayerFetcher::PrayerFetcher(PrayerWorkerSetup setup) : setup_(std::move(setup)) {
  // Built from setup_, as the parameter has already been moved from. A client may be null, which
  // is checked where it is used.
  prayer_client_ = make_web_client(setup_.make_client, setup_.prayer_times);
  primary_client_ = make_web_client(setup_.make_client, setup_.geo_primary);
  secondary_client_ = make_web_client(setup_.make_client, setup_.geo_secondary);
}

std::optional<Place> PrayerFetcher::locate(GeoService service) {
  const bool primary = service == GeoService::Primary;
  http::HttpClient* client = primary ? primary_client_.get() : secondary_client_.get();
  const app::ServiceRoot& root = primary ? setup_.geo_primary : setup_.geo_secondary;
  if (client == nullptr) return std::nullopt;
  auto body = get_body(*client, root.url + (primary ? "/" : "/json/"), GEO_BODY_LIMIT);
  if (!body) return std::nullopt;
  return read_geolocation(*body, service);
}

PrayerState PrayerFetcher::answer(const PrayerRequest& request) {
  Place place{request.city, request.country};
  if (request.auto_location) {
    // Once found, the place is kept for the fetcher's lifetime, so later automatic requests skip
    // the lookup. The secondary service is asked only when the primary gave nothing.
    if (!detected_) {
      detected_ = locate(GeoService::Primary);
      if (!detected_) detected_ = locate(GeoService::Secondary);
    }
    // Both services failing leaves the request's own place, and the next request asks again.
    if (detected_) place = *detected_;
  }
  if (prayer_client_ == nullptr) return PrayerError{std::string(PRAYER_CONNECT_FAILED)};
  auto body = get_body(*prayer_client_, timings_url(setup_.prayer_times.url, place, request.date, request.method),
                       ALADHAN_BODY_LIMIT);
  if (!body) {
    const bool connect = body.error() == BodyFailure::Connect;
    return PrayerError{std::string(connect ? PRAYER_CONNECT_FAILED : PRAYER_READ_FAILED)};
  }
  auto times = read_aladhan_times(*body);
  if (!times) return PrayerError{std::string(times.error())};
  // Carries the place actually used, which in automatic mode can differ from the one requested.
  return PrayerReady{std::move(place.city), std::move(place.country), *times, request.date, request.method};
}

void run_prayer_worker(Receiver<PrayerRequest> requests, PublishedPrayer& published, PrayerWorkerSetup setup) {
  // Taken out before setup is moved into the fetcher on the next line; afterwards it could no
  // longer be relied on.
  const std::function<void()> on_publish = std::move(setup.on_publish);
  PrayerFetcher fetcher(std::move(setup));
  while (std::optional<PrayerRequest> request = requests.recv()) {
    PrayerState result;
    try {
      result = fetcher.answer(*request);
    } catch (const std::exception&) {
      // Out of memory in the middle of a fetch: the request still gets its answer.
      result = PrayerError{std::string(PRAYER_CONNECT_FAILED)};
    }
    // State first, then the counter, then the callback: whoever reacts to either signal finds the
    // new result in place.
    published.state.replace(std::move(result));
    published.generation.fetch_add(1);
    if (on_publish) on_publish();
  }
}

}  // namespace qn::clock
