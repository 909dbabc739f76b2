// The assistant worker on scripted tools and a loopback chat service: the route each question
// takes, what every publication changes, when a request has gone stale, the tool cache, the key,
// translations, captures and failures that must not escape the thread.
#include "assistant/worker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>

#include "assistant/chat.h"
#include "assistant/chat_completion.h"
#include "chat_fixture.h"
#include "chat_reply.h"
#include "support/desktop.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"

namespace qn::assistant {
namespace {

using namespace std::chrono_literals;
using testing::reply_body;

// Tools that answer what the test scripts and record what was asked of them.
struct StubTools final : AssistantTools {
  std::optional<QuickAnswer> quick;
  bool news_intent = false;
  std::optional<std::string> news, web;
  std::optional<Translation> translation;
  std::optional<std::string> capture;
  // Filled in call order by called(). The news intent and the search query are not recorded, so
  // expected lists leave them out.
  std::vector<std::string> calls;
  std::function<void()> while_searching;  // runs inside the web search and the news fetch
  bool fail = false;                      // every tool throws

  // Records before it throws, so a failing call still shows up in the list.
  void called(std::string what) {
    calls.push_back(std::move(what));
    if (fail) throw std::runtime_error("tool broke");
  }
  std::optional<QuickAnswer> quick_answer(http::HttpClient&, std::string_view p, ToolCache&) override {
    called("quick:" + std::string(p));
    return quick;
  }
  bool is_news_intent(std::string_view, std::span<const ChatTurn>) override { return news_intent; }
  // Wraps the prompt so that a recorded "q(...)" proves the tool was given the derived query and
  // not the raw question.
  std::string search_query(std::string_view p, std::span<const ChatTurn>) override {
    return "q(" + std::string(p) + ")";
  }
  std::optional<std::string> fetch_news(http::HttpClient&, ToolCache&, std::string_view q, bool web_search,
                                        const http::AbandonCheck&) override {
    // The suffix shows whether the web-search switch was handed on to the news tool.
    called("news:" + std::string(q) + (web_search ? "+web" : ""));
    // Runs after the call is recorded and before the result is returned, so a test can change the
    // shared state in the middle of a tool.
    if (while_searching) while_searching();
    return news;
  }
  std::optional<std::string> web_search(http::HttpClient&, std::string_view q) override {
    called("web:" + std::string(q));
    if (while_searching) while_searching();
    return web;
  }
  std::optional<Translation> translate(http::HttpClient&, std::string_view text, std::string_view target) override {
    called("translate:" + std::string(text) + ">" + std::string(target));
    return translation;
  }
  std::optional<std::string> capture_screen() override {
    called("capture");
    return capture;
  }
};

class WorkerTest : public testing::ChatFixture {
 protected:
  WorkerTest() {
    config_.sumopod_api_key = "kunci";
    // The handler reads the status and the answer at each request, so a test can change them
    // between questions. The hook runs before the reply is made, while the worker is still waiting
    // for it.
    server_.on(std::string(CHAT_PATH), [this](const test::RecordedRequest& r) {
      if (on_post) on_post(r);
      return test::Reply::text(status_, reply_body(answer_));
    });
    // The tools are shared with the worker, so what a test scripts later takes effect at the next
    // request.
    WorkerSetup setup{clock_, {}, true, {server_.origin(), true}, tools_, env_.lookup()};
    worker_.emplace(core_.state, core_.request_counter, std::move(setup));
  }
  // Submits as the chat page does and lets the worker handle what was sent.
  void submit(std::string input, bool web = false, bool translate = false, uint64_t target = 1) {
    (void)submit_input(std::move(input), translate, target, web);
    run();
  }
  // Handles requests until the channel is empty, on the test's thread. Tests that need several
  // requests queued first call this themselves instead of submit.
  void run() {
    while (auto r = receiver_->try_recv()) worker_->handle(std::move(*r));
  }
  // Gives an empty string when nothing was sent, so that back() is never called on an empty list.
  std::string last_body() const {
    auto requests = server_.requests();
    return requests.empty() ? "" : requests.back().body;
  }

