// Parse times of the addresses the application and its pages use.

#include <benchmark/benchmark.h>

#include "parsers/url.hpp"

namespace {

void parse_start_url(benchmark::State& state) {
  for (auto _ : state) {
    auto url = ondrava::parse_url("https://app.ondrava.com/login.php");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(parse_start_url);

// The host has two zero runs of equal length, the costly case for finding which one to shorten;
// the port differs from the https default, so it has to be kept.
void parse_ipv6_host(benchmark::State& state) {
  for (auto _ : state) {
    auto url = ondrava::parse_url("https://[2001:db8:0:0:1:0:0:1]:8443/login.php?lang=en");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(parse_ipv6_host);

void parse_relative_against_base(benchmark::State& state) {
  // The base is parsed once outside the loop, so only the relative address is timed.
  const auto base = ondrava::parse_url("https://app.ondrava.com/agency/bookings/list.php?page=2");
  if (!base) {
    state.SkipWithError(base.error().description.c_str());
    return;
  }
  for (auto _ : state) {
    auto url = ondrava::parse_url("../offers/./view.php?id=42#details", &*base);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(parse_relative_against_base);

// Each optional part is present, so href() has nothing to skip.
void serialise_href(benchmark::State& state) {
  const auto url = ondrava::parse_url("https://user:pw@app.ondrava.com:8443/a/b/c?q=1#f");
  if (!url) {
    state.SkipWithError(url.error().description.c_str());
    return;
  }
  for (auto _ : state) {
    auto href = url->href();
    benchmark::DoNotOptimize(href);
  }
}
BENCHMARK(serialise_href);

}  // namespace
