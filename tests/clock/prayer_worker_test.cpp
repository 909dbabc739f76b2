// The prayer-times worker against a loopback server: the exact requests, every failure text, the
// automatic location with its cache, and the time texts.
#include "clock/prayer_worker.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "support/http_test_server.h"

namespace qn::clock {
namespace {

using test::HttpTestServer;
using test::Reply;

// An answer with more keys than the five times that are read, so each use also checks that the
// others are skipped. Only the three times that the failure cases spoil are parameters; the
// default texts carry a zone after the time, which the reader has to drop.
std::string timings_json(std::string_view fajr = "04:35 (WIB)", std::string_view dhuhr = "11:55 (WIB)",
                         std::string_view isha = "19:09 (WIB)") {
  // Doubled braces are fmt's way to write one brace. The raw strings need the delimiter j because
  // the text itself contains a parenthesis followed by a quote, which would end a plain raw
  // string.
  return fmt::format(
      R"j({{"code":200,"status":"OK","data":{{"timings":{{"Fajr":"{}","Sunrise":"05:50 (WIB)","Dhuhr":"{}",)j"
      R"j("Asr":"15:14 (WIB)","Sunset":"17:55 (WIB)","Maghrib":"17:58 (WIB)","Isha":"{}","Imsak":"04:25"}},)j"
      R"j("date":{{"readable":"05 Jan 2025"}}}}}})j",
      fajr, dhuhr, isha);
}

// Day, month, year, for the date that manual() and automatic() use by default. Replies are
// registered under the path alone, while the recorded targets include the query.
const std::string kTimingsPath = "/v1/timingsByCity/05-01-2025";

class PrayerWorker : public ::testing::Test {
 protected:
  // All three services share one server, so its request list shows their order as well. The paths
  // tell them apart: "/" is the first geolocation service, "/json/" the second.
  PrayerWorkerSetup setup() const {
    const app::ServiceRoot root{server.origin(), true};
    return {.prayer_times = root, .geo_primary = root, .geo_secondary = root};
  }
  // The last two values are the automatic flag, off here, and the method number that ends up in
  // the query.
  static PrayerRequest manual(std::string city = "Kota Bandung", std::string country = "Indonesia") {
    return {std::move(city), std::move(country), {2025, 1, 5}, false, 20};
  }
  // Jakarta is only the place to fall back on: it is used when neither geolocation service gives
  // one.
  static PrayerRequest automatic(CalendarDate date = {2025, 1, 5}) { return {"Jakarta", "Indonesia", date, true, 20}; }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.target);
    return out;
  }
  // The text for a state that is no error equals none of the expected messages, so a wrong success
  // fails the comparison and says why.
  static std::string error_of(const PrayerState& s) {
    const auto* e = std::get_if<PrayerError>(&s);
    return e ? e->message : "(not an error)";
  }

  HttpTestServer server;
};

TEST_F(PrayerWorker, ManualRequestAsksForTheDayAndPublishesTheFiveTimes) {
  server.on(kTimingsPath, Reply::text(200, timings_json(), "application/json"));
  PrayerFetcher fetcher(setup());
  // answer() fetches on the calling thread and returns the state, so these tests need no worker
  // and no waiting.
  const PrayerState state = fetcher.answer(manual());

  EXPECT_EQ(targets(), (std::vector<std::string>{kTimingsPath + "?city=Kota+Bandung&country=Indonesia&method=20"}));
  const auto r = server.requests().at(0);
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.header("User-Agent"), "quartzNook/0.5.0");

  // get_if instead of get, so that a failure prints the error text rather than throwing.
  const auto* ready = std::get_if<PrayerReady>(&state);
  ASSERT_NE(ready, nullptr) << error_of(state);
  EXPECT_EQ(ready->city, "Kota Bandung");
  EXPECT_EQ(ready->country, "Indonesia");
  EXPECT_EQ(ready->date, (CalendarDate{2025, 1, 5}));
  EXPECT_EQ(ready->method, 20u);
  // The order is that of the day, and the names are the app's own, not the answer's keys: Fajr
  // becomes Subuh, Isha becomes Isya.
  const std::pair<const char*, ClockTime> expected[] = {
      {"Subuh", {4, 35}}, {"Dzuhur", {11, 55}}, {"Ashar", {15, 14}}, {"Maghrib", {17, 58}}, {"Isya", {19, 9}}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_STREQ(ready->times[i].name, expected[i].first);
    EXPECT_EQ(ready->times[i].hour, expected[i].second.hour);
    EXPECT_EQ(ready->times[i].minute, expected[i].second.minute);
  }
  // Manual mode neither asks for nor remembers a place.
  EXPECT_FALSE(fetcher.detected_place());
}