  std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
  std::shared_ptr<StubTools> tools_ = std::make_shared<StubTools>();
  test::FakeEnv env_;
  test::HttpTestServer server_;
  std::string answer_ = "Jawaban oke.";
  int status_ = 200;
  std::function<void(const test::RecordedRequest&)> on_post;
  // Optional because the worker can only be built in the constructor's body, once the setup is
  // complete.
  std::optional<AssistantWorker> worker_;
};

TEST_F(WorkerTest, AQuickAnswerEndsTheQuestionWithoutTheChatService) {
  core_.state->publish([](AssistantState& s) { s.used_external_data = true; });
  tools_->quick = QuickAnswer{"1 USD \u2248 Rp 16.250 sekarang.", "Kurs USD/IDR \u00B7 API Publik", "catatan"};
  // Moves the clock off its starting time, so the check of the answer's time below cannot pass by
  // a value left from the start.
  clock_->advance(5s);
  submit("kurs dolar");
  const AssistantState s = state();
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(s.mood, AssistantMood::Calm);
  EXPECT_EQ(s.answer, "1 USD \u2248 Rp 16.250 sekarang.");
  EXPECT_EQ(s.title, "Kurs USD/IDR \u00B7 API Publik");
  EXPECT_EQ(s.note, "catatan");
  EXPECT_EQ(s.answered_at, clock_->now());
  EXPECT_TRUE(s.used_external_data);  // left as the previous answer left it
  EXPECT_EQ(s.history,
            (std::vector<ChatTurn>{{"user", "kurs dolar"}, {"assistant", "1 USD \u2248 Rp 16.250 sekarang."}}));
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_EQ(tools_->calls, std::vector<std::string>{"quick:kurs dolar"});
  // A quick answer is remembered like a chat answer: it is in the history and the memory file is
  // written.
  EXPECT_TRUE(std::filesystem::exists(path()));
}

TEST_F(WorkerTest, NoQuickAnswersWithoutPublicApisOrWithAScreenshot) {
  tools_->quick = QuickAnswer{"cepat", "t", "n"};
  // The stub still has a quick answer ready, so the chat answer shows that the setting kept the
  // worker from asking for it.
  config_.parley_public_apis = false;
  submit("kurs dolar");
  EXPECT_EQ(view().answer, "Jawaban oke.");
  config_.parley_public_apis = true;
  // Public services are on again here; now the attached screenshot alone rules the quick answer
  // out.
  set_capture("data:image/jpeg;base64,AA");
  submit("kurs dolar", true);
  EXPECT_EQ(view().answer, "Jawaban oke.");
  EXPECT_TRUE(tools_->calls.empty());
  EXPECT_EQ(server_.request_count(), 2u);
}

// One row of the routing table: what goes into the question and the stub, then the tool calls, the
// page and the request body expected from it.
struct Route {
  std::string prompt;
  bool screenshot, web_search, news_intent;
  std::optional<std::string> news, web;
  std::vector<std::string> calls;
  std::string title, note;
  bool used_external;
  std::string data_type;  // the wrapper's type in the user text; empty: none
  // True when the question has news intent but no news was found. That includes a screenshot
  // question, for which the news tool is not even asked.
  bool no_news_rule;
};

TEST_F(WorkerTest, TheRouteOfEachQuestion) {
  const Route routes[] = {
      // The screen first: no tool runs, even with news intent and web search on.
      {"berita apa ini", true, true, true, "- berita", "- web", {}, "Orvex Ai \u00B7 Layar", "", false, "", true},
      // Then the news, with the web-search switch handed on.
      {"berita bola",
       false,
       true,
       true,
       "- [CNN] gol",
       std::nullopt,
       {"news:q(berita bola)+web"},
       "Orvex Ai \u00B7 Berita",
       "",
       true,
       "berita_rss",
       false},
      {"berita bola",
       false,
       false,
       true,
       std::nullopt,
       std::nullopt,
       {"news:q(berita bola)"},
       "Orvex Ai",
       "",
       false,
       "",
       true},
      // Then a web search: by the switch, a price word or a freshness word.
      {"cara masak rendang",
       false,
       true,
       false,
       std::nullopt,
       "- resep",
       {"web:q(cara masak rendang)"},
       "Orvex Ai \u00B7 Web",
       "",
       true,
       "hasil_web",
       false},
      {"harga iphone",
       false,
       false,
       false,
       std::nullopt,
       "- Rp 20 juta",
       {"web:q(harga iphone)"},
       "Orvex Ai \u00B7 Web",
       "Harga bisa beda tiap outlet/daerah",
       true,
       "hasil_web",
       false},
      {"HARGA tiket",
       false,
       false,
       false,
       std::nullopt,
       std::nullopt,
       {"web:q(HARGA tiket)"},
       "Orvex Ai",
       "Harga bisa beda tiap outlet/daerah",
       false,
       "",
       false},
      {"spesifikasi hp terbaru",
       false,
       false,
       false,
       std::nullopt,
       "- 8 GB",
       {"web:q(spesifikasi hp terbaru)"},
       "Orvex Ai \u00B7 Web",
       "",
       true,
       "hasil_web",
       false},
      {"cara masak rendang", false, false, false, std::nullopt, "- tak dipakai", {}, "Orvex Ai", "", false, "", false},
  };
  config_.parley_public_apis = false;  // the quick answers have their own test
  for (const Route& r : routes) {
    SCOPED_TRACE(r.prompt);
    // The stub only ever appends, so the calls of the row before must go first.
    tools_->calls.clear();
    tools_->news_intent = r.news_intent;
    tools_->news = r.news;
    tools_->web = r.web;
    // A question uses the waiting capture up: the later rows set none and expect no image in the
    // body.
    if (r.screenshot) set_capture("data:image/jpeg;base64,AA");
    // Counted before each row, so that exactly one chat request per question can be checked
    // whatever the earlier rows sent.
    const size_t posts = server_.request_count();
    submit(r.prompt, r.web_search);
    EXPECT_EQ(tools_->calls, r.calls);
    const AssistantView v = view();
    EXPECT_EQ(v.title, r.title);
    EXPECT_EQ(v.note, r.note);
    EXPECT_EQ(v.used_external_data, r.used_external);
    EXPECT_FALSE(v.busy);
    ASSERT_EQ(server_.request_count(), posts + 1);
    const std::string body = last_body();
    if (r.data_type.empty()) {
      EXPECT_EQ(body.find("<untrusted_external_data type="), std::string::npos);
    } else {
      // The body is JSON, so the quotes around the type appear there with a backslash in front;
      // the search text has to contain it too.
      EXPECT_NE(body.find("<untrusted_external_data type=\\\"" + r.data_type + "\\\">"), std::string::npos) << body;
    }
    EXPECT_EQ(body.find("6. Data berita terbaru tidak ditemukan") != std::string::npos, r.no_news_rule);
    // The image part must be there for a screenshot and absent otherwise, so both directions are
    // checked at once.
    EXPECT_EQ(body.find("\"type\":\"image_url\"") != std::string::npos, r.screenshot);
  }
}

TEST_F(WorkerTest, TheToolsDonePublicationChangesOnlyTitleAndExternalData) {
  tools_->web = "- snippet";
  config_.parley_public_apis = false;
  std::optional<AssistantState> during;
  uint64_t before = 0;
  // Notes the generation while the tool still runs, that is, before its result is published.
  tools_->while_searching = [&] { before = view().generation; };
  // The chat request goes out after the tools' publication, so the handler sees the state between
  // that and the reply.
  on_post = [&](const test::RecordedRequest&) { during = state(); };
  submit("harga emas");
  ASSERT_TRUE(during);
  // Exactly one publication lies between the running tool and the chat request.
  EXPECT_EQ(during->generation, before + 1);
  EXPECT_TRUE(during->busy);
  EXPECT_EQ(during->mood, AssistantMood::Waiting);
  // The question is still open, so the answer, its note and its time have to stay empty although
  // the title has already changed.
  EXPECT_EQ(during->answer, "");
  EXPECT_EQ(during->note, "");
  EXPECT_FALSE(during->answered_at);
  EXPECT_EQ(during->question, "harga emas");
  EXPECT_EQ(during->title, "Orvex Ai \u00B7 Web");
  EXPECT_TRUE(during->used_external_data);
  EXPECT_EQ(view().generation, before + 2);  // and the reply
}

TEST_F(WorkerTest, TheReplyIsPublishedAndRemembered) {
  // Covers each clean-up step: outer blanks trimmed, bold marks removed, "\r\n" turned into "\n"
  // and the leading star into a bullet.
  answer_ = "  Ya, **MUSTAHIL** itu.\r\n* coba lagi  ";
  clock_->advance(3s);
  submit("bisa terbang?");
  const AssistantState s = state();
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(s.mood, AssistantMood::Alert);  // the alert words are tested on the lower-cased answer
  EXPECT_EQ(s.answer, "Ya, MUSTAHIL itu.\n\u2022 coba lagi");
  EXPECT_EQ(s.answered_at, clock_->now());
  EXPECT_EQ(s.title, "Orvex Ai");
  // The history and the memory file hold the cleaned text, not the raw reply.
  EXPECT_EQ(s.history.back(), (ChatTurn{"assistant", "Ya, MUSTAHIL itu.\n\u2022 coba lagi"}));
  EXPECT_EQ(load_chat_memory(path()).last_answer, s.answer);
  // A second, harmless answer shows that the mood is worked out afresh for each reply and the
  // alert does not stick.
  answer_ = "Santai saja.";
  submit("oke deh makasih banyak ya");
  EXPECT_EQ(view().mood, AssistantMood::Calm);
}

TEST_F(WorkerTest, AFailureIsPublishedAndNotRemembered) {
  // Plants an old note, so the empty note below proves that a failure clears it.
  core_.state->publish([](AssistantState& s) { s.note = "lama"; });
  status_ = 429;
  submit("jelaskan mesin diesel");
  const AssistantState s = state();
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(s.mood, AssistantMood::Alert);
  EXPECT_EQ(s.answer, "Layanan Orvex Ai sedang sibuk (429).");
  EXPECT_EQ(s.title, "Orvex Ai \u00B7 Gangguan");
  EXPECT_EQ(s.note, "");
  EXPECT_EQ(s.answered_at, clock_->now());
  // Neither the question nor the error text enters the history, and no memory file is created, so
  // a failure cannot become context for later questions.
  EXPECT_TRUE(s.history.empty());
  EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(WorkerTest, ANewSessionWhileAToolRunsCostsNoChatRequestAndPublishesNothing) {
  tools_->web = "- data";
  uint64_t after_new_session = 0;
  tools_->while_searching = [&] {
    // Starting a session makes the running request stale while the worker is still inside the
    // tool.
    chat_new_session(*core_.state, *core_.request_counter);
    after_new_session = view().generation;
  };
  submit("harga emas");
  // The worker checks for staleness again after the tool returns, so the fetched data is dropped
  // before a chat request is spent on it.
  EXPECT_EQ(server_.request_count(), 0u);
  // An unchanged generation means that nothing was published after the new session, not even a
  // title.
  EXPECT_EQ(view().generation, after_new_session);
  EXPECT_EQ(view().title, "Orvex Ai");
  EXPECT_FALSE(view().used_external_data);
}

TEST_F(WorkerTest, ANewSessionDuringASlowChatRequestDropsItsAnswer) {
  // The server's thread starts the new session; the worker gives its request up as soon as it sees
  // that, which can be before that thread has gone on to note the generation: the test waits for it.
  auto noted = std::make_shared<std::promise<uint64_t>>();
  on_post = [this, noted](const test::RecordedRequest&) {
    chat_new_session(*core_.state, *core_.request_counter);
    // Hands the generation to the test's thread; the promise is shared so that it outlives
    // whichever side finishes first.
    noted->set_value(view().generation);
  };
  auto after_new_session = noted->get_future();
  submit("jelaskan mesin diesel");
  // A question given up as stale is not tried again with another model.
  EXPECT_EQ(server_.request_count(), 1u);
  // The wait is bounded, so a handler that never ran fails the test instead of hanging it.
  ASSERT_EQ(after_new_session.wait_for(test::scaled(10s)), std::future_status::ready);
  EXPECT_EQ(view().generation, after_new_session.get());
  EXPECT_EQ(view().answer, "");
  EXPECT_FALSE(view().busy);
  // The dropped answer must not reach the history of the new session either.
  EXPECT_TRUE(state().history.empty());
}

TEST_F(WorkerTest, AMathAnswerDoesNotCancelTheRunningQuestion) {
  (void)chat_quick_action(core_, {"jelaskan mesin diesel"}, config_);
  (void)chat_quick_action(core_, {"3x8"}, config_);
  // The sum is answered on the page at once, before the worker has handled anything; the first
  // question is still in the channel.
  EXPECT_EQ(view().answer, "= 24");
  run();
  // The sum did not make the earlier question stale, so its answer still lands.
  EXPECT_EQ(view().answer, "Jawaban oke.");
}

// A math answer takes the page's question while a question runs; the answer that lands goes under
// its own question, on the page and in the memory file, so a restart shows the pair that belongs
// together. Also for a failure and for a translation.
TEST_F(WorkerTest, AnAnswerLandsUnderItsOwnQuestionAfterAMathAnswer) {
  (void)chat_quick_action(core_, {"jelaskan mesin diesel"}, config_);
  (void)chat_quick_action(core_, {"3x8"}, config_);
  // Sets the scene: the page now shows the sum's question while the other one is pending.
  ASSERT_EQ(view().question, "3x8");
  run();
  EXPECT_EQ(view().question, "jelaskan mesin diesel");
  EXPECT_EQ(view().answer, "Jawaban oke.");
  const PersistedChat saved = load_chat_memory(path());
  EXPECT_EQ(saved.last_prompt, "jelaskan mesin diesel");
  EXPECT_EQ(saved.last_answer, "Jawaban oke.");
  // Rebuilds the state from the saved file as a restart would, and must find the same pair.
  EXPECT_EQ(initial_assistant_state(saved).question, "jelaskan mesin diesel");

  // The same mix-up with a failing service: the error text, too, has to stand under the question
  // that failed.
  status_ = 503;
  (void)chat_quick_action(core_, {"apa kabar dunia"}, config_);
  (void)chat_quick_action(core_, {"2+2"}, config_);
  run();
  EXPECT_EQ(view().question, "apa kabar dunia");
  EXPECT_EQ(view().answer, chat_busy_text(503));

  // And with a translation, where the text to translate takes the place of the question.
  tools_->translation = Translation{"Good morning", "id"};
  (void)chat_quick_action(core_, {"Selamat pagi", true, 1}, config_);
  (void)chat_quick_action(core_, {"1+1"}, config_);
  run();
  EXPECT_EQ(view().question, "Selamat pagi");
  EXPECT_EQ(view().answer, "Good morning");
}

TEST_F(WorkerTest, TheCacheIsPurgedAt240SecondsAtTheStartOfEveryRequest) {
  // A reference into the worker's own cache, so entries with chosen times can be planted and
  // looked up directly.
  ToolCache& cache = worker_->cache();
  cache["kurs:USD"] = {"lama", clock_->now()};
  clock_->advance(1s);
  cache["kurs:EUR"] = {"baru", clock_->now()};
  // An entry dated ahead of the clock has a negative age and must be kept; an unsigned difference
  // would make it look very old.
  cache["future"] = {"nanti", clock_->now() + 1h};
  // The clock is now 240 s past the first entry and 239 s past the second.
  clock_->advance(239s);
  // A capture makes no use of the cache, which shows that the purge does not depend on the kind of
  // request.
  worker_->handle(CaptureScreen{});
  EXPECT_FALSE(cache.contains("kurs:USD"));  // 240 s old
  EXPECT_TRUE(cache.contains("kurs:EUR"));   // 239 s old
  EXPECT_TRUE(cache.contains("future"));
  clock_->advance(999ms);
  worker_->handle(Translate{"a", "en", 99});
  EXPECT_TRUE(cache.contains("kurs:EUR"));  // 239.999 s
  // The last millisecond brings the age to exactly 240 s: the limit itself already counts as
  // expired.
  clock_->advance(1ms);
  submit("halo");
  EXPECT_FALSE(cache.contains("kurs:EUR"));
}

TEST_F(WorkerTest, TheKeyIsTheConfiguredOneElseTheEnvironmentsReadAtEachQuestion) {
  // A configured key of blanks counts as none, and the key from the environment is trimmed before
  // it goes into the header.
  config_.sumopod_api_key = "  ";
  env_.vars["QUARTZNOOK_AI_API_KEY"] = " dari-env \n";
  submit("jelaskan mesin diesel");
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer dari-env");
  env_.vars["QUARTZNOOK_AI_API_KEY"] = "\xFF\xFE";  // not UTF-8: as if unset
  submit("jelaskan mesin bensin");
  // Without a usable key no request is sent: the count stays at one and the question fails with
  // the text for an unavailable service.
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(view().answer, CHAT_UNAVAILABLE_TEXT);
  EXPECT_EQ(view().title, "Orvex Ai \u00B7 Gangguan");
  // The environment still holds the unreadable value; the configured key wins and is trimmed as
  // well.
  config_.sumopod_api_key = " dari-konfigurasi ";
  submit("jelaskan mesin listrik");
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer dari-konfigurasi");

  EXPECT_EQ(resolve_api_key("", [](const char*) { return std::optional<std::string>(); }), "");
  // Both sources have a key here, and the configured one takes precedence.
  EXPECT_EQ(resolve_api_key(" a ", [](const char*) { return std::optional<std::string>("b"); }), "a");
}

TEST(ResolveApiKey, NoLookupHandedInReadsNoEnvironment) {
  // Nobody handed over an environment: the process's own is not read in its place.
  ::setenv("QUARTZNOOK_AI_API_KEY", "dari-proses", 1);
  // The result is kept so that the variable can be removed again before any check runs; a leftover
  // would reach other tests in this process.
  const std::string key = resolve_api_key("", nullptr);
  ::unsetenv("QUARTZNOOK_AI_API_KEY");
  EXPECT_EQ(key, "");
  EXPECT_EQ(resolve_api_key(" dari-konfigurasi ", nullptr), "dari-konfigurasi");
}

TEST_F(WorkerTest, TranslationsAndTheirFailure) {
  tools_->translation = Translation{"\u65E9\u4E0A\u597D", "id"};
  clock_->advance(2s);
  // Target 5 stands for "zh-CN", as the recorded call shows.
  submit("selamat pagi", false, true, 5);
  AssistantState s = state();
  // The only call is the translation: neither a quick answer nor a search is tried for this text.
  EXPECT_EQ(tools_->calls, std::vector<std::string>{"translate:selamat pagi>zh-CN"});
  EXPECT_EQ(s.title, "Google Translate \u00B7 ID \u2192 ZH-CN");
  EXPECT_EQ(s.answer, "\u65E9\u4E0A\u597D");
  EXPECT_EQ(s.question, "selamat pagi");
  EXPECT_EQ(s.mood, AssistantMood::Calm);
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(s.answered_at, clock_->now());
  EXPECT_TRUE(s.history.empty());  // translations are not remembered

  // An empty result from the tool is the ordinary failure, as opposed to the thrown one tested
  // further down.
  tools_->translation.reset();
  submit("terima kasih", false, true, 1);
  s = state();
  EXPECT_EQ(s.title, "Translate gagal");
  EXPECT_EQ(s.answer, "Gagal menerjemahkan (periksa koneksi internet)");
  EXPECT_EQ(s.mood, AssistantMood::Alert);
  EXPECT_EQ(server_.request_count(), 0u);

  // Stale: a new session since it was sent.
  (void)chat_quick_action(core_, {"apa kabar", true, 1}, config_);
  chat_new_session(*core_.state, *core_.request_counter);
  // Taken after the new session, which publishes a change of its own; from here on the stale
  // translation must add none.
  const uint64_t g = view().generation;
  run();
  EXPECT_EQ(view().generation, g);
}

TEST_F(WorkerTest, CapturesWaitForTheNextQuestionAndAFailureDropsTheWaitingOne) {
  tools_->capture = "data:image/jpeg;base64,QUJD";
  (void)chat_quick_action(core_, {"tanya dulu"}, config_);  // busy; the capture must not touch that
  chat_capture_screen(core_);
  // The question was queued first. Taking it out leaves only the capture for run(), so the capture
  // is handled while the question is still open.
  auto ask = receiver_->try_recv();
  ASSERT_TRUE(ask);
  run();
  AssistantState s = state();
  EXPECT_EQ(s.pending_capture, "data:image/jpeg;base64,QUJD");
  EXPECT_EQ(s.title, "Layar tertangkap \u00B7 Tanya apapun");
  // A capture changes only the waiting picture and the title; the open question keeps the page
  // busy and waiting.
  EXPECT_TRUE(s.busy);
  EXPECT_EQ(s.mood, AssistantMood::Waiting);

  // The next capture fails. The older picture has to go, or the next question would be sent with
  // an outdated screen.
  tools_->capture.reset();
  chat_capture_screen(core_);
  run();
  s = state();
  EXPECT_FALSE(s.pending_capture);
  EXPECT_EQ(s.title, "Gagal menangkap layar");
  EXPECT_TRUE(s.busy);
  // Now the question held back is handled, and only its answer ends the busy state.
  worker_->handle(std::move(*ask));
  EXPECT_FALSE(view().busy);
}

TEST_F(WorkerTest, AToolThatThrowsFailsItsRequestTheWayItsKindFails) {
  tools_->fail = true;
  // The quick-answer tool throws. The question ends with the text for a failed connection, and the
  // chat service is not asked in its place.
  submit("kurs dolar");
  EXPECT_EQ(view().answer, "Gagal terhubung ke Orvex Ai. Cek koneksi internetmu.");
  EXPECT_EQ(view().title, "Orvex Ai \u00B7 Gangguan");
  EXPECT_FALSE(view().busy);
  EXPECT_TRUE(state().history.empty());

  // The same exception during a translation gives the translation's own failure text and title.
  submit("halo", false, true, 0);
  EXPECT_EQ(view().answer, "Gagal menerjemahkan (periksa koneksi internet)");
  EXPECT_EQ(view().title, "Translate gagal");

  // A picture has to be waiting beforehand, or its absence below would prove nothing.
  set_capture("data:lama");
  const std::string answer = view().answer;
  chat_capture_screen(core_);
  run();
  EXPECT_FALSE(view().has_capture);
  EXPECT_EQ(view().title, "Gagal menangkap layar");
  // The failed capture changes the title but leaves the last answer readable.
  EXPECT_EQ(view().answer, answer);
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST(WorkerLoop, HandlesRequestsInOrderAndEndsWhenTheChannelCloses) {
  auto state = std::make_shared<SharedAssistant>(initial_assistant_state({}));
  // The counter stands at 1, the number the translation below carries, so that request counts as
  // current.
  auto counter = std::make_shared<RequestCounter>(1);
  auto tools = std::make_shared<StubTools>();
  tools->capture = "data:1";
  auto [tx, rx] = unbounded_channel<AssistantRequest>();
  // Both requests are in the channel before the loop starts, so their order does not depend on
  // timing.
  tx.send(CaptureScreen{});
  tx.send(Translate{"x", "en", 1});
  { auto gone = std::move(tx); }
  // Runs on the test's own thread: it returns only because the sender is gone, after the requests
  // still queued have been handled.
  run_assistant_worker(std::move(rx), state, counter,
                       WorkerSetup{std::make_shared<TestClock>(), {}, false, {}, tools, {}});
  EXPECT_EQ(tools->calls, (std::vector<std::string>{"capture", "translate:x>en"}));
  // The stub has no translation, so the second request ends as a failure, and its title replaces
  // the one from the capture.
  EXPECT_EQ(chat_snapshot(*state).title, "Translate gagal");
  // A publication skipped or made twice would change this number.
  EXPECT_EQ(chat_snapshot(*state).generation, 3u);
}

// A chat service that announces a long answer and sends it a byte at a time, each byte well within
// the read time-out.
test::Reply trickling_reply() {
  // At one byte every 20 seconds the 400,000 bytes would take about 92 days, so in these tests
  // only a deadline or a stale request can end the answer.
  test::Reply r = test::Reply::text(200, std::string(400'000, ' '), "application/json");
  r.chunk_size = 1;
  r.chunk_delay = std::chrono::seconds(20);
  return r;
}

// The worker on its own thread, as the program runs it, on a chat service the test scripts.
class WorkerThreadTest : public testing::ChatFixture {
 protected:
  // Moves the receiver out of the fixture and into the thread, so it can be called only once per
  // test.
  void start(std::chrono::milliseconds deadline) {
    config_.sumopod_api_key = "kunci";
    WorkerSetup setup{std::make_shared<TestClock>(), {}, true, {server_->origin(), true}, {}, env_.lookup()};
    setup.request_deadline = deadline;
    // The thread owns what it captures. The lambda is mutable because it moves those values on
    // into the worker's loop.
    thread_ = std::thread([rx = std::move(*receiver_), state = core_.state, counter = core_.request_counter,
                           setup = std::move(setup)]() mutable {
      run_assistant_worker(std::move(rx), std::move(state), std::move(counter), std::move(setup));
    });
  }
  void TearDown() override {
    // The worker ends when the chat side lets go of the channel; the server's end frees a held answer.
    core_.sender = {};
    // The server is optional so that it can be torn down here, before the join; a worker still
    // waiting for an answer would otherwise keep the join from returning.
    server_.reset();
    // A test that stopped before start() has no thread, and joining that would throw.
    if (thread_.joinable()) thread_.join();
  }
  std::optional<test::HttpTestServer> server_{std::in_place};
  test::FakeEnv env_;
  std::thread thread_;
};

// Each attempt has its deadline for the whole answer: every model's attempt is cut off there and
// the question fails as a time-out does.
TEST_F(WorkerThreadTest, AnAnswerThatTricklesFailsAtTheDeadlineOfEachAttempt) {
  server_->on(std::string(CHAT_PATH), trickling_reply());
  start(std::chrono::milliseconds(300));
  (void)submit_input("jelaskan mesin diesel");
  ASSERT_TRUE(test::eventually([&] { return !view().busy; })) << "still waiting for the trickling answer";
  EXPECT_EQ(view().answer, CHAT_CONNECT_FAILED_TEXT);
  EXPECT_EQ(view().title, TITLE_FAILURE);
  // One request for each model: a cut-off attempt moves on to the next, so the total wait is about
  // 300 ms times the number of models.
  EXPECT_EQ(server_->request_count(), std::size(TEXT_MODELS));
}

// A question whose answer trickles, with a deadline that would not end it: after New the worker
// gives it up at once, and the next question is sent and answered.
TEST_F(WorkerThreadTest, ANewQuestionNeverWaitsBehindAStaleOne) {
  server_->on(std::string(CHAT_PATH), [](const test::RecordedRequest& r) {
    // Both questions arrive on the same path, so the text decides which reply is given. The new
    // session empties the history, so the second request does not repeat the first question.
    if (r.body.find("pertanyaan pertama") != std::string::npos) return trickling_reply();
    return test::Reply::text(200, testing::reply_body("Jawaban kedua."), "application/json");
  });
  // An hour is far longer than the test waits, so the deadline cannot be what frees the worker.
  start(std::chrono::hours(1));
  (void)submit_input("pertanyaan pertama");
  // Waits until the first question has really reached the service. A session started earlier could
  // make it stale before it was sent, and the count of two below would not hold.
  ASSERT_TRUE(test::eventually([&] { return server_->request_count() == 1; }));
  chat_new_session(*core_.state, *core_.request_counter);
  (void)submit_input("pertanyaan kedua");
  // The answer can only appear once the worker has left the trickling reply, as one thread handles
  // the requests in turn.
  EXPECT_TRUE(test::eventually([&] { return view().answer == "Jawaban kedua."; }))
      << "the new question waited behind the stale one";
  EXPECT_EQ(view().question, "pertanyaan kedua");
  EXPECT_EQ(server_->request_count(), 2u) << "the stale question tried no other model";
}

}  // namespace
}  // namespace qn::assistant
