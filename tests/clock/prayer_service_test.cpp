// The prayer service's request rule, on its own channel (no worker thread), and one service with
// its real worker thread against a loopback server.
#include "clock/prayer_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/desktop.h"
#include "support/http_test_server.h"
#include "support/threads.h"

namespace qn::clock {
namespace {

class PrayerRequests : public ::testing::Test {
 protected:
  PrayerRequests() {
    auto [tx, rx] = unbounded_channel<PrayerRequest>();
    receiver.emplace(std::move(rx));
    service = std::make_unique<WorkerPrayerService>(std::move(tx), published);
  }
  // Everything passed on since the last call.
  std::vector<PrayerRequest> sent() {
    std::vector<PrayerRequest> out;
    while (auto r = receiver->try_recv()) out.push_back(std::move(*r));
    return out;
  }
  // What a worker does when it answers.
  void publish(PrayerState s) {
    published->state.replace(std::move(s));
    published->generation.fetch_add(1);
  }
  static PrayerReady bandung() {
    PrayerReady r;
    r.city = "Bandung";
    r.country = "Indonesia";
    return r;
  }

  std::shared_ptr<PublishedPrayer> published = std::make_shared<PublishedPrayer>();
  std::optional<Receiver<PrayerRequest>> receiver;
  std::unique_ptr<WorkerPrayerService> service;
  const CalendarDate today{2025, 1, 5};
};

TEST_F(PrayerRequests, AThousandIdenticalCallsPassOneRequest) {
  for (int i = 0; i < 1000; ++i) service->prayer_request(today, false, "  Kota Bandung ", "Indonesia", 20);
  EXPECT_EQ(sent(), (std::vector<PrayerRequest>{{"Kota Bandung", "Indonesia", today, false, 20}}));
  // Blanks at the ends and letter case make no new request.
  service->prayer_request(today, false, " kota bandung", "INDONESIA\u3000", 20);
  EXPECT_TRUE(sent().empty());
}

// A call like the last one is told from its arguments as they came; one argument changed alone is
// a new call, and a call after an ignored one is judged against the last request passed on.
TEST_F(PrayerRequests, EachArgumentChangedAloneIsJudgedAgain) {
  struct Call {
    const char* what;
    CalendarDate date;
    bool auto_location;
    const char* city;
    const char* country;
    uint32_t method;
  };
  const Call first{"first", today, false, "Bandung", "Indonesia", 20};
  const std::vector<Call> changed = {
      {"date", {2025, 1, 6}, false, "Bandung", "Indonesia", 20},
      {"mode", today, true, "Bandung", "Indonesia", 20},
      {"city", today, false, "Bogor", "Indonesia", 20},
      {"country", today, false, "Bandung", "Malaysia", 20},
      {"method", today, false, "Bandung", "Indonesia", 3},
  };
  auto call = [&](const Call& c) { service->prayer_request(c.date, c.auto_location, c.city, c.country, c.method); };
  for (const Call& c : changed) {
    call(first);
    (void)sent();
    call(c);
    call(c);
    EXPECT_EQ(sent().size(), 1u) << c.what;
  }
  // The last request passed on was a place, then a blank one was ignored: the place again is the
  // request already made.
  call(first);
  (void)sent();
  service->prayer_request(today, false, "  ", "Indonesia", 20);
  call(first);
  EXPECT_TRUE(sent().empty());
}

TEST_F(PrayerRequests, ManualModeFollowsThePlaceAndIgnoresABlankOne) {
  service->prayer_request(today, false, "Jakarta", "Indonesia", 20);
  service->prayer_request(today, false, "  jakarta  ", "indonesia", 20);
  service->prayer_request(today, false, "Bandung", "Indonesia", 20);
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].city, "Bandung");

  publish(bandung());
  const uint64_t generation = service->generation();
  service->prayer_request(today, false, " \t", "Indonesia", 20);
  service->prayer_request(today, false, "Bandung", "", 20);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(std::get<PrayerReady>(service->prayer_snapshot()).city, "Bandung");
  EXPECT_EQ(service->generation(), generation);
}

TEST_F(PrayerRequests, FullLowerCaseMakesTheKey) {
  service->prayer_request(today, false, "ΟΔΟΣ", "Ελλάδα", 3);
  service->prayer_request(today, false, "οδος", "ελλάδα", 3);  // a final sigma is "ς", not "σ"
  service->prayer_request(today, false, "οδoς", "ελλάδα", 3);
  EXPECT_EQ(sent().size(), 2u);
}

