/*
 * Times the permission check at two depths: check_call, which looks up the grants for a command,
 * and decide_call, which also gets the registered command groups. The cases share one table and
 * differ in command or page origin, so the gap between two figures shows what that one difference
 * costs. Building the table is timed separately at the end.
 */
#include <array>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "permissions/check_call.hpp"

namespace {

using namespace ondrava::permissions;

// Built on the first call and kept for the process, so later passes pay only for the reference.
const PermissionTable& table() {
  static const PermissionTable built = *build_permission_table();
  return built;
}

const CallOrigin local = LocalPage{};
const CallOrigin remote = RemotePage{"https://app.ondrava.com/login.php"};

void CheckCallHit(benchmark::State& state) {
  for (auto _ : state) {
    auto grants =
        check_call(table(), "plugin:window|internal_toggle_maximize", "main", "main", local);
    benchmark::DoNotOptimize(grants);
  }
}
BENCHMARK(CheckCallHit);

// Window, view and origin match those of the hit; only the command differs.
void CheckCallMissUnknownIdentifier(benchmark::State& state) {
  for (auto _ : state) {
    auto grants = check_call(table(), "plugin:window|start_dragging", "main", "main", local);
    benchmark::DoNotOptimize(grants);
  }
}
BENCHMARK(CheckCallMissUnknownIdentifier);

void CheckCallMissRemotePage(benchmark::State& state) {
  for (auto _ : state) {
    auto grants = check_call(table(), "plugin:window|title", "main", "main", remote);
    benchmark::DoNotOptimize(grants);
  }
}
BENCHMARK(CheckCallMissRemotePage);

constexpr std::array<std::string_view, 4> window_commands{"title", "inner_size", "outer_size",
                                                          "internal_toggle_maximize"};
constexpr std::array<std::string_view, 1> channel_commands{"fetch"};
// The lists stand in for what a running shell registers, so decide_call can be timed without
// starting one.
const std::array<RegisteredGroup, 2> groups{
    {{"window", window_commands}, {"__channel", channel_commands}}};

void DecideCallPasses(benchmark::State& state) {
  const BridgeCall call{"plugin:window|title", "main", "main", local};
  for (auto _ : state) {
    auto decision = decide_call(table(), call, groups);
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(DecideCallPasses);

void DecideCallRefusesRemotePage(benchmark::State& state) {
  const BridgeCall call{"plugin:window|title", "main", "main", remote};
  for (auto _ : state) {
    auto decision = decide_call(table(), call, groups);
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(DecideCallRefusesRemotePage);

// The origin is the remote one used in the refusal above, so the two figures differ only by
// command and group.
void DecideCallChannelFetch(benchmark::State& state) {
  const BridgeCall call{"plugin:__channel|fetch", "main", "main", remote};
  for (auto _ : state) {
    auto decision = decide_call(table(), call, groups);
    benchmark::DoNotOptimize(decision);
  }
}
BENCHMARK(DecideCallChannelFetch);

// The result is dropped in each pass, so its destruction is part of the figure.
void BuildPermissionTable(benchmark::State& state) {
  for (auto _ : state) {
    auto built = build_permission_table();
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BuildPermissionTable);

}  // namespace
