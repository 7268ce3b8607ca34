#pragma once

// A started shell on the recording backend, with the program's own descriptor,
// and helpers to act as a page and read the answers.

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "descriptor/app_descriptor.hpp"
#include "shell/application.hpp"
#include "shell/testing/recording_backend.hpp"

namespace ondrava::shell::test {

inline constexpr std::string_view local_page = "http://ondrava.localhost/index.html";
inline constexpr std::string_view remote_page = "https://app.ondrava.com/login.php";
// The token the bridge script of the playing page drew for its document.
inline constexpr std::string_view page_token = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

struct Answer {
  std::string document;
  std::uint64_t callback = 0;
  bool ok = false;
  nlohmann::json value;
};

// Reads back an answer script:
// "<guard>.answer("<token>",<id>,<true|false>,<json>);". Fails the test (and
// returns nullopt) for any other shape.
inline std::optional<Answer> read_answer(const std::string& script) {
  const std::string marker = "window.__ondrava&&window.__ondrava.answer(\"";
  if (!script.starts_with(marker) || !script.ends_with(");")) {
    ADD_FAILURE() << "not an answer script: " << script;
    return std::nullopt;
  }
  std::string inner = script.substr(marker.size(), script.size() - marker.size() - 2);
  auto quote = inner.find("\",");
  if (quote == std::string::npos) {
    ADD_FAILURE() << "no document token in: " << script;
    return std::nullopt;
  }
  Answer answer;
  answer.document = inner.substr(0, quote);
  inner = inner.substr(quote + 2);
  auto comma = inner.find(',');
  answer.callback = std::stoull(inner.substr(0, comma));
  std::string rest = inner.substr(comma + 1);
  if (rest.starts_with("true,")) {
    answer.ok = true;
    rest = rest.substr(5);
  } else if (rest.starts_with("false,")) {
    rest = rest.substr(6);
  } else {
    ADD_FAILURE() << "no outcome in: " << script;
    return std::nullopt;
  }
  answer.value = nlohmann::json::parse(rest, nullptr, false);
  if (answer.value.is_discarded()) {
    ADD_FAILURE() << "the value is not one JSON text: " << rest;
    return std::nullopt;
  }
  return answer;
}

class ShellFixture : public ::testing::Test {
 protected:
  // Starts the shell with `descriptor` (the program's own when absent) and
  // runs its loop once, which creates the start windows.
  void start(std::optional<AppDescriptor> descriptor = std::nullopt) {
    if (!descriptor) {
      auto built = build_app_descriptor();
      ASSERT_TRUE(built) << built.error().description;
      descriptor.emplace(std::move(*built));
    }
    auto created = Application::create_with_defaults();
    ASSERT_TRUE(created) << created.error().description;
    app = std::move(*created);
    auto started = app->start(std::move(*descriptor), backend, system);
    ASSERT_TRUE(started) << started.error().description;
    auto ran = app->run();
    ASSERT_TRUE(ran) << ran.error().description;
    ASSERT_FALSE(backend.created_windows.empty());
  }

  WindowId main_window() const { return backend.created_windows.front().id; }

  std::string message(std::string_view command, const nlohmann::json& args,
                      std::uint64_t callback = 7, std::string_view token = page_token) const {
    return nlohmann::json{{"key", std::string(app->invocation_key())},
                          {"doc", std::string(token)},
                          {"id", callback},
                          {"cmd", std::string(command)},
                          {"args", args}}
        .dump();
  }

  // Sends a call as a page at `page_url` and returns the answer it got, or
  // nullopt when none came.
  std::optional<Answer> call(std::string_view command,
                             const nlohmann::json& args = nlohmann::json::object(),
                             std::string_view page_url = local_page,
                             std::optional<WindowId> window = std::nullopt) {
    WindowId target = window.value_or(main_window());
    std::size_t before = backend.scripts.size();
    backend.post(target, message(command, args), std::string(page_url));
    // Event deliveries may come first; exactly one answer must come.
    std::optional<Answer> answer;
    int answers = 0;
    for (std::size_t index = before; index < backend.scripts.size(); ++index) {
      const std::string& script = backend.scripts[index].script;
      if (script.find(".answer(") == std::string::npos) continue;
      ++answers;
      answer = read_answer(script);
    }
    EXPECT_LE(answers, 1) << "more than one answer to one call";
    return answer;
  }

  // The value of a call that must succeed.
  nlohmann::json ok(std::string_view command,
                    const nlohmann::json& args = nlohmann::json::object()) {
    auto answer = call(command, args);
    if (!answer) {
      ADD_FAILURE() << command << " got no answer";
      return nullptr;
    }
    EXPECT_TRUE(answer->ok) << command << " " << args.dump() << " -> " << answer->value.dump();
    return answer->value;
  }

  // The rejection text of a call that must fail.
  std::string refused(std::string_view command,
                      const nlohmann::json& args = nlohmann::json::object(),
                      std::string_view page_url = local_page) {
    auto answer = call(command, args, page_url);
    if (!answer) {
      ADD_FAILURE() << command << " got no answer";
      return {};
    }
    EXPECT_FALSE(answer->ok) << command << " " << args.dump() << " -> " << answer->value.dump();
    return answer->value.is_string() ? answer->value.get<std::string>() : answer->value.dump();
  }

  testing::RecordingBackend backend;
  testing::FakeSystem system;
  std::unique_ptr<Application> app;
};

}  // namespace ondrava::shell::test
