#include <optional>

#include <benchmark/benchmark.h>

#include "descriptor/app_descriptor.hpp"

namespace {

// Start-up waits for this on its worker thread before any window exists. The
// record lives until the process ends, so its destruction is kept out of the
// figure.
void BM_BuildAppDescriptor(benchmark::State& state) {
  std::optional<ondrava::Result<ondrava::AppDescriptor>> descriptor;
  for (auto _ : state) {
    descriptor.emplace(ondrava::build_app_descriptor());
    state.PauseTiming();
    if (!*descriptor) {
      state.SkipWithError(descriptor->error().description.c_str());
      break;
    }
    descriptor.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildAppDescriptor)->Unit(benchmark::kMicrosecond);

// Building and dropping the record in one go, for comparison.
void BM_BuildAndDropAppDescriptor(benchmark::State& state) {
  for (auto _ : state) {
    auto descriptor = ondrava::build_app_descriptor();
    benchmark::DoNotOptimize(descriptor);
  }
}
BENCHMARK(BM_BuildAndDropAppDescriptor)->Unit(benchmark::kMicrosecond);

void BM_ParseVersion(benchmark::State& state) {
  for (auto _ : state) {
    auto version = ondrava::parse_semantic_version("1.0.20-rc.1+build.5");
    benchmark::DoNotOptimize(version);
  }
}
BENCHMARK(BM_ParseVersion);

}  // namespace
