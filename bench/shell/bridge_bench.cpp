// One bridge round trip through the shell on the recording backend: parse the
// message, check the key, consult the permission table, dispatch to the group
// and build the answer script.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "descriptor/app_descriptor.hpp"
#include "shell/application.hpp"
#include "shell/testing/recording_backend.hpp"

namespace {

using namespace ondrava;

// The application is declared last and so destroyed first, while the backend and system it was
// started with still exist.
struct StartedShell {
  shell::testing::RecordingBackend backend;
  shell::testing::FakeSystem system;
  std::unique_ptr<shell::Application> app;

  StartedShell() {
    auto descriptor = build_app_descriptor();
    auto created = shell::Application::create_with_defaults();
    // A constructor has no benchmark state to report through, so a failed start ends the process
    // rather than timing a half-started shell.
    if (!descriptor || !created) std::abort();
    app = std::move(*created);
    if (!app->start(std::move(*descriptor), backend, system) || !app->run()) std::abort();
  }

  // Needs the started application, because the key in the message must be the one that this
  // instance made.
  std::string message(std::string_view command, const nlohmann::json& args) const {
    return nlohmann::json{{"key", std::string(app->invocation_key())},
                          {"doc", "0123456789abcdef0123456789abcdef"},
                          {"id", 12345},
                          {"cmd", std::string(command)},
                          {"args", args}}
        .dump();
  }
};

// Start-up and the building of the message stay outside the loop; each pass posts the same text
// with the same id.
void round_trip(benchmark::State& state, std::string_view command, std::string_view page,
                nlohmann::json args) {
  StartedShell shell;
  std::string body = shell.message(command, args);
  // Relies on start() or run() having created a window through the backend.
  shell::WindowId window = shell.backend.created_windows.front().id;
  for (auto _ : state) {
    // The answer must be recorded before post() returns, since the next line reads the last
    // script.
    shell.backend.post(window, body, std::string(page));
    benchmark::DoNotOptimize(shell.backend.scripts.back().script.data());
    // Keep the record from growing without bound.
    if (shell.backend.scripts.size() > 1024) shell.backend.scripts.clear();
  }
}

void BM_LocalCallAnswered(benchmark::State& state) {
  round_trip(state, "plugin:app|version", "http://ondrava.localhost/index.html",
             nlohmann::json::object());
}
BENCHMARK(BM_LocalCallAnswered);

// The last part climbs out of the one before it, so the join has a parent step to deal with.
void BM_LocalPathJoin(benchmark::State& state) {
  round_trip(state, "plugin:path|join", "http://ondrava.localhost/index.html",
             {{"paths", {"/home/user", "documents", "../a.txt"}}});
}
BENCHMARK(BM_LocalPathJoin);

// A refusal must leave a script as well, because round_trip reads one after each post.
void BM_RemoteCallRefused(benchmark::State& state) {
  round_trip(state, "plugin:window|title", "https://app.ondrava.com/login.php",
             nlohmann::json::object());
}
BENCHMARK(BM_RemoteCallRefused);

}  // namespace
