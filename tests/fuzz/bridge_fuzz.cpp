// The bridge's whole message path: a page's message goes through parsing, the
// key check, the sender's origin, the permission table and the command groups
// of a running shell on the recording backend.
//
// Input: one control byte, then the message body. In the body "@key@" stands
// for this launch's invocation key (drawn at start, so the corpus cannot hold
// it). The control byte picks the page that sends (bits 0-1), whether the
// window first navigates to a new document (bit 2) and whether a subframe
// sends (bit 3).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "descriptor/app_descriptor.hpp"
#include "fuzz_check.hpp"
#include "shell/application.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/testing/recording_backend.hpp"

namespace {

using namespace ondrava;

struct Shell {
  shell::testing::RecordingBackend backend;
  shell::testing::FakeSystem system;
  std::unique_ptr<shell::Application> app;
  shell::WindowId window{};
};

Shell& running_shell() {
  static Shell* shell = [] {
    auto* made = new Shell;
    auto descriptor = build_app_descriptor();
    auto created = shell::Application::create_with_defaults();
    if (!descriptor || !created) std::abort();
    made->app = std::move(*created);
    if (!made->app->start(std::move(*descriptor), made->backend, made->system)) std::abort();
    if (!made->app->run()) std::abort();
    if (made->backend.created_windows.empty()) std::abort();
    made->window = made->backend.created_windows.front().id;
    return made;
  }();
  return *shell;
}

std::string with_key(std::string_view body, std::string_view key) {
  std::string out;
  constexpr std::string_view placeholder = "@key@";
  for (std::size_t at = 0; at < body.size();) {
    if (body.substr(at).starts_with(placeholder)) {
      out += key;
      at += placeholder.size();
    } else {
      out += body[at++];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Shell& shell = running_shell();
  const std::uint8_t control = data[0];
  const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view key = shell.app->invocation_key();
  const std::string body = with_key(raw, key);

  // The parser alone: whatever it does not drop carried the key.
  const shell::ParsedMessage parsed = shell::parse_bridge_message(body, key);
  if (!std::holds_alternative<shell::DroppedMessage>(parsed)) {
    // Read as the parser reads it: a lone surrogate escape stands for U+FFFD.
    const auto json =
        nlohmann::json::parse(shell::replace_lone_surrogate_escapes(body), nullptr, false);
    FUZZ_CHECK(json.is_object() && json.value("key", std::string()) == key,
               "a message without the key was not dropped");
  }

  static constexpr std::string_view pages[] = {"http://ondrava.localhost/index.html",
                                               "https://app.ondrava.com/login.php",
                                               "https://elsewhere.example/", "about:blank"};
  if ((control & 4) != 0) shell.backend.navigate(shell.window);
  shell.backend.scripts.clear();
  shell.backend.log.clear();
  shell.backend.post(shell.window, body, std::string(pages[control & 3]), (control & 8) == 0);
  // No answer and no event without the key.
  if (body.find(key) == std::string::npos) {
    FUZZ_CHECK(shell.backend.scripts.empty(), "a message without the key got a script back");
  }
  shell.backend.scripts.clear();
  shell.backend.log.clear();
  return 0;
}
