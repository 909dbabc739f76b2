// The configuration file's costs: reading and normalising the defaults file (once per start) and
// serialising the record (once per change in the settings window).
#include <benchmark/benchmark.h>

#include "app/config_file.h"

namespace {

void BM_ParseAndNormaliseDefaults(benchmark::State& state) {
  const std::string text = qn::app::serialize_config(qn::app::AppConfig::defaults());
  for (auto _ : state) {
    auto config = qn::app::parse_config(text);
    benchmark::DoNotOptimize(config);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndNormaliseDefaults);

void BM_SerialiseDefaults(benchmark::State& state) {
  const qn::app::AppConfig config;
  for (auto _ : state) {
    std::string bytes = qn::app::serialize_config(config);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_SerialiseDefaults);

}  // namespace
