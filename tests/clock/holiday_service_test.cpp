// The public holidays: the 300 s request rule on a test clock, the two lookups, the answer's
// reading, and the worker against a loopback server.
#include "clock/holiday_service.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/desktop.h"
#include "support/http_test_server.h"
#include "support/threads.h"

namespace qn::clock {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::Reply;

class HolidayRequests : public ::testing::Test {
 protected:
  HolidayRequests() {
    auto [tx, rx] = unbounded_channel<int32_t>();
    receiver.emplace(std::move(rx));
    service = std::make_unique<WorkerHolidayService>(std::move(tx), published, clock);
  }
  std::vector<int32_t> sent() {
    std::vector<int32_t> out;
    while (auto y = receiver->try_recv()) out.push_back(*y);
    return out;
  }
  void store(int32_t year, std::vector<Holiday> holidays) {
    published->state.write([&](HolidayState& s) { s[year] = std::move(holidays); });
    published->generation.fetch_add(1);
  }

  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::shared_ptr<PublishedHolidays> published = std::make_shared<PublishedHolidays>();
  std::optional<Receiver<int32_t>> receiver;
  std::unique_ptr<WorkerHolidayService> service;
};

TEST_F(HolidayRequests, AYearIsSentOncePer300SecondsUntilItIsStored) {
  for (int i = 0; i < 60; ++i) service->request_holidays(2026);
  EXPECT_EQ(sent(), (std::vector<int32_t>{2026}));
  clock->advance(299s + 999ms);
  service->request_holidays(2026);
  EXPECT_TRUE(sent().empty());
  clock->advance(1ms);
  service->request_holidays(2026);
  EXPECT_EQ(sent(), (std::vector<int32_t>{2026}));

  // Paging into another year and back within the 300 s asks that year once.
  service->request_holidays(2025);
  service->request_holidays(2026);
  service->request_holidays(2025);
  EXPECT_EQ(sent(), (std::vector<int32_t>{2025}));

  store(2026, {});  // an empty list counts as held
  clock->advance(1h);
  service->request_holidays(2026);
  EXPECT_TRUE(sent().empty());
}

TEST_F(HolidayRequests, LookupsFollowTheListOrderWithinTheYear) {
  EXPECT_FALSE(service->holiday_on(2026, 8, 17));
  EXPECT_FALSE(service->next_holiday(2026, 1, 1));
  store(2026, {{"Tahun Baru", 1, 1}, {"Kemerdekaan", 8, 17}, {"Hari Lain", 8, 17}, {"Awal", 3, 1}, {"Natal", 12, 25}});
  EXPECT_EQ(service->holiday_on(2026, 8, 17), "Kemerdekaan");
  EXPECT_FALSE(service->holiday_on(2026, 8, 18));
  EXPECT_FALSE(service->holiday_on(2027, 1, 1));
  // The first entry in list order that is on or after the date, not the earliest date.
  EXPECT_EQ(service->next_holiday(2026, 1, 1)->name, "Tahun Baru");
  const auto next = service->next_holiday(2026, 1, 2);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->name, "Kemerdekaan");
  EXPECT_EQ(next->month, 8);
  EXPECT_EQ(next->day, 17);
  EXPECT_EQ(service->next_holiday(2026, 8, 17)->name, "Kemerdekaan");
  EXPECT_EQ(service->next_holiday(2026, 12, 25)->name, "Natal");
  // After the year's last holiday the next year is not consulted.
  store(2027, {{"Tahun Baru", 1, 1}});
  EXPECT_FALSE(service->next_holiday(2026, 12, 31));
}

TEST(HolidayAnswer, ReadsObjectsAndPairsAndSkipsUnreadableDates) {
  const auto holidays = read_holidays(R"( [
      {"date":"2026-01-01","localName":"Tahun Baru Masehi","name":"New Year's Day","countryCode":"ID",
       "global":true,"counties":null,"launchYear":null,"types":["Public"],"types":["x"]},
      ["2026-1-5","Hari Pertama"],
      {"date":"2026-12","localName":"Tanpa Hari"},
      {"date":"2026-xx-01","localName":"Bulan Rusak"},
      {"date":"2026-12-25-x","localName":"Natal"},
      {"localName":"Hari Raya","date":"+2026-+08-+17"}
    ]
  )");
  ASSERT_TRUE(holidays);
  EXPECT_EQ(*holidays,
            (std::vector<Holiday>{
                {"Tahun Baru Masehi", 1, 1}, {"Hari Pertama", 1, 5}, {"Natal", 12, 25}, {"Hari Raya", 8, 17}}));
  EXPECT_EQ(read_holidays("[]"), std::vector<Holiday>{});
}

