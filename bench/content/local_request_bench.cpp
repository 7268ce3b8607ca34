/*
 * Measures how long the compiled-in content takes to answer a request, from the full path through
 * answer_local_request down to a bare key lookup. The request benchmarks share answer(), which
 * builds the settings once and passes the same address in each pass.
 */
#include <string>

#include <benchmark/benchmark.h>

#include "content/local_request.hpp"

namespace {

constexpr std::string_view local_origin = "ondrava://localhost";
constexpr std::string_view window_origin = "https://app.ondrava.com";

void answer(benchmark::State& state, const std::string& url) {
  const ondrava::SecuritySettings security;
  for (auto _ : state) {
    auto response = ondrava::answer_local_request(ondrava::compiled_content_bundle(), security,
                                                  local_origin, url, window_origin);
    benchmark::DoNotOptimize(response);
  }
}

void BM_LocalRequestRoot(benchmark::State& state) {
  answer(state, std::string(local_origin) + "/");
}

// Three missed keys before the last fallback.
void BM_LocalRequestDeepMissing(benchmark::State& state) {
  // The query and fragment make the address parser work too, beyond the missed keys.
  answer(state, std::string(local_origin) + "/deep/missing/path/to/style.css?x=1#y");
}

// The floor for the figures above: one key that needs no address parsing.
void BM_ContentLookup(benchmark::State& state) {
  for (auto _ : state) {
    auto page = ondrava::compiled_content_bundle().lookup("/index.html");
    benchmark::DoNotOptimize(page);
  }
}

}  // namespace

BENCHMARK(BM_LocalRequestRoot);
BENCHMARK(BM_LocalRequestDeepMissing);
BENCHMARK(BM_ContentLookup);
