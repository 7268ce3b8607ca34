/*
 * Checks how an engine runtime is chosen among registered candidates. Version text is parsed into
 * four numbers that compare part by part, and an optional preference decides the order of the
 * channels. choose_engine_runtime takes the first channel in that order that has a usable
 * candidate. Within the channel, machine-wide candidates go before per-user ones, and the newest
 * version decides only inside the same scope. The text shown when no runtime is found is checked
 * as well.
 */
#include "window/engine_runtime.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ondrava {
namespace {

TEST(EngineVersion, ParsesFourNumbersAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    std::optional<EngineVersion> expected;
  };
  const std::vector<Case> cases = {
      {"143.0.3650.58", EngineVersion{{143, 0, 3650, 58}}},
      {"120.0.2210.91 beta", EngineVersion{{120, 0, 2210, 91}}},
      {"0.0.0.0", EngineVersion{{0, 0, 0, 0}}},
      {"143.0.3650", std::nullopt},
      {"143.0.3650.58.1", std::nullopt},
      {"143..3650.58", std::nullopt},
      {"143.0.3650.", std::nullopt},
      {".143.0.3650.58", std::nullopt},
      {"143.0.3650.5x", std::nullopt},
      {"-1.0.0.0", std::nullopt},
      {"99999999999.0.0.0", std::nullopt},  // beyond 32 bits
      {"", std::nullopt},
  };
  for (const auto& test : cases) {
    // Parsing is strict up to a blank: "120.0.2210.91 beta" is accepted without its suffix, while
    // 143.0.3650.5x is refused because its last part is not a number. Too few, too many or empty
    // parts and a minus sign give nullopt too.
    EXPECT_EQ(parse_engine_version(test.text), test.expected) << test.text;
  }
  EXPECT_EQ(engine_version_text(*parse_engine_version("86.0.616.0")), "86.0.616.0");
}

TEST(EngineVersion, ComparesNumericallyPartByPart) {
  // Dereferences without a check, so it may only be given text that parses.
  auto version = [](const char* text) { return *parse_engine_version(text); };
  EXPECT_LT(version("99.0.0.0"), version("100.0.0.0"));  // not as text
  EXPECT_LT(version("120.0.2210.91"), version("120.0.2210.100"));
  EXPECT_GT(version("121.0.0.0"), version("120.9.9999.9999"));
  EXPECT_EQ(version("86.0.616.0"), minimum_engine_version);
}

TEST(EngineChannels, PreferenceOneReversesTheOrderAndAnythingElseKeepsIt) {
  const std::array<EngineChannel, 4> stable_first = {EngineChannel::stable, EngineChannel::beta,
                                                     EngineChannel::dev, EngineChannel::canary};
  const std::array<EngineChannel, 4> canary_first = {EngineChannel::canary, EngineChannel::dev,
                                                     EngineChannel::beta, EngineChannel::stable};
  EXPECT_EQ(engine_channel_order(std::nullopt), stable_first);
  EXPECT_EQ(engine_channel_order("0"), stable_first);
  EXPECT_EQ(engine_channel_order("2"), stable_first);
  // The preference is not trimmed: with a leading space it is no longer the one value that
  // reverses the order.
  EXPECT_EQ(engine_channel_order(" 1"), stable_first);
  EXPECT_EQ(engine_channel_order("1"), canary_first);
}

TEST(EngineRuntimeChoice, PicksTheFirstChannelInOrderThenTheNewestUsableCandidate) {
  using enum EngineChannel;
  using enum EngineInstallScope;
  // The list opens with canary and has the user's stable runtime before the machine's, so neither
  // taking the first entry nor taking the highest version would give the stable result expected
  // below.
  const std::vector<EngineCandidate> candidates = {
      {canary, per_user, "C:\\Canary\\150.0.1.0", ""},
      {stable, per_user, "C:\\User\\Stable", "131.0.2903.70"},
      {stable, per_machine, "C:\\Machine\\Stable", "130.0.2849.80"},
      {beta, per_machine, "C:\\Beta", "140.0.1.1"},
  };
  const auto stable_first = engine_channel_order(std::nullopt);
  // The third argument is left out. The reversed choice below returns a per-user runtime, so
  // per-user candidates are allowed by default.
  auto chosen = choose_engine_runtime(candidates, stable_first);
  ASSERT_TRUE(chosen);
  // The machine's, although the user's registration claims a newer version.
  EXPECT_EQ(chosen->folder, "C:\\Machine\\Stable");

  auto reversed = choose_engine_runtime(candidates, engine_channel_order("1"));
  ASSERT_TRUE(reversed);
  EXPECT_EQ(reversed->folder, "C:\\Canary\\150.0.1.0");  // version from the folder name
}

