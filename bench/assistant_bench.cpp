// The assistant's costs on the overlay thread: the math preview the chat page evaluates every frame
// while something is typed (an expression, and a question that is none), and the snapshot the page
// and the frame key take every frame.
#include <benchmark/benchmark.h>

#include "assistant/chat.h"
#include "assistant/math.h"

namespace {

void BM_EvaluateExpression(benchmark::State& state) {
  for (auto _ : state) {
    auto result = qn::assistant::evaluate("hitung 15% dari 200.000 + 1,5jt x 2");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_EvaluateExpression);

void BM_EvaluateQuestion(benchmark::State& state) {
  for (auto _ : state) {
    auto result = qn::assistant::evaluate("berapa harga tiket kereta jakarta ke bandung untuk 2 orang besok pagi?");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_EvaluateQuestion);

void BM_ChatSnapshot(benchmark::State& state) {
  qn::assistant::AssistantState s = qn::assistant::initial_assistant_state({});
  s.question = "jelaskan cara kerja mesin diesel dengan singkat";
  s.answer = std::string(900, 'a');
  for (int i = 0; i < 8; ++i) s.history.push_back({"user", std::string(200, 'h')});
  qn::assistant::SharedAssistant shared(std::move(s));
  for (auto _ : state) {
    auto view = qn::assistant::chat_snapshot(shared);
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_ChatSnapshot);

}  // namespace