TEST(PrayerTimingsUrl, FormEncodesThePlaceAndPadsTheDate) {
  // A blank becomes "+", "~" becomes %7E, and "é" its two UTF-8 bytes. An "&" left as it is would
  // end the city and begin another parameter. The year 987 is not padded to four digits.
  EXPECT_EQ(timings_url("https://h", {"a~b é&c", "Indonesia"}, {987, 12, 31}, 3),
            "https://h/v1/timingsByCity/31-12-987?city=a%7Eb+%C3%A9%26c&country=Indonesia&method=3");
  // Day and month are padded to two digits, and the largest 32-bit method number is written
  // unsigned.
  EXPECT_EQ(timings_url("https://h", {"Jakarta", "Indonesia"}, {2026, 3, 9}, 4294967295u),
            "https://h/v1/timingsByCity/09-03-2026?city=Jakarta&country=Indonesia&method=4294967295");
}

TEST_F(PrayerWorker, EachFailureGivesItsText) {
  struct Case {
    const char* what;
    Reply reply;
    std::string_view message;
  };
  std::string timings = timings_json();
  std::string duplicate_fajr = timings;
  // Replacing zero characters inserts: a second Fajr now stands before the real one.
  duplicate_fajr.replace(duplicate_fajr.find("\"Fajr\""), 0, R"("Fajr":"04:00",)");
  std::string bad_byte = timings;
  // 0xFF occurs nowhere in valid UTF-8. It goes into the readable date, which is not used, yet the
  // whole answer is refused.
  bad_byte.replace(bad_byte.find("05 Jan"), 1, "\xFF");
  Reply cut = Reply::text(200, timings);
  // Declares ten bytes more than are sent, so the transfer ends early although the JSON that
  // arrived is complete.
  cut.declared_length = timings.size() + 10;
  // The message tells the stage that failed: connection or status, reading the body, its format,
  // or a single time. The 404 carries good timings to show that the status decides. The oversized
  // body is padded with blanks, which JSON allows at the end, so only its size can refuse it. With
  // several bad times the first of the day is named: Dhuhr and Isha bad gives Dzuhur.
  const Case cases[] = {
      {"not found", Reply::text(404, timings), PRAYER_CONNECT_FAILED},
      {"server error", Reply::text(503, ""), PRAYER_CONNECT_FAILED},
      {"no timings", Reply::text(200, R"({"data":{}})"), PRAYER_FORMAT_INVALID},
      {"trailing text", Reply::text(200, timings + " x"), PRAYER_FORMAT_INVALID},
      {"duplicate Fajr", Reply::text(200, duplicate_fajr), PRAYER_FORMAT_INVALID},
      {"Fajr a number",
       Reply::text(200, R"({"data":{"timings":{"Fajr":435,"Dhuhr":"11:55","Asr":"15:14",)"
                        R"("Maghrib":"17:58","Isha":"19:09"}}})"),
       PRAYER_FORMAT_INVALID},
      {"not JSON", Reply::text(200, "<html>"), PRAYER_FORMAT_INVALID},
      {"byte 0xFF", Reply::text(200, bad_byte), PRAYER_READ_FAILED},
      {"cut body", cut, PRAYER_READ_FAILED},
      {"over 256 KiB", Reply::text(200, timings + std::string(ALADHAN_BODY_LIMIT, ' ')), PRAYER_READ_FAILED},
      {"bad Dhuhr and Isha", Reply::text(200, timings_json("04:35", "11-55", "")), "Gagal membaca waktu Dzuhur"},
      {"bad Subuh", Reply::text(200, timings_json("", "11-55")), "Gagal membaca waktu Subuh"},
      {"bad Isya", Reply::text(200, timings_json("04:35", "11:55", "7 PM")), "Gagal membaca waktu Isya"},
  };
  // One fetcher answers all the cases, so a failure must not affect the request after it.
  PrayerFetcher fetcher(setup());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.on(kTimingsPath, c.reply);
    EXPECT_EQ(error_of(fetcher.answer(manual())), c.message);
  }
}

