// A window's page state belongs to the document that made it: the shell's
// bookkeeping when the backend reports a new document.

#include <algorithm>
#include <string>
#include <vector>

#include "shell/bridge_protocol.hpp"
#include "shell_fixture.hpp"

namespace ondrava::shell::test {
namespace {

constexpr std::string_view next_token = "99999999aaaaaaaabbbbbbbbcccccccc";

class Documents : public ShellFixture {
 protected:
  // The scripts the shell evaluated since `from`.
  std::vector<std::string> scripts_since(std::size_t from) const {
    std::vector<std::string> out;
    for (std::size_t index = from; index < backend.scripts.size(); ++index) {
      out.push_back(backend.scripts[index].script);
    }
    return out;
  }

  // Calls as the page of the document with `token`, which must be answered.
  nlohmann::json ok_as(std::string_view token, std::string_view command,
                       const nlohmann::json& args) {
    std::size_t before = backend.scripts.size();
    backend.post(main_window(), message(command, args, 21, token), std::string(local_page));
    if (backend.scripts.size() == before) {
      ADD_FAILURE() << command << " got no answer";
      return nullptr;
    }
    auto answer = read_answer(backend.scripts.back().script);
    if (!answer) return nullptr;
    EXPECT_EQ(answer->document, token);
    EXPECT_TRUE(answer->ok) << answer->value.dump();
    return answer->value;
  }
};

TEST_F(Documents, ListenersAndChannelDataOfADocumentEndWithIt) {
  start();
  const WindowId main = main_window();
  ok("plugin:event|listen", {{"event", "greeting"}, {"handler", 1}});
  ok("plugin:event|listen", {{"event", std::string(file_drop_event)}, {"handler", 2}});
  ok("plugin:app|register_listener", {{"event", "theme"}, {"handler", 3}});
  auto queued =
      app->channels().push(main, backend.documents.at(main), nlohmann::json{{"secret", 1}});
  ASSERT_TRUE(queued);
  ASSERT_EQ(app->events().page_listener_count(), 3u);

  backend.navigate(main);
  EXPECT_EQ(app->events().page_listener_count(), 0u);
  EXPECT_EQ(app->channels().size(), 0u);

  // The next document, of another origin, hears none of the earlier one's
  // events, the local paths of a file drop included.
  std::size_t before = backend.scripts.size();
  app->emit("greeting", EventTarget{}, "hello");
  backend.events()->on_file_drop(main,
                                 FileDropEvent{DropPhase::drop, {"/home/user/secret.pdf"}, 1, 2});
  EXPECT_EQ(scripts_since(before), std::vector<std::string>{});
  auto stolen = call("plugin:__channel|fetch", {{"id", *queued}}, remote_page);
  ASSERT_TRUE(stolen);
  EXPECT_FALSE(stolen->ok) << stolen->value.dump();

  // What the new document sets up is its own, and addressed to its token.
  auto event_id = ok_as(next_token, "plugin:event|listen", {{"event", "greeting"}, {"handler", 5}});
  before = backend.scripts.size();
  app->emit("greeting", EventTarget{}, "again");
  ASSERT_EQ(backend.scripts.size(), before + 1);
  EXPECT_EQ(backend.scripts.back().script,
            deliver_script(
                next_token, 5,
                nlohmann::json{{"event", "greeting"}, {"id", event_id}, {"payload", "again"}}));
}

TEST_F(Documents, MessagesOfADocumentThatIsGoneGetNoAnswerAndChangeNothing) {
  start();
  const WindowId main = main_window();
  const DocumentId first = backend.documents.at(main);
  backend.navigate(main);

  struct Case {
    std::string name;
    DocumentId document;
  };
  const std::vector<Case> cases = {{"earlier document", first},
                                   {"unknown to the backend", 0},
                                   {"not yet reported", first + 100}};
  for (const auto& c : cases) {
    std::size_t before = backend.scripts.size();
    ::testing::internal::CaptureStderr();
    backend.post_from(main, c.document,
                      message("plugin:event|listen", {{"event", "greeting"}, {"handler", 1}}),
                      std::string(local_page));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(scripts_since(before), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    EXPECT_EQ(app->events().page_listener_count(), 0u) << c.name;
  }
}

TEST_F(Documents, ACallWhoseDocumentIsReplacedWhileItRunsIsNotAnswered) {
  start();
  const WindowId main = main_window();
  // A listener inside the shell runs while the emit command runs; the
  // navigation it plays stands for a nested loop that let the engine commit.
  app->events().listen_host("leave", [&](const nlohmann::json&) { backend.navigate(main); });
  std::size_t before = backend.scripts.size();
  backend.post(main, message("plugin:event|emit", {{"event", "leave"}}), std::string(local_page));
  EXPECT_EQ(scripts_since(before), std::vector<std::string>{});

  // The new document's own calls are answered as usual.
  EXPECT_EQ(ok_as(next_token, "plugin:app|version", nlohmann::json::object()), "1.0.20");
}

TEST_F(Documents, EachAnswerCarriesTheTokenOfTheDocumentThatCalled) {
  start();
  auto answer = call("plugin:app|name");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->document, page_token);
  // A refusal is addressed the same way.
  auto refusal = call("plugin:window|title", {{"label", "main"}}, remote_page);
  ASSERT_TRUE(refusal);
  EXPECT_FALSE(refusal->ok);
  EXPECT_EQ(refusal->document, page_token);
}

}  // namespace
}  // namespace ondrava::shell::test
