// The bridge script as a page runs it, in Node's JavaScript engine.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "shell/bridge_protocol.hpp"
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
  auto dir = std::filesystem::temp_directory_path() / ("ondrava-page-script-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  write(dir / "bridge.js", bridge_script(key));
  write(dir / "resolve.js", resolve_script(1, nlohmann::json{{"name", "Ondrava\xe2\x80\xa8</script>"}}));
  write(dir / "reject.js", reject_script(2, "Command plugin:window|title not allowed by ACL"));
  write(dir / "listen_answer.js", resolve_script(3, 77));
  write(dir / "deliver.js",
        "window.__ondrava.deliver(1," +
            script_literal(nlohmann::json{{"event", "greeting"}, {"id", 77}, {"payload", "hi"}}) + ");");

  std::string output = run(std::string(ONDRAVA_NODE) + " " ONDRAVA_TEST_DATA_DIR "/bridge_harness.js " +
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

  // One JSON text per call, carrying the key.
  ASSERT_EQ(report["posted"].size(), 3u) << output;
  EXPECT_EQ(report["posted"][0],
            (nlohmann::json{{"key", key}, {"id", 1}, {"cmd", "plugin:app|name"},
                            {"args", {{"a", {1, "</script>"}}}}}));
  EXPECT_EQ(report["posted"][1]["args"], nlohmann::json::object());
  EXPECT_EQ(report["posted"][2]["cmd"], "plugin:event|listen");
  EXPECT_EQ(report["posted"][2]["args"],
            (nlohmann::json{{"event", "greeting"}, {"target", nullptr}, {"handler", 1}}));

  EXPECT_EQ(report["resolved"],
            (nlohmann::json{{"status", "fulfilled"}, {"value", {{"name", "Ondrava\xe2\x80\xa8</script>"}}}}));
  EXPECT_EQ(report["rejected"], (nlohmann::json{{"status", "rejected"},
                                                {"reason", "Command plugin:window|title not allowed by ACL"}}));
  EXPECT_EQ(report["unlisten_type"], "function");
  EXPECT_EQ(report["heard"], (nlohmann::json{{"event", "greeting"}, {"id", 77}, {"payload", "hi"}}));
}

}  // namespace
}  // namespace ondrava::shell
