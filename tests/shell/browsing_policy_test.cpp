#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/browsing/browser_keys.hpp"
#include "shell/browsing/context_menu.hpp"
#include "shell/browsing/downloads.hpp"
#include "shell/browsing/texts.hpp"
#include "shell/browsing/zoom.hpp"

namespace ondrava::shell {
namespace {

// ---- Zoom ----

constexpr std::uint8_t ctrl = control;

TEST(Zoom, ChordsZoomByTheStepBetweenTheLimitsWhenAllowed) {
  struct Case {
    const char* what;
    ZoomKey key;
    std::uint8_t modifiers;
    double level;
    ZoomAnswer answer;
  };
  const Case cases[] = {
      {"Ctrl+plus", ZoomKey::plus, ctrl, 1.0, {ZoomVerdict::zoom, 1.1}},
      {"Ctrl+equal (plus without Shift)", ZoomKey::equal, ctrl, 1.0, {ZoomVerdict::zoom, 1.1}},
      {"Ctrl+Shift+equal", ZoomKey::equal, ctrl | shift, 1.0, {ZoomVerdict::zoom, 1.1}},
      {"keypad add", ZoomKey::keypad_add, ctrl, 2.0, {ZoomVerdict::zoom, 2.2}},
      {"Ctrl+minus", ZoomKey::minus, ctrl, 1.1, {ZoomVerdict::zoom, 1.0}},
      {"Ctrl+underscore", ZoomKey::underscore, ctrl | shift, 1.1, {ZoomVerdict::zoom, 1.0}},
      {"keypad subtract", ZoomKey::keypad_subtract, ctrl, 1.1, {ZoomVerdict::zoom, 1.0}},
      {"Ctrl+0 resets", ZoomKey::digit_0, ctrl, 3.5, {ZoomVerdict::zoom, 1.0}},
      {"keypad 0 resets", ZoomKey::keypad_0, ctrl, 0.5, {ZoomVerdict::zoom, 1.0}},
      {"in stops at the top", ZoomKey::plus, ctrl, 4.9, {ZoomVerdict::zoom, 5.0}},
      {"in at the top stays", ZoomKey::plus, ctrl, 5.0, {ZoomVerdict::zoom, 5.0}},
      {"out stops at the bottom", ZoomKey::minus, ctrl, 0.26, {ZoomVerdict::zoom, 0.25}},
      {"a level set out of range comes back in",
       ZoomKey::minus,
       ctrl,
       9.0,
       {ZoomVerdict::zoom, 5.0}},
      {"plus without Control is typing", ZoomKey::plus, no_modifier, 1.0, {}},
      {"Shift+0 is typing", ZoomKey::digit_0, shift, 1.0, {}},
      {"Alt+minus is not a zoom chord", ZoomKey::minus, alt, 1.0, {}},
      {"other keys with Control pass", ZoomKey::other, ctrl, 1.0, {}},
  };
  for (const Case& test : cases) {
    const ZoomAnswer answer =
        zoom_key_pressed(test.key, test.modifiers, UserZoom::allowed, test.level);
    EXPECT_EQ(answer.verdict, test.answer.verdict) << test.what;
    if (answer.verdict == ZoomVerdict::zoom) {
      EXPECT_NEAR(answer.level, test.answer.level, 1e-9) << test.what;
    }
  }
}

TEST(Zoom, HeldZoomSwallowsEveryChordAndPassesTheRest) {
  for (ZoomKey key :
       {ZoomKey::plus, ZoomKey::equal, ZoomKey::minus, ZoomKey::underscore, ZoomKey::digit_0,
        ZoomKey::keypad_add, ZoomKey::keypad_subtract, ZoomKey::keypad_0}) {
    EXPECT_EQ(zoom_key_pressed(key, ctrl, UserZoom::held, 1.0).verdict, ZoomVerdict::swallow);
    EXPECT_EQ(zoom_key_pressed(key, no_modifier, UserZoom::held, 1.0).verdict, ZoomVerdict::pass);
  }
  EXPECT_EQ(zoom_key_pressed(ZoomKey::other, ctrl, UserZoom::held, 1.0).verdict, ZoomVerdict::pass);
}

TEST(Zoom, ControlWheelZoomsTowardsTheTopAndIsNeverScrolledWhenHeld) {
  struct Case {
    const char* what;
    double delta_y;
    std::uint8_t modifiers;
    UserZoom zoom;
    double level;
    ZoomAnswer answer;
  };
  const Case cases[] = {
      {"wheel up zooms in", -1, ctrl, UserZoom::allowed, 1.0, {ZoomVerdict::zoom, 1.1}},
      {"smooth scroll up zooms in", -0.3, ctrl, UserZoom::allowed, 1.0, {ZoomVerdict::zoom, 1.1}},
      {"wheel down zooms out", 1, ctrl, UserZoom::allowed, 1.1, {ZoomVerdict::zoom, 1.0}},
      {"out at the bottom stays", 1, ctrl, UserZoom::allowed, 0.25, {ZoomVerdict::zoom, 0.25}},
      {"in at the top stays", -1, ctrl, UserZoom::allowed, 5.0, {ZoomVerdict::zoom, 5.0}},
      {"sideways with Control", 0, ctrl, UserZoom::allowed, 1.5, {ZoomVerdict::swallow, 1.5}},
      {"held: no zoom, no scroll", -1, ctrl, UserZoom::held, 1.0, {ZoomVerdict::swallow, 1.0}},
      {"without Control it scrolls", -1, shift, UserZoom::allowed, 1.0, {}},
      {"without Control it scrolls, held too", 1, no_modifier, UserZoom::held, 1.0, {}},
  };
  for (const Case& test : cases) {
    const ZoomAnswer answer =
        zoom_wheel_turned(test.delta_y, test.modifiers, test.zoom, test.level);
    EXPECT_EQ(answer.verdict, test.answer.verdict) << test.what;
    if (answer.verdict == ZoomVerdict::zoom) {
      EXPECT_NEAR(answer.level, test.answer.level, 1e-9) << test.what;
    }
  }
}

TEST(Zoom, AHeldZoomIsPutBackAtOneHundredPercent) {
  EXPECT_EQ(zoom_level_kept(UserZoom::held, 1.5), 1.0);
  EXPECT_EQ(zoom_level_kept(UserZoom::held, 1.0), 1.0);
  EXPECT_EQ(zoom_level_kept(UserZoom::allowed, 1.5), 1.5);
}

// ---- Context menu ----

TEST(ContextMenu, EntriesForNewWindowsAndTheInspectorAreRemoved) {
  struct Case {
    ContextMenuAction action;
    ContextMenuEntry entry;
  };
  const Case cases[] = {
      {ContextMenuAction::open_link_in_new_window, ContextMenuEntry::remove},
      {ContextMenuAction::open_image_in_new_window, ContextMenuEntry::remove},
      {ContextMenuAction::open_frame_in_new_window, ContextMenuEntry::remove},
      {ContextMenuAction::open_video_in_new_window, ContextMenuEntry::remove},
      {ContextMenuAction::open_audio_in_new_window, ContextMenuEntry::remove},
      {ContextMenuAction::inspect_element, ContextMenuEntry::remove},
      {ContextMenuAction::other, ContextMenuEntry::keep},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(context_menu_entry(test.action), test.entry) << static_cast<int>(test.action);
  }
}

// ---- Texts ----

TEST(Texts, MatchCountsNameTheEngineLimit) {
  EXPECT_EQ(texts::find_matches(0, 1000), "No matches");
  EXPECT_EQ(texts::find_matches(1, 1000), "1 match");
  EXPECT_EQ(texts::find_matches(2, 1000), "2 matches");
  EXPECT_EQ(texts::find_matches(999, 1000), "999 matches");
  EXPECT_EQ(texts::find_matches(1000, 1000), "More than 1000 matches");
}

TEST(Texts, DownloadLabelsNameTheFileOrSayTheFile) {
  EXPECT_EQ(texts::downloading_with_progress("a.pdf", 42), "Downloading a.pdf (42 %)");
  EXPECT_EQ(texts::downloaded("a.pdf"), "Downloaded a.pdf");
  EXPECT_EQ(texts::download_cancelled(""), "Download of the file cancelled");
  EXPECT_EQ(texts::download_failed("a.pdf", texts::no_free_download_name("/home/u/Downloads")),
            "Download of a.pdf failed: no free file name in /home/u/Downloads");
  EXPECT_EQ(texts::cannot_open("/x/a.pdf", ""), "Cannot open /x/a.pdf: no application for it");
  EXPECT_EQ(texts::cannot_open("/x/a.pdf", "denied"), "Cannot open /x/a.pdf: denied");
}

TEST(Texts, CertificateProblemsAreListedInOrderWithAFallback) {
  using texts::CertificateProblem;
  const std::vector<CertificateProblem> two{CertificateProblem::unknown_issuer,
                                            CertificateProblem::expired};
  EXPECT_EQ(texts::certificate_problems(two),
            "the certificate's issuer is not trusted; the certificate has expired");
  EXPECT_EQ(texts::certificate_problems({}), "the certificate was not accepted");
}

// ---- Download folder ----

class FixedFolders final : public SystemServices {
 public:
  std::optional<FilePath> downloads;
  std::optional<FilePath> home;
  std::vector<std::string> command_line() const override { return {}; }
  std::optional<FilePath> user_directory(UserDirectory which) const override {
    if (which == UserDirectory::downloads) return downloads;
    if (which == UserDirectory::home) return home;
    return FilePath("/elsewhere");
  }
};

TEST(DownloadFolder, TheUserFolderThenDownloadsAtHomeAndNeverASharedFolder) {
  FixedFolders system;
  system.downloads = FilePath("/home/u/Fetched");
  system.home = FilePath("/home/u");
  EXPECT_EQ(download_folder(system).value().native(), "/home/u/Fetched");
  system.downloads.reset();
  EXPECT_EQ(download_folder(system).value().native(), "/home/u/Downloads");
  system.home.reset();
  const Result<FilePath> none = download_folder(system);
  ASSERT_FALSE(none.has_value());
  EXPECT_NE(none.error().description.find("no download folder"), std::string::npos);
}

}  // namespace
}  // namespace ondrava::shell