TEST(EngineRuntimeChoice, SkipsCandidatesThatCannotBeUsed) {
  using enum EngineChannel;
  using enum EngineInstallScope;
  struct Case {
    const char* what;
    std::vector<EngineCandidate> candidates;
    std::optional<std::string> expected_folder;
  };
  // An unusable entry is passed over and the search goes on, so a bad stable version leads to
  // beta, and an empty result means nothing was left. When the version text is empty, the last
  // part of the folder path is read as the version. A trailing separator does not disturb that
  // reading, and the folder is returned with it still in place.
  const std::vector<Case> cases = {
      {"nothing registered", {}, std::nullopt},
      {"older than the minimum", {{stable, per_machine, "C:\\Old", "85.0.564.70"}}, std::nullopt},
      {"no folder", {{stable, per_machine, "", "130.0.0.0"}}, std::nullopt},
      {"unreadable version and folder name",
       {{stable, per_machine, "C:\\Runtime", ""}},
       std::nullopt},
      {"bad version falls to the next channel",
       {{stable, per_machine, "C:\\Stable", "garbage"}, {beta, per_user, "C:\\Beta", "130.0.0.0"}},
       "C:\\Beta"},
      {"trailing separator on the folder",
       {{dev, per_user, "C:\\Dev\\131.0.1.2\\", ""}},
       "C:\\Dev\\131.0.1.2\\"},
      {"a tie goes to the machine-wide runtime",
       {{stable, per_user, "C:\\User", "130.0.0.0"},
        {stable, per_machine, "C:\\Machine", "130.0.0.0"}},
       "C:\\Machine"},
  };
  for (const auto& test : cases) {
    auto chosen = choose_engine_runtime(test.candidates, engine_channel_order(std::nullopt));
    // Maps a missing choice to nullopt, so that one comparison covers both outcomes and the folder
    // is never read from an empty result.
    EXPECT_EQ(chosen ? std::optional(chosen->folder) : std::nullopt, test.expected_folder)
        << test.what;
  }
}

TEST(EngineRuntimeChoice, UsesPerUserRegistrationsOnlyWithoutAMachineWideRuntime) {
  using enum EngineChannel;
  using enum EngineInstallScope;
  struct Case {
    const char* what;
    std::vector<EngineCandidate> candidates;
    // False in the cases named as elevated. Per-user candidates then drop out entirely, even when
    // nothing else is registered.
    bool per_user_allowed;
    std::optional<std::string> expected_folder;
  };
  const std::vector<Case> cases = {
      {"a huge per-user version does not outrank the machine",
       {{stable, per_user, "C:\\Anywhere", "9999.0.0.0"},
        {stable, per_machine, "C:\\Machine", "130.0.0.0"}},
       true,
       "C:\\Machine"},
      {"the newest of the machine's",
       {{stable, per_machine, "C:\\Machine\\130", "130.0.0.0"},
        {stable, per_user, "C:\\User", "140.0.0.0"},
        {stable, per_machine, "C:\\Machine\\135", "135.0.0.0"}},
       true,
       "C:\\Machine\\135"},
      {"per user when the machine has none in the channel",
       {{stable, per_user, "C:\\User\\1", "130.0.0.0"},
        {stable, per_user, "C:\\User\\2", "131.0.0.0"}},
       true,
       "C:\\User\\2"},
      {"an unusable machine-wide runtime leaves the user's",
       {{stable, per_machine, "C:\\Old", "85.0.0.0"}, {stable, per_user, "C:\\User", "130.0.0.0"}},
       true,
       "C:\\User"},
      {"elevated: per-user registrations do not count",
       {{stable, per_user, "C:\\User", "130.0.0.0"}},
       false,
       std::nullopt},
      {"elevated: the machine's in a later channel",
       {{stable, per_user, "C:\\User", "130.0.0.0"}, {beta, per_machine, "C:\\Beta", "131.0.0.0"}},
       false,
       "C:\\Beta"},
  };
  for (const auto& test : cases) {
    // With per-user candidates refused, the stable channel of the last case is empty, so the
    // search moves on to the machine-wide beta and does not stop at the first channel that has an
    // entry.
    auto chosen = choose_engine_runtime(test.candidates, engine_channel_order(std::nullopt),
                                        test.per_user_allowed);
    EXPECT_EQ(chosen ? std::optional(chosen->folder) : std::nullopt, test.expected_folder)
        << test.what;
  }
}

// The address stands in the text twice, as link target and as visible text, so the two have to
// change together. The blank lines between the paragraphs are compared as well.
TEST(MissingEngineDialog, TextLinksTheDownloadPageBetweenItsLines) {
  EXPECT_EQ(
      missing_engine_dialog_text(),
      "Could not find the WebView2 Runtime.\n\n"
      "Make sure it is installed or download it from "
      "<a href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
      "https://developer.microsoft.com/en-us/microsoft-edge/webview2/</a>\n\n"
      "You may have it installed on another user account, but it is not available for this one.");
}

}  // namespace
}  // namespace ondrava