TEST_F(PrayerWorker, AnUnreachableServiceCannotBeContacted) {
  // A port nobody listens on: the server is gone before the request.
  PrayerWorkerSetup s;
  {
    HttpTestServer gone;
    // Only the prayer-times root is set: a manual request asks no geolocation service, so the
    // other two are not used.
    s.prayer_times = {gone.origin(), true};
  }
  PrayerFetcher fetcher(std::move(s));
  EXPECT_EQ(error_of(fetcher.answer(manual())), PRAYER_CONNECT_FAILED);
}

TEST_F(PrayerWorker, RepeatedKeysCountOnlyWhereTheRecordsReadThem) {
  // Keys the records skip may repeat, at any level; a repeated key they read may not.
  const std::string extra = R"({"code":200,"code":200,"data":{"meta":1,"meta":[2],"timings":{"Fajr":"04:35",)"
                            R"("Dhuhr":"11:55","Asr":"15:14","Maghrib":"17:58","Isha":"19:09","Imsak":"1",)"
                            R"("Imsak":"2"}}} )";
  // code, meta and Imsak are repeated here, meta even with another type, and none of them is read.
  EXPECT_TRUE(read_aladhan_times(extra));
  EXPECT_TRUE(read_aladhan_times(" \r\n\t" + extra + "\n"));
  const std::string twice = R"({"data":{"timings":{}},"data":{"timings":{}}})";
  EXPECT_EQ(read_aladhan_times(twice).error(), PRAYER_FORMAT_INVALID);
  // A byte-order mark is not white space.
  EXPECT_EQ(read_aladhan_times("\xEF\xBB\xBF" + extra).error(), PRAYER_FORMAT_INVALID);
}

TEST_F(PrayerWorker, AutomaticLocationFallsBackToTheSecondServiceAndKeepsThePlace) {
  // Status 200 is not enough: success is false, so X and Y must not be taken as the place.
  server.on("/", Reply::text(200, R"({"ip":"203.0.113.7","success":false,"city":"X","country":"Y"})"));
  // The second service's country comes from country_name, not from the short code in country, and
  // the blanks around the city are trimmed.
  server.on("/json/", Reply::text(200, R"({"city":"  Surabaya ","country_name":"Indonesia","country":"ID"})"));
  server.on(kTimingsPath, Reply::text(200, timings_json()));
  server.on("/v1/timingsByCity/06-01-2025", Reply::text(200, timings_json()));
  PrayerFetcher fetcher(setup());

  const PrayerState first = fetcher.answer(automatic());
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"/", "/json/", kTimingsPath + "?city=Surabaya&country=Indonesia&method=20"}));
  const auto* ready = std::get_if<PrayerReady>(&first);
  ASSERT_NE(ready, nullptr) << error_of(first);
  EXPECT_EQ(ready->city, "Surabaya");
  EXPECT_EQ(fetcher.detected_place(), (Place{"Surabaya", "Indonesia"}));

  // The next date asks no geolocation service; a manual request in between leaves the place alone.
  EXPECT_TRUE(std::holds_alternative<PrayerReady>(fetcher.answer(manual())));
  EXPECT_TRUE(std::holds_alternative<PrayerReady>(fetcher.answer(automatic({2025, 1, 6}))));
  const auto all = targets();
  // Three requests for the first answer, then one each for the manual and the second automatic
  // one. Another geolocation request would make it more.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[3], kTimingsPath + "?city=Kota+Bandung&country=Indonesia&method=20");
  EXPECT_EQ(all[4], "/v1/timingsByCity/06-01-2025?city=Surabaya&country=Indonesia&method=20");
}

TEST_F(PrayerWorker, TheFirstServiceSuffices) {
  server.on("/", Reply::text(200, R"({"success":true,"city":"Medan","country":"Indonesia"})"));
  server.on(kTimingsPath, Reply::text(200, timings_json()));
  PrayerFetcher fetcher(setup());
  const PrayerState s = fetcher.answer(automatic());
  // "/json/" is missing from the list: the second service is asked only after the first has
  // failed.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/", kTimingsPath + "?city=Medan&country=Indonesia&method=20"}));
  EXPECT_EQ(server.requests().at(0).header("User-Agent"), "quartzNook/0.5.0");
  EXPECT_EQ(std::get<PrayerReady>(s).city, "Medan");
}

