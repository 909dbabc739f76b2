// The program's tools behind the worker: every root from the service table and its overrides, and
// the worker answering through them from one loopback server (a quick answer, a news question, a
// translation, a capture of a fake screen).
#include "assistant/tools_services.h"

#include <gtest/gtest.h>

#include "assistant/chat_completion.h"
#include "assistant/worker.h"
#include "base/base64.h"
#include "chat_fixture.h"
#include "chat_reply.h"
#include "gfx/canvas.h"
#include "platform/fake/fake_screen_capture.h"
#include "support/http_test_server.h"

namespace qn::assistant {
namespace {

// The first look-up finds no override, so the table's own roots come back; two overrides then
// replace only their own entries.
TEST(ToolRoots, EveryRootFromTheTableOrItsOverride) {
  test::FakeEnv env;
  const ToolRoots built_in = tool_roots(env.lookup());
  EXPECT_EQ(built_in.quick.currency, "https://open.er-api.com");
  EXPECT_EQ(built_in.news.al_jazeera, "https://www.aljazeera.com");
  EXPECT_FALSE(built_in.plain_http);

  env.vars["QUARTZNOOK_WEATHER_URL"] = "http://127.0.0.1:9/";
  env.vars["QUARTZNOOK_NEWS_TEMPO_URL"] = "https://tempo.test";
  const ToolRoots r = tool_roots(env.lookup());
  EXPECT_EQ(r.quick.weather, "http://127.0.0.1:9");
  EXPECT_EQ(r.news.tempo, "https://tempo.test");
  // Neither news search root is overridden here, so the news tools and the search tools must still
  // agree on one address.
  EXPECT_EQ(r.news.search, r.search.news);
  // A single override with an http address is enough to set the flag; the other override is https
  // and the built-in roots left it false.
  EXPECT_TRUE(r.plain_http);
}

TEST(LastUserTurn, TheNewestTurnOfTheUser) {
  const std::vector<ChatTurn> history = {{"user", "satu"}, {"assistant", "a"}, {"user", "dua"}, {"assistant", "b"}};
  EXPECT_EQ(last_user_turn(history), "dua");
  // The span ends after the first answer, so the later "dua" is out of reach and the search falls
  // back to "satu".
  EXPECT_EQ(last_user_turn(std::span(history).first(2)), "satu");
  // Roles are compared exactly: "User" with a capital is not a user turn, so the result is empty.
  const std::vector<ChatTurn> none = {{"assistant", "x"}, {"User", "y"}};
  EXPECT_FALSE(last_user_turn(none));
}

class ServiceToolsThroughTheWorker : public testing::ChatFixture {
 protected:
  ServiceToolsThroughTheWorker() {
    config_.sumopod_api_key = "kunci";
    test::FakeEnv env;
    // Each service in the table is pointed at the one loopback server, so a test tells the
    // services apart by path alone.
    for (const auto& info : app::service_table()) env.vars[std::string(info.env)] = server_.origin();
    ToolsSetup tools{tool_roots(env.lookup()), clock_, screen_, {}};
    WorkerSetup setup{clock_,      {}, true, {server_.origin(), true}, std::make_shared<ServiceTools>(std::move(tools)),
                      env.lookup()};
    worker_.emplace(core_.state, core_.request_counter, std::move(setup));
    // The chat reply is the same for the whole fixture; a test registers only the paths of the
    // tools it exercises.
    server_.on(std::string(CHAT_PATH), test::Reply::text(200, testing::reply_body("Ringkasan beritanya begini.")));
  }
  // Queues the request and then drains the channel on the test's own thread, so the result is
  // already published when this returns.
  void submit(std::string input, bool translate = false, uint64_t target = 1) {
    (void)submit_input(std::move(input), translate, target, false);
    while (auto r = receiver_->try_recv()) worker_->handle(std::move(*r));
  }

