// The bridge script as a page runs it, in Node's JavaScript engine.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/bridge_protocol.hpp"
#include "shell/document_tokens.hpp"
#include "shell/page_scripts.hpp"

namespace ondrava::shell {
namespace {

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer{};
  while (std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    output.append(buffer.data(), got);
  }
  ::pclose(pipe);
  return output;
}

TEST(PageScript, InvokesAnswersAndEventsAsAPageSeesThem) {
  // Z85 digits that need escaping in script text.
  const std::string key = "a<b>c&d\"e\\f/g'h</i:j";
  auto dir = std::filesystem::temp_directory_path() /
             ("ondrava-page-script-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  write(dir / "bridge.js", bridge_script(key));
  const nlohmann::json greeting{{"event", "greeting"}, {"id", 77}, {"payload", "hi"}};
  // Written for the token "PAGETOKEN", which the harness swaps for the one the
  // page drew; "OTHERTOKEN" is another document's.
  write(dir / "resolve.js",
        resolve_script("PAGETOKEN", 1, nlohmann::json{{"name", "Ondrava\xe2\x80\xa8</script>"}}));
  write(dir / "reject.js",
        reject_script("PAGETOKEN", 2, "Command plugin:window|title not allowed by ACL"));
  write(dir / "listen_answer.js", resolve_script("PAGETOKEN", 3, 77));
  write(dir / "deliver.js", deliver_script("PAGETOKEN", 1, greeting));
  write(dir / "resolve_other.js", resolve_script("OTHERTOKEN", 1, "from another document"));
  write(
      dir / "deliver_other.js",
      deliver_script("OTHERTOKEN", 1, nlohmann::json{{"event", "greeting"}, {"payload", "stray"}}));

  std::string output =
      run(std::string(ONDRAVA_NODE) + " " ONDRAVA_TEST_DATA_DIR "/bridge_harness.js " +
          dir.string() + " 2>&1");
  std::filesystem::remove_all(dir);
  auto report = nlohmann::json::parse(output, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << output;

  EXPECT_EQ(report["assign"], "refused");
  EXPECT_EQ(report["redefine"], "refused");
  EXPECT_EQ(report["kept"], true);
  EXPECT_EQ(report["still_kept"], true);
  EXPECT_EQ(report["frozen"], true);
  EXPECT_EQ(report["enumerable"], false);

  // One JSON text per call, carrying the key and the document's token; a call
  // whose arguments have no JSON form is refused before anything is posted.
  ASSERT_EQ(report["posted"].size(), 3u) << output;
  const auto token = report["posted"][0]["doc"];
  ASSERT_TRUE(token.is_string());
  EXPECT_EQ(token.get<std::string>().size(), 32u);
  EXPECT_EQ(report["posted"][0], (nlohmann::json{{"key", key},
                                                 {"doc", token},
                                                 {"id", 1},
                                                 {"cmd", "plugin:app|name"},
                                                 {"args", {{"a", {1, "</script>"}}}}}));
  EXPECT_EQ(report["posted"][1]["doc"], token);
  EXPECT_EQ(report["unserialisable"], "rejected");
  EXPECT_EQ(report["posted"][1]["args"], nlohmann::json::object());
  EXPECT_EQ(report["posted"][2]["cmd"], "plugin:event|listen");
  EXPECT_EQ(report["posted"][2]["args"],
            (nlohmann::json{{"event", "greeting"}, {"target", nullptr}, {"handler", 1}}));

  EXPECT_EQ(report["resolved"],
            (nlohmann::json{{"status", "fulfilled"},
                            {"value", {{"name", "Ondrava\xe2\x80\xa8</script>"}}}}));
  EXPECT_EQ(report["rejected"],
            (nlohmann::json{{"status", "rejected"},
                            {"reason", "Command plugin:window|title not allowed by ACL"}}));
  EXPECT_EQ(report["unlisten_type"], "function");
  // The answer and event for another document were ignored: the first answer
  // and the one event the page saw are its own.
  EXPECT_EQ(report["heard"], greeting);

  // The patched built-ins were called (they saw the page's own arguments),
  // and none was shown the key.
  ASSERT_FALSE(report["seen"].empty()) << output;
  for (const auto& text : report["seen"]) {
    EXPECT_EQ(text.get<std::string>().find("i:j"), std::string::npos) << text;
    EXPECT_EQ(text.get<std::string>().find("\"key\""), std::string::npos) << text;
  }
}

TEST(PageScript, Webview2IpcKeepsTheEnginesPostMessageFromDocumentStart) {
  auto dir =
      std::filesystem::temp_directory_path() / ("ondrava-ipc-script-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  write(dir / "ipc.js", chrome_webview_ipc_script());
  std::string output =
      run(std::string(ONDRAVA_NODE) + " " ONDRAVA_TEST_DATA_DIR "/ipc_harness.js " +
          (dir / "ipc.js").string() + " 2>&1");
  std::filesystem::remove_all(dir);
  auto report = nlohmann::json::parse(output, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << output;

  // Every text reaches the engine's own postMessage, called on its webview
  // object, although the page replaced the method, the webview object, crypto,
  // String, Reflect.apply and Function.prototype.call in between. The
  // document's token comes first, then with each message; a restore from the
  // back-forward cache announces a new one, drawn with the original crypto.
  ASSERT_TRUE(report["received"].is_array()) << output;
  std::vector<TokenedMessage> messages;
  for (const auto& entry : report["received"]) {
    EXPECT_EQ(entry["this_is_webview"], true) << entry;
    auto message = read_tokened_message(entry["text"].get<std::string>());
    ASSERT_TRUE(message) << entry;
    messages.push_back(*message);
  }
  ASSERT_EQ(messages.size(), 6u) << output;
  const std::string first = messages[0].token;
  const std::string restored = messages[3].token;
  const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
      {first, std::nullopt},    {first, "first"},    {first, "second"},
      {restored, std::nullopt}, {restored, "third"}, {restored, "fourth"}};
  for (std::size_t index = 0; index < messages.size(); ++index) {
    EXPECT_EQ(messages[index].token, expected[index].first) << index;
    EXPECT_EQ(messages[index].body, expected[index].second) << index;
  }
  EXPECT_NE(first, restored);
  EXPECT_NE(restored, std::string(32, '0'));
  EXPECT_EQ(report["assign"], "refused");
  EXPECT_EQ(report["replace_method"], "refused");
  EXPECT_EQ(report["frozen"], true);
}

}  // namespace
}  // namespace ondrava::shell