TEST_F(PrayerWorker, BothServicesFailingUseTheRequestsPlaceAndAskAgainNextTime) {
  server.on("/", Reply::text(500, ""));
  // A city of blanks is empty once trimmed, so this answer gives no place either.
  server.on("/json/", Reply::text(200, R"({"city":"   ","country_name":"Indonesia"})"));
  server.on(kTimingsPath, Reply::text(200, timings_json()));
  PrayerFetcher fetcher(setup());
  EXPECT_EQ(std::get<PrayerReady>(fetcher.answer(automatic())).city, "Jakarta");
  // The fallback is not remembered as a detected place. If it were, the next automatic request
  // would skip geolocation and stay with Jakarta.
  EXPECT_FALSE(fetcher.detected_place());
  (void)fetcher.answer(automatic());
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"/", "/json/", kTimingsPath + "?city=Jakarta&country=Indonesia&method=20", "/",
                                      "/json/", kTimingsPath + "?city=Jakarta&country=Indonesia&method=20"}));
}

TEST(PrayerGeolocation, WhatCountsAsAPlace) {
  using enum GeoService;
  struct Case {
    const char* body;
    GeoService service;
    std::optional<Place> place;
  };
  const Case cases[] = {
      {R"({"success":true,"city":" Bogor\u3000","country":"Indonesia"})", Primary, Place{"Bogor", "Indonesia"}},
      {R"({"success":"true","city":"Bogor","country":"Indonesia"})", Primary, std::nullopt},
      {R"({"city":"Bogor","country":"Indonesia"})", Primary, std::nullopt},
      {R"({"success":true,"city":"Bogor","country_name":"Indonesia"})", Primary, std::nullopt},
      {R"({"success":true,"city":null,"country":"Indonesia"})", Primary, std::nullopt},
      {R"({"city":"Bogor","country_name":"Indonesia"})", Secondary, Place{"Bogor", "Indonesia"}},
      {R"({"city":"Bogor","country":"Indonesia"})", Secondary, std::nullopt},
      {R"({"city":"Bogor","country_name":""})", Secondary, std::nullopt},
      {R"(["Bogor","Indonesia"])", Secondary, std::nullopt},
      {R"({"city":"Bogor","country_name":"Indonesia"} x)", Secondary, std::nullopt},
      // A repeated key: the last one counts, as in a map made from the object.
      {R"({"city":"A","city":"Bogor","country_name":"Indonesia"})", Secondary, Place{"Bogor", "Indonesia"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_geolocation(c.body, c.service), c.place) << c.body;
}

TEST_F(PrayerWorker, AGeolocationAnswerOverItsLimitIsAFailure) {
  std::string big = R"({"success":true,"city":"Medan","country":"Indonesia"})";
  // Trailing blanks keep the JSON valid, so without the limit the place would be Medan. The second
  // service has no reply set up, which leaves the request's own Jakarta.
  big += std::string(GEO_BODY_LIMIT, ' ');
  server.on("/", Reply::text(200, big));
  server.on(kTimingsPath, Reply::text(200, timings_json()));
  PrayerFetcher fetcher(setup());
  EXPECT_EQ(std::get<PrayerReady>(fetcher.answer(automatic())).city, "Jakarta");
}

TEST(PrayerTimeText, ReadsTheFirstWordAsHourAndMinute) {
  struct Case {
    const char* text;
    std::optional<ClockTime> time;
  };
  // The first word is split at its colons, and the first two parts must be numbers of 16 bits:
  // 65535 passes, 70000 does not. A leading plus is accepted, a minus is not, and a third part is
  // ignored. The range of a clock is not checked, so 25:99 comes back as read. In "04 :35" the
  // first word is "04", which has no colon. Unicode blanks separate words too.
  const Case cases[] = {
      {"04:35 (WIB)", ClockTime{4, 35}},
      {"4:5", ClockTime{4, 5}},
      {"+04:+05", ClockTime{4, 5}},
      {"04:35:00", ClockTime{4, 35}},
      {"25:99", ClockTime{25, 99}},
      {"\u00a0 04:35\u2003(+07)", ClockTime{4, 35}},
      {"65535:65535", ClockTime{65535, 65535}},
      {"0435", std::nullopt},
      {"04:", std::nullopt},
      {":35", std::nullopt},
      {"-4:00", std::nullopt},
      {"70000:00", std::nullopt},
      {"4:60000000", std::nullopt},
      {"04 :35", std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_prayer_time(c.text), c.time) << c.text;
}

}  // namespace
}  // namespace qn::clock