TEST_F(PrayerRequests, AutomaticModeSendsTheFallbackPlaceAndIgnoresTheTexts) {
  service->prayer_request(today, true, "", " ", 20);
  EXPECT_EQ(sent(), (std::vector<PrayerRequest>{{"Jakarta", "Indonesia", today, true, 20}}));
  service->prayer_request(today, true, "Surabaya", "Indonesia", 20);
  EXPECT_TRUE(sent().empty());
  // Switching the mode is a new request; so is switching back.
  service->prayer_request(today, false, "Surabaya", "Indonesia", 20);
  service->prayer_request(today, true, "Surabaya", "Indonesia", 20);
  const auto requests = sent();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], (PrayerRequest{"Surabaya", "Indonesia", today, true, 20}));
}

TEST_F(PrayerRequests, ANewRequestResetsToLoadingWithoutMovingTheCounter) {
  service->prayer_request(today, true, "", "", 20);
  publish(bandung());
  EXPECT_EQ(service->generation(), 1u);
  EXPECT_TRUE(std::holds_alternative<PrayerReady>(service->prayer_snapshot()));

  service->prayer_request(today, true, "", "", 3);  // another method
  EXPECT_TRUE(std::holds_alternative<PrayerLoading>(service->prayer_snapshot()));
  EXPECT_EQ(service->generation(), 1u);
  publish(PrayerError{"Gagal menghubungi Aladhan API"});
  EXPECT_EQ(service->generation(), 2u);

  service->prayer_request({2025, 1, 6}, true, "", "", 3);  // midnight
  EXPECT_TRUE(std::holds_alternative<PrayerLoading>(service->prayer_snapshot()));
  EXPECT_EQ(sent().size(), 3u);
}

TEST_F(PrayerRequests, AWorkerThatIsGoneLeavesLoadingAndTheMemo) {
  receiver.reset();
  service->prayer_request(today, true, "", "", 20);
  EXPECT_TRUE(std::holds_alternative<PrayerLoading>(service->prayer_snapshot()));
  publish(bandung());  // had an answer been under way
  service->prayer_request(today, true, "", "", 20);
  EXPECT_TRUE(std::holds_alternative<PrayerReady>(service->prayer_snapshot()));
}

TEST(PrayerService, TheWorkerThreadFetchesAndPublishesOncePerRequest) {
  test::HttpTestServer server;
  server.on("/v1/timingsByCity/05-01-2025",
            test::Reply::text(200, R"({"data":{"timings":{"Fajr":"04:35","Dhuhr":"11:55","Asr":"15:14",)"
                                   R"("Maghrib":"17:58","Isha":"19:09"}}})"));
  const app::ServiceRoot root{server.origin(), true};
  // The hook is told once per publication.
  auto told = std::make_shared<std::atomic<int>>(0);
  auto service = start_prayer_service({.prayer_times = root,
                                       .geo_primary = root,
                                       .geo_secondary = root,
                                       .on_publish = [told] { told->fetch_add(1); }});
  for (int i = 0; i < 100; ++i) service->prayer_request({2025, 1, 5}, false, "  Kota Bandung ", "Indonesia", 20);
  ASSERT_TRUE(test::eventually([&] { return told->load() == 1; }));
  EXPECT_EQ(service->generation(), 1u);
  EXPECT_EQ(told->load(), 1);
  const PrayerState snapshot = service->prayer_snapshot();
  const auto* ready = std::get_if<PrayerReady>(&snapshot);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->times[3].hour, 17);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/timingsByCity/05-01-2025?city=Kota+Bandung&country=Indonesia&method=20");
  // The worker ends with its service, and the test with the worker: the TLS library's per-thread
  // state it holds is freed only as its thread ends, and a process that exits under it would be
  // reported as having lost it.
  service.reset();
  EXPECT_TRUE(test::eventually([] { return test::threads_named("quartzNook prayer").empty(); }));
}

TEST(PrayerService, DroppingTheServiceEndsItsWorker) {
  // A fetch under way when the service goes still completes and publishes; then the worker ends.
  test::HttpTestServer server;
  const app::ServiceRoot root{server.origin(), true};
  {
    auto [tx, rx] = unbounded_channel<PrayerRequest>();
    auto published = std::make_shared<PublishedPrayer>();
    std::thread worker([rx = std::move(rx), published, root]() mutable {
      run_prayer_worker(std::move(rx), *published, {.prayer_times = root, .geo_primary = root, .geo_secondary = root});
    });
    {
      WorkerPrayerService service(std::move(tx), published);
      service.prayer_request({2025, 1, 5}, false, "Bandung", "Indonesia", 20);
    }
    worker.join();  // returns: the queue lost its only sender
    EXPECT_EQ(published->generation.load(), 1u);
    EXPECT_EQ(std::get<PrayerError>(published->state.read()).message, PRAYER_CONNECT_FAILED);
  }
}

TEST(PrayerService, AWorkerThatCannotStartGivesTheAbsentService) {
  const int code = test::without_new_threads([] {
    auto service = start_prayer_service(PrayerWorkerSetup{});
    return dynamic_cast<AbsentPrayer*>(service.get()) != nullptr ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace qn::clock
