// The chat page's operations on the shared state: what a submit sends, what it answers at once,
// when it refuses, and what a new conversation leaves behind, in the state and in the memory file.
#include "assistant/chat.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/config.h"
#include "chat_fixture.h"
#include "support/desktop.h"
#include "support/temp_dir.h"
#include "support/threads.h"

namespace qn::assistant {
namespace {

namespace fs = std::filesystem;

// Runs the chat operations on a core with no worker behind its channel, so a test can compare the
// state, the request counter and the request waiting in the channel after a call. Nothing answers
// in these tests: a question or translation leaves the state busy until chat_new_session, and that
// call takes a request number of its own. The handle tests repeat the path through ChatAssistant
// on the same core. The StartAssistant tests leave the fixture, go through start_assistant, and
// poll for what the worker thread does.
class ChatOperations : public testing::ChatFixture {
 protected:
  ChatOperations() {
    // The blanks around the key let the Ask test tell a key passed on as it stands from one
    // trimmed on the way.
    config_.sumopod_api_key = " kunci ";
    config_.parley_style = "galak_asik";
  }
  QuickActionResult submit(std::string input, bool translate = false, uint64_t target = 1, bool web = false) {
    return submit_input(std::move(input), translate, target, web);
  }
};

// The record's last exchange comes back as the question and answer on show. Busy, the capture and
// the answer time start unset, since the record has no member for them.
TEST(ChatStartUp, TheStateComesFromTheMemoryRecord) {
  PersistedChat memory;
  memory.last_prompt = "tadi";
  memory.last_answer = "jawab";
  memory.summary = "ringkas";
  memory.user_facts = {"nama saya Budi"};
  memory.history = {{"user", "tadi"}, {"assistant", "jawab"}};
  memory.project_notes = {{"ORVEX", {"catatan"}}};
  const AssistantState s = initial_assistant_state(memory);
  EXPECT_EQ(s.question, "tadi");
  EXPECT_EQ(s.answer, "jawab");
  EXPECT_EQ(s.title, "Orvex Ai");
  EXPECT_EQ(s.note, "");
  EXPECT_EQ(s.history, memory.history);
  EXPECT_EQ(s.summary, "ringkas");
  EXPECT_EQ(s.user_facts, memory.user_facts);
  EXPECT_EQ(s.project_notes, memory.project_notes);
  EXPECT_FALSE(s.pending_capture);
  EXPECT_FALSE(s.answered_at);
  // The first generation is 1, so the first publication after start-up shows as 2.
  EXPECT_EQ(s.generation, 1u);
  EXPECT_FALSE(s.busy);
  EXPECT_FALSE(s.used_external_data);
  EXPECT_EQ(s.mood, AssistantMood::Calm);
}

TEST_F(ChatOperations, AQuestionSendsAskWithRequestIdTwoAndMarksTheStateBusy) {
  // Each field gets a value first, so that what a submit empties (answer, note) can be told from
  // what it copies into the request (history, summary, facts, notes).
  core_.state->publish([](AssistantState& s) {
    s.answer = "lama";
    s.note = "catatan";
    s.history = {{"user", "a"}, {"assistant", "b"}};
    s.summary = "ringkasan";
    s.user_facts = {"fakta"};
    s.project_notes = {{"ORVEX", {"n"}}};
  });
  // Read after the setup above, whose publish moves the generation too; the + 1 below then counts
  // the submit alone.
  const uint64_t generation = view().generation;
  EXPECT_TRUE(submit("  apa kabar dunia?  ", false, 1, true).clear_input);

  const AssistantView v = view();
  EXPECT_TRUE(v.busy);
  EXPECT_EQ(v.mood, AssistantMood::Waiting);
  EXPECT_EQ(v.question, "apa kabar dunia?");
  EXPECT_EQ(v.answer, "");
  EXPECT_EQ(v.note, "");
  EXPECT_EQ(v.title, "Orvex Ai");
  EXPECT_FALSE(v.answered_at);
  // One step for the whole submit: busy, the new question and the emptied answer arrive in a
  // single publication, so no snapshot pairs the new question with the old answer.
  EXPECT_EQ(v.generation, generation + 1);
  // The fixture starts the counter at 1; the submit takes 2, and the request carries the same
  // number.
  EXPECT_EQ(counter(), 2u);

  auto request = take();
  ASSERT_TRUE(request);
  const Ask& ask = std::get<Ask>(*request);
  EXPECT_EQ(ask.prompt, "apa kabar dunia?");
  EXPECT_EQ(ask.api_key, " kunci ");  // the worker trims it
  EXPECT_EQ(ask.style, "galak_asik");
  // The history holds only the turns before this question; the question itself travels as the
  // prompt.
  EXPECT_EQ(ask.history, (std::vector<ChatTurn>{{"user", "a"}, {"assistant", "b"}}));
  EXPECT_EQ(ask.summary, "ringkasan");
  EXPECT_EQ(ask.user_facts, std::vector<std::string>{"fakta"});
  EXPECT_EQ(ask.project_notes, (ProjectNotes{{"ORVEX", {"n"}}}));
  EXPECT_FALSE(ask.screenshot);
  EXPECT_EQ(ask.request_id, 2u);
  EXPECT_TRUE(ask.web_search);
  EXPECT_TRUE(ask.public_apis);
  // Exactly one request per submit.
  EXPECT_FALSE(take());
}

TEST_F(ChatOperations, ThePublicApiSwitchGatesTheQuickAnswersOfTypedQuestions) {
  // The switch is on by default, as the Ask test relies on. Web search is a flag apart: it follows
  // the submit's own argument, which is false here.
  config_.parley_public_apis = false;
  submit("kurs dolar");
  auto request = take();
  ASSERT_TRUE(request);
  EXPECT_FALSE(std::get<Ask>(*request).public_apis);
  EXPECT_FALSE(std::get<Ask>(*request).web_search);
}

TEST_F(ChatOperations, ASubmitWhileBusySendsNothingButEmptiesTheInput) {
  submit("pertama");
  // Empties the channel, so that a request found further down could only come from the refused
  // submits. Taking it does not end busy.
  ASSERT_TRUE(take());
  const AssistantView before = view();
  EXPECT_TRUE(submit("kedua").clear_input);
  // A translation is refused by the same busy state as a question.
  EXPECT_TRUE(submit("teks", true, 0).clear_input);
  EXPECT_FALSE(take());
  EXPECT_EQ(counter(), 2u);
  const AssistantView after = view();
  // A refused submit publishes nothing: the generation stands still and "kedua" is dropped without
  // a trace in the state.
  EXPECT_EQ(after.generation, before.generation);
  EXPECT_EQ(after.question, "pertama");
}

TEST_F(ChatOperations, AnEmptySubmitWithACaptureAsksAboutTheScreen) {
  // Blanks alone, with no capture waiting, are no question: nothing goes out and no request number
  // is taken.
  EXPECT_FALSE(submit("   ").clear_input);
  EXPECT_FALSE(take());
  EXPECT_EQ(counter(), 1u);

  set_capture("data:image/jpeg;base64,AAAA");
  EXPECT_FALSE(submit("", true).clear_input);  // not in translate mode
  EXPECT_FALSE(take());
  EXPECT_TRUE(view().has_capture);

  // The same blank input now sends a request, yet clear_input stays false. The result therefore
  // tells what to do with the input field, not whether something was sent.
  EXPECT_FALSE(submit(" ").clear_input);
  auto request = take();
  ASSERT_TRUE(request);
  const Ask& ask = std::get<Ask>(*request);
  EXPECT_EQ(ask.prompt, SCREEN_COMMENT_PROMPT);
  EXPECT_EQ(ask.screenshot, "data:image/jpeg;base64,AAAA");
  EXPECT_FALSE(ask.web_search);
  // Off although the configuration's switch is on: that switch counts for typed questions, not for
  // the built-in prompt about the screen.
  EXPECT_FALSE(ask.public_apis);
  EXPECT_FALSE(view().has_capture);  // it went with the question
}

TEST_F(ChatOperations, ArithmeticIsAnsweredAtOnceWithoutARequest) {
  // A note is planted so that its removal by the instant answer can be seen.
  core_.state->publish([](AssistantState& s) { s.note = "n"; });
  EXPECT_TRUE(submit(" 3x8 ").clear_input);
  const AssistantView v = view();
  EXPECT_EQ(v.title, "Math Instan");
  EXPECT_EQ(v.question, "3x8");
  EXPECT_EQ(v.answer, "= 24");
  EXPECT_EQ(v.note, "");
  // The answer is in the state before the submit returns, so the page never has to wait and a next
  // submit would not be refused.
  EXPECT_FALSE(v.busy);
  EXPECT_FALSE(v.answered_at);
  EXPECT_EQ(v.mood, AssistantMood::Calm);
  EXPECT_FALSE(take());
  // A local answer takes no request number; the counter keeps the fixture's 1.
  EXPECT_EQ(counter(), 1u);
}

TEST_F(ChatOperations, ATranslationSendsTheTargetCodeOfTheChip) {
  EXPECT_TRUE(submit(" selamat pagi ", true, 5).clear_input);
  const AssistantView v = view();
  EXPECT_TRUE(v.busy);
  EXPECT_EQ(v.mood, AssistantMood::Waiting);
  EXPECT_EQ(v.title, "Google Translate");
  EXPECT_EQ(v.question, "selamat pagi");
  auto request = take();
  ASSERT_TRUE(request);
  const Translate& t = std::get<Translate>(*request);
  EXPECT_EQ(t.text, "selamat pagi");
  EXPECT_EQ(t.target, "zh-CN");
  EXPECT_EQ(t.request_id, 2u);
  // 3x8 in translate mode is text to translate, not arithmetic.
  chat_new_session(*core_.state, *core_.request_counter);
  // The first translation was never answered, so without the new session above this submit would
  // be refused as busy.
  submit("3x8", true, 42);
  auto next = take();
  ASSERT_TRUE(next);
  EXPECT_EQ(std::get<Translate>(*next).target, "en");  // past the last chip
  // The first translation took 2, the new session 3, this one 4.
  EXPECT_EQ(std::get<Translate>(*next).request_id, 4u);
}

TEST_F(ChatOperations, CaptureButtonAnnouncesAndDropsWithoutTouchingBusy) {
  // Leaves a question unanswered, so that the capture runs while the state is busy.
  submit("pertanyaan");
  ASSERT_TRUE(take());
  const uint64_t g = view().generation;
  chat_capture_screen(core_);
  EXPECT_EQ(view().title, "Menangkap layar...");
  EXPECT_EQ(view().generation, g + 1);
  // Busy still belongs to the question. The capture neither sets nor ends it, and only the title
  // and the generation show that it began.
  EXPECT_TRUE(view().busy);
  EXPECT_EQ(view().mood, AssistantMood::Waiting);
  auto request = take();
  ASSERT_TRUE(request);
  EXPECT_TRUE(std::holds_alternative<CaptureScreen>(*request));
  // The question took 2; a capture takes no number.
  EXPECT_EQ(counter(), 2u);

  chat_set_ready(*core_.state);  // nothing waiting: the title and the generation move all the same
  EXPECT_EQ(view().title, "Parley \u00B7 Siap");
  // One step for the capture and one for the ready title, counted from g.
  EXPECT_EQ(view().generation, g + 2);
  set_capture("data:x");
  chat_set_ready(*core_.state);
  EXPECT_FALSE(view().has_capture);
}

TEST_F(ChatOperations, ANewSessionClearsTheConversationKeepsFactsAndNotesAndSavesTheFile) {
  // Every field is given a value it does not start with, so a reset that forgets one of them fails
  // here.
  core_.state->publish([](AssistantState& s) {
    s.question = "q";
    s.answer = "a";
    s.note = "n";
    s.summary = "s";
    s.history = {{"user", "q"}, {"assistant", "a"}};
    s.user_facts = {"nama saya Budi"};
    s.project_notes = {{"quartzNook", {"cubby?"}}};
    s.pending_capture = "data:x";
    s.answered_at = Instant{};
    s.busy = true;
    s.used_external_data = true;
    s.mood = AssistantMood::Alert;
    s.title = "Orvex Ai \u00B7 Web";
  });
  // Read after the publish above, which counts as a step itself.
  const uint64_t g = view().generation;
  chat_new_session(*core_.state, *core_.request_counter);
  // The number moves although no request is sent, from 1 to 2. Any request sent before the new
  // session thereby carries a number below the counter.
  EXPECT_EQ(counter(), 2u);
  core_.state->read([&](const AssistantState& s) {
    EXPECT_EQ(s.question, "");
    EXPECT_EQ(s.answer, "");
    EXPECT_EQ(s.note, "");
    EXPECT_EQ(s.summary, "");
    EXPECT_TRUE(s.history.empty());
    EXPECT_FALSE(s.answered_at);
    EXPECT_FALSE(s.busy);
    EXPECT_EQ(s.mood, AssistantMood::Calm);
    EXPECT_FALSE(s.pending_capture);
    EXPECT_FALSE(s.used_external_data);
    EXPECT_EQ(s.title, "Orvex Ai");
    // All the resets land in one publication, so no snapshot shows a half-cleared conversation.
    EXPECT_EQ(s.generation, g + 1);
    EXPECT_EQ(s.user_facts, std::vector<std::string>{"nama saya Budi"});
    // The state is const in here, so the lookup uses at(); a lost key throws and fails the test.
    EXPECT_EQ(s.project_notes.at("quartzNook"), std::vector<std::string>{"cubby?"});
  });
  // Read without waiting: the file is written by the time chat_new_session returns. The facts and
  // notes are still in it, while the last prompt and answer are empty, so a restart does not bring
  // the old exchange back.
  EXPECT_EQ(test::file_text(path()),
            "{\n"
            "  \"summary\": \"\",\n"
            "  \"user_facts\": [\n"
            "    \"nama saya Budi\"\n"
            "  ],\n"
            "  \"project_notes\": {\n"
            "    \"quartzNook\": [\n"
            "      \"cubby?\"\n"
            "    ]\n"
            "  },\n"
            "  \"history\": [],\n"
            "  \"last_prompt\": \"\",\n"
            "  \"last_answer\": \"\"\n"
            "}");
}

TEST_F(ChatOperations, WithTheWorkerGoneAQuestionStaysBusyUntilANewSession) {
  // Destroying the receiving end is what a dead worker looks like to the core: the next send
  // reaches nobody.
  receiver_.reset();
  submit("halo");
  EXPECT_TRUE(view().busy);
  EXPECT_EQ(view().mood, AssistantMood::Waiting);
  submit("lagi");
  // "lagi" was refused as busy before it could take a number, so only "halo" counts.
  EXPECT_EQ(counter(), 2u);
  chat_new_session(*core_.state, *core_.request_counter);
  EXPECT_FALSE(view().busy);
}

TEST_F(ChatOperations, TheHandleServesTheOverlaysContract) {
  // Built on the fixture's core, so take() sees what the handle sends and the handle's snapshot
  // shows the same state.
  ChatAssistant handle(core_);
  EXPECT_TRUE(handle.chat_quick_action({"2 pangkat 10"}, config_).clear_input);
  EXPECT_EQ(handle.chat_snapshot().answer, "= 1.024");
  handle.chat_capture_screen();
  EXPECT_TRUE(std::holds_alternative<CaptureScreen>(*take()));
  handle.chat_set_ready();
  EXPECT_EQ(handle.chat_snapshot().title, "Parley \u00B7 Siap");
  handle.chat_new_session();
  EXPECT_EQ(handle.chat_snapshot().answer, "");
}

// The frame key asks only for the generation: it moves with every publication the snapshot shows.
TEST_F(ChatOperations, TheHandlesGenerationIsTheSnapshots) {
  ChatAssistant handle(core_);
  uint64_t last = handle.chat_generation();
  EXPECT_EQ(last, handle.chat_snapshot().generation);
  // Three kinds of publication: an instant answer, a changed title, a cleared conversation. The
  // first is arithmetic on purpose, as a question would leave the state busy.
  const std::vector<std::function<void()>> steps = {
      [&] { (void)handle.chat_quick_action({"2 pangkat 10"}, config_); },
      [&] { handle.chat_set_ready(); },
      [&] { handle.chat_new_session(); },
  };
  for (const auto& step : steps) {
    step();
    EXPECT_EQ(handle.chat_generation(), handle.chat_snapshot().generation);
    EXPECT_GT(handle.chat_generation(), last);
    // Moved up after each step, so every single step has to raise the generation, not just the
    // three together.
    last = handle.chat_generation();
  }
}

// A tool that only captures, for the thread test.
struct CapturingTools final : AssistantTools {
  std::optional<QuickAnswer> quick_answer(http::HttpClient&, std::string_view, ToolCache&) override { return {}; }
  bool is_news_intent(std::string_view, std::span<const ChatTurn>) override { return false; }
  std::string search_query(std::string_view p, std::span<const ChatTurn>) override { return std::string(p); }
  std::optional<std::string> fetch_news(http::HttpClient&, ToolCache&, std::string_view, bool,
                                        const http::AbandonCheck&) override {
    return {};
  }
  std::optional<std::string> web_search(http::HttpClient&, std::string_view) override { return {}; }
  std::optional<Translation> translate(http::HttpClient&, std::string_view, std::string_view) override { return {}; }
  // The only tool result with content; it is what turns has_capture true in the thread test.
  std::optional<std::string> capture_screen() override { return "data:image/jpeg;base64,AA"; }
};

TEST(StartAssistant, ReadsTheMemoryFileAndRunsTheWorkerUntilTheHandleIsDropped) {
  test::TempDir dir;
  const fs::path memory = dir.path() / "parley_history.json";
  save_chat_memory(PersistedChat{.user_facts = {"nama saya Budi"}, .last_prompt = "tadi", .last_answer = "begitu"},
                   memory);
  AssistantSetup setup;
  setup.memory_path = memory;
  setup.worker.clock = std::make_shared<TestClock>();
  setup.worker.tools = std::make_shared<CapturingTools>();
  auto started = start_assistant(std::move(setup));
  // start_assistant can also hand out an AbsentAssistant, so the cast tells whether the worker
  // really runs; core() is reached through ChatAssistant.
  auto* handle = dynamic_cast<ChatAssistant*>(started.get());
  ASSERT_TRUE(handle);
  const AssistantView start = handle->chat_snapshot();
  EXPECT_EQ(start.question, "tadi");
  EXPECT_EQ(start.answer, "begitu");
  EXPECT_EQ(start.title, "Orvex Ai");
  EXPECT_EQ(start.generation, 1u);
  EXPECT_EQ(handle->core().request_counter->load(), 1u);
  EXPECT_EQ(handle->core().state->read([](const AssistantState& s) { return s.user_facts; }),
            std::vector<std::string>{"nama saya Budi"});

  // The worker thread answers; once the handle is gone it ends and lets go of the state.
  handle->chat_capture_screen();
  // The capture arrives from another thread, so the test polls, for ten seconds at most, instead
  // of checking once.
  EXPECT_TRUE(test::eventually([&] { return handle->chat_snapshot().has_capture; }, std::chrono::seconds(10)));
  // A weak pointer, because a shared one held here would itself keep the state alive and the wait
  // below could never succeed.
  const std::weak_ptr<SharedAssistant> state = handle->core().state;
  // From here on handle points to a destroyed object and must not be used.
  started.reset();
  EXPECT_TRUE(test::eventually([&] { return state.expired(); }, std::chrono::seconds(10)));
}

// Not a chat whose questions go nowhere and stay busy for ever.
TEST(StartAssistant, AWorkerThatCannotStartGivesTheAbsentAssistant) {
  const int code = test::without_new_threads([] {
    AssistantSetup setup;
    setup.worker.clock = std::make_shared<TestClock>();
    setup.worker.tools = std::make_shared<CapturingTools>();
    auto handle = start_assistant(std::move(setup));
    // The verdict leaves the lambda as a number: 0 for the absent assistant, 1 for anything else,
    // a live ChatAssistant included.
    return dynamic_cast<AbsentAssistant*>(handle.get()) != nullptr ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace qn::assistant