TEST(HolidayAnswer, AnythingElseRejectsTheWholeAnswer) {
  for (const char* body : {
           R"({"date":"2026-01-01","localName":"A"})",
           R"([{"date":"2026-01-01"}])",
           R"([{"date":"2026-01-01","localName":"A","localName":"B"}])",
           R"([{"date":20260101,"localName":"A"}])",
           R"([["2026-01-01"]])",
           R"([["2026-01-01","A","x"]])",
           R"([{"date":"2026-01-01","localName":"A"}] [])",
           R"([{"date":"2026-01-01","localName":"A"})",
           "[{\"date\":\"2026-01-01\",\"localName\":\"\xFF\"}]",
       }) {
    EXPECT_FALSE(read_holidays(body)) << body;
  }
}

class HolidayWorker : public ::testing::Test {
 protected:
  std::optional<std::vector<Holiday>> fetch(int32_t year) {
    auto client = make_web_client(curl_client_factory(), {server.origin(), true});
    return fetch_holidays(*client, server.origin(), year);
  }
  HttpTestServer server;
};

TEST_F(HolidayWorker, AsksForTheYearOfIndonesia) {
  server.on("/api/v3/PublicHolidays/2026/ID",
            Reply::text(200, R"([{"date":"2026-08-17","localName":"Hari Kemerdekaan"}])", "application/json"));
  EXPECT_EQ(fetch(2026), (std::vector<Holiday>{{"Hari Kemerdekaan", 8, 17}}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/v3/PublicHolidays/2026/ID");
  EXPECT_EQ(requests[0].header("User-Agent"), "quartzNook/0.5.0");
}

TEST_F(HolidayWorker, FailuresStoreNothing) {
  const std::string one = R"([{"date":"2026-08-17","localName":"Hari Kemerdekaan"}])";
  Reply cut = Reply::text(200, one);
  cut.declared_length = one.size() + 5;
  // Exactly at the limit still reads; one byte more is refused, not parsed from a cut.
  std::string at_limit = one + std::string(HOLIDAYS_BODY_LIMIT - one.size(), ' ');
  const std::pair<const char*, Reply> failures[] = {
      {"error status", Reply::text(404, one)},
      {"cut body", cut},
      {"over the limit", Reply::text(200, at_limit + " ")},
      {"not JSON", Reply::text(200, "<html></html>")},
  };
  for (const auto& [what, reply] : failures) {
    server.on("/api/v3/PublicHolidays/2026/ID", reply);
    EXPECT_FALSE(fetch(2026)) << what;
  }
  server.on("/api/v3/PublicHolidays/2026/ID", Reply::text(200, at_limit));
  EXPECT_TRUE(fetch(2026));
}

// Drops the service and waits until its worker thread has ended. The worker sets up the TLS library
// on its thread, whose per-thread state is freed only as the thread ends: a test that ended while
// the worker was still finishing a request would leave the process to exit under it, and the leak
// checker at exit finds that state lost.
void drop_and_wait_for_the_worker(std::unique_ptr<HolidayService>& service) {
  service.reset();
  EXPECT_TRUE(test::eventually([] { return test::threads_named("quartzNook holidays").empty(); }))
      << "the worker did not end with its service";
}

TEST(HolidayService, TheWorkerThreadStoresTheYearAndRaisesTheCounter) {
  HttpTestServer server;
  server.on("/api/v3/PublicHolidays/2026/ID", Reply::text(200, R"([{"date":"2026-08-17","localName":"Merdeka"}])"));
  auto clock = std::make_shared<TestClock>();
  auto service = start_holiday_service(clock, {.holidays = {server.origin(), true}});
  service->request_holidays(2026);
  service->request_holidays(2026);
  ASSERT_TRUE(test::eventually([&] { return service->generation() == 1; }));
  EXPECT_EQ(service->holiday_on(2026, 8, 17), "Merdeka");
  EXPECT_EQ(server.request_count(), 1u);
  drop_and_wait_for_the_worker(service);
}

TEST(HolidayService, AFailedFetchIsAskedAgainAfter300Seconds) {
  HttpTestServer server;  // answers 404 to everything
  auto clock = std::make_shared<TestClock>();
  auto service = start_holiday_service(clock, {.holidays = {server.origin(), true}});
  service->request_holidays(2026);
  ASSERT_TRUE(test::eventually([&] { return server.request_count() == 1; }));
  clock->advance(299s);
  service->request_holidays(2026);
  clock->advance(1s);
  service->request_holidays(2026);
  ASSERT_TRUE(test::eventually([&] { return server.request_count() == 2; }));
  EXPECT_EQ(service->generation(), 0u);
  EXPECT_FALSE(service->holiday_on(2026, 8, 17));
  drop_and_wait_for_the_worker(service);
}

TEST(HolidayService, AWorkerThatCannotStartGivesTheAbsentService) {
  const int code = test::without_new_threads([] {
    auto service = start_holiday_service(std::make_shared<TestClock>(), HolidayWorkerSetup{});
    return dynamic_cast<AbsentHolidays*>(service.get()) != nullptr ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace qn::clock