  std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
  // The screen is wider than the 960 pixels the capture test expects, so that test also covers the
  // scaling down.
  std::shared_ptr<platform::FakeScreenCapture> screen_ = std::make_shared<platform::FakeScreenCapture>(1366, 768);
  test::HttpTestServer server_;
  std::optional<AssistantWorker> worker_;
};

TEST_F(ServiceToolsThroughTheWorker, AQuickAnswerFromTheCurrencyService) {
  server_.on("/v6/latest/EUR", test::Reply::text(200, R"({"rates":{"IDR":17500.2}})"));
  submit("kurs euro");
  const AssistantState s = state();
  // The rate 17500.2 is shown as whole rupiah with a dot between the thousands: "17.500".
  EXPECT_EQ(s.answer, "1 EUR \u2248 Rp 17.500 sekarang. Cek lagi kurs bank sebelum tuker ya.");
  EXPECT_EQ(s.title, "Kurs EUR/IDR \u00b7 API Publik");
  EXPECT_EQ(s.note, "Harga/kurs mungkin berbeda di bank");
  // The one request is the rate look-up: a quick answer ends the question before the chat service
  // is asked.
  ASSERT_EQ(server_.request_count(), 1u);
}

TEST_F(ServiceToolsThroughTheWorker, ANewsQuestionGoesOutWithTheFeedsLines) {
  // The item has no date, so the line expected below carries the feed's label alone.
  server_.on("/nasional/rss", test::Reply::text(200, "<item><title>Gempa kecil di Cianjur</title></item>"));
  submit("berita gempa");
  const AssistantState s = state();
  EXPECT_EQ(s.title, TITLE_NEWS);
  EXPECT_EQ(s.answer, "Ringkasan beritanya begini.");
  EXPECT_TRUE(s.used_external_data);
  const auto requests = server_.requests();
  // Stops the test here when nothing was sent, since back() on an empty list is undefined.
  ASSERT_FALSE(requests.empty());
  // The chat request follows the feeds it quotes, so it is the last one recorded.
  const std::string& body = requests.back().body;
  EXPECT_NE(body.find("berita_rss"), std::string::npos);
  EXPECT_NE(body.find("- [CNN Indonesia] Gempa kecil di Cianjur"), std::string::npos);
  // The feeds asked with the worker's user agent.
  bool feed_seen = false;
  for (const auto& r : requests) {
    if (r.path != "/nasional/rss") continue;
    feed_seen = true;
    EXPECT_EQ(r.header("User-Agent"), WORKER_USER_AGENT);
  }
  // Without this flag the loop would pass even when the feed was never asked.
  EXPECT_TRUE(feed_seen);
}

TEST_F(ServiceToolsThroughTheWorker, ATranslationTitledWithBothCodes) {
  server_.on("/translate_a/single", test::Reply::text(200, R"([[["Good morning","Selamat pagi"]],null,"id"])"));
  submit("Selamat pagi", true, 1);
  const AssistantState s = state();
  EXPECT_EQ(s.answer, "Good morning");
  // The source code "id" comes from the service's reply and the target from the chosen language;
  // both are upper-cased for the title.
  EXPECT_EQ(s.title, "Google Translate \u00b7 ID \u2192 EN");
}

TEST_F(ServiceToolsThroughTheWorker, ACaptureOfTheScreenWaitsAsAJpegDataUrl) {
  worker_->handle(CaptureScreen{});
  AssistantState s = state();
  EXPECT_EQ(s.title, TITLE_CAPTURED);
  ASSERT_TRUE(s.pending_capture);
  ASSERT_TRUE(s.pending_capture->starts_with("data:image/jpeg;base64,"));
  // The prefix "data:image/jpeg;base64," is 23 characters long, so the rest is pure base64.
  const auto bytes = base64_decode(std::string_view(*s.pending_capture).substr(23));
  ASSERT_TRUE(bytes);
  const auto image = gfx::decode_image(*bytes);
  ASSERT_TRUE(image);
  // 1366 x 768 scaled to a width of 960 gives 768 * 960 / 1366 = 539.7, rounded to 540.
  EXPECT_EQ(image->width, 960);
  EXPECT_EQ(image->height, 540);

  // A failed copy drops the waiting capture instead of leaving a black picture.
  screen_->fail_with(platform::CaptureFailure::CopyFailed);
  worker_->handle(CaptureScreen{});
  s = state();
  EXPECT_EQ(s.title, TITLE_CAPTURE_FAILED);
  EXPECT_FALSE(s.pending_capture);
}

}  // namespace
}  // namespace qn::assistant
