// Many calls through the bridge leave nothing behind: run under the asan
// preset, LeakSanitizer fails the test on any leak at exit; everywhere, the
// shell's per-document state must not grow with the number of calls or of
// documents.

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_fixture.hpp"

namespace ondrava::shell::test {
namespace {

class BridgeGrowth : public ShellFixture {};

struct Sizes {
  std::size_t listeners = 0;
  std::size_t resources = 0;
  std::size_t channel_data = 0;
  friend bool operator==(const Sizes&, const Sizes&) = default;
};

TEST_F(BridgeGrowth, TenThousandCallsOverManyDocumentsLeaveNoState) {
  start();
  const WindowId main = main_window();
  const std::size_t resources_at_start = app->resources().size();
  const auto sizes = [&] {
    return Sizes{app->events().page_listener_count(), app->resources().size(),
                 app->channels().size()};
  };

  // A document's life as a busy page lives it: listeners, pictures and menus
  // it creates and closes, events, data queued for it, calls it may not make
  // and messages without the key. Ten calls each.
  constexpr int documents = 1000;
  std::size_t answered = 0;
  std::vector<Sizes> at_each_navigation;
  for (int document = 0; document < documents; ++document) {
    ok("plugin:event|listen", {{"event", "greeting"}, {"handler", 1}});
    ok("plugin:app|register_listener", {{"event", "theme"}, {"handler", 2}});
    ok("plugin:event|emit", {{"event", "greeting"}, {"payload", {{"round", document}}}});
    const auto picture =
        ok("plugin:image|new",
           {{"rgba", std::vector<int>(4 * 4 * 4, 7)}, {"width", 4}, {"height", 4}});
    ok("plugin:resources|close", {{"rid", picture}});
    const auto menu = ok("plugin:menu|new", {{"kind", "Submenu"}, {"text", "More"}});
    ok("plugin:resources|close", {{"rid", menu.at("rid")}});
    ok("plugin:path|join", {{"paths", {"a", "..", "b", std::string(64, 'x')}}});
    refused("plugin:app|name", nlohmann::json::object(), "https://elsewhere.example/");
    backend.post(main, R"({"key":"not the key","doc":"x","id":1,"cmd":"plugin:app|name"})",
                 std::string(local_page));
    ASSERT_TRUE(app->channels().push(main, backend.documents.at(main), {{"data", document}}));
    answered += backend.scripts.size();
    backend.scripts.clear();
    backend.log.clear();
    at_each_navigation.push_back(sizes());
    backend.navigate(main);
    ASSERT_EQ(sizes(), (Sizes{0, resources_at_start, 0})) << "after document " << document;
  }
  EXPECT_GE(answered, std::size_t{documents} * 9);
  // Before each navigation the document held the same amount as the first.
  for (const Sizes& held : at_each_navigation) {
    EXPECT_EQ(held, at_each_navigation.front());
  }
}

}  // namespace
}  // namespace ondrava::shell::test
