/*
 * Checks how a window's WebViewSpec becomes engine configuration. The settings are compared in two
 * forms, as a record from decide_engine_settings and as an ordered list from engine_settings,
 * which takes either the spec or the record and must give the same list for both. The remaining
 * tests cover the engine's names for the settings, the wrapping of scripts meant for the top-level
 * page, and the request filters built from local origins.
 */
#include "shell/engine_setup.hpp"

#include <gtest/gtest.h>

namespace ondrava::shell {
namespace {

using Settings = std::vector<EngineSettingValue>;

TEST(EngineSettings, MainWindowGetsTheTableInOrder) {
  // Vectors compare by length and position, so a setting that is moved, added or dropped fails
  // here as well as a wrong value. There is no user agent entry, because a default spec names
  // none.
  const Settings expected{
      {EngineSetting::status_bar, false},
      {EngineSetting::default_context_menus, true},
      {EngineSetting::zoom_control, false},
      {EngineSetting::dev_tools, false},
      {EngineSetting::scripts, true},
      {EngineSetting::general_autofill, true},
      {EngineSetting::pinch_zoom, false},
      {EngineSetting::swipe_navigation, false},
      {EngineSetting::non_client_region_support, true},
  };
  EXPECT_EQ(engine_settings(WebViewSpec{}), expected);
}

TEST(EngineSettings, WindowSettingsChangeOnlyTheirOwnValues) {
  // Each field set here differs from its default, so a value that ignored the spec would show up
  // against the list of the test above.
  WebViewSpec spec;
  spec.zoom_keys = true;
  spec.scripts_enabled = false;
  spec.form_autofill = false;
  spec.user_agent = "Agent/1.0";
  // The user agent goes between the scripts and autofill, where the table
  // names it; zoom keys switch both zoom settings.
  const Settings expected{
      {EngineSetting::status_bar, false},
      {EngineSetting::default_context_menus, true},
      {EngineSetting::zoom_control, true},
      {EngineSetting::dev_tools, false},
      {EngineSetting::scripts, false},
      {EngineSetting::user_agent, std::string("Agent/1.0")},
      {EngineSetting::general_autofill, false},
      {EngineSetting::pinch_zoom, true},
      {EngineSetting::swipe_navigation, false},
      {EngineSetting::non_client_region_support, true},
  };
  EXPECT_EQ(engine_settings(spec), expected);
}

TEST(EngineSettings, TheRecordIsDecidedFromTheWindowSettings) {
  struct Case {
    const char* what;
    // Both changes are plain function pointers, which lambdas without captures convert to. Each
    // pair states one spec change and the one record field it should move; the first pair does
    // nothing and checks the defaults.
    void (*change_spec)(WebViewSpec&);
    void (*change_expected)(EngineSettings&);
  };
  const Case cases[] = {
      {"main window", [](WebViewSpec&) {}, [](EngineSettings&) {}},
      {"scripts off", [](WebViewSpec& spec) { spec.scripts_enabled = false; },
       [](EngineSettings& settings) { settings.scripts = false; }},
      {"zoom keys", [](WebViewSpec& spec) { spec.zoom_keys = true; },
       [](EngineSettings& settings) { settings.user_zoom = true; }},
      {"autofill off", [](WebViewSpec& spec) { spec.form_autofill = false; },
       [](EngineSettings& settings) { settings.form_autofill = false; }},
      {"extensions", [](WebViewSpec& spec) { spec.extensions_enabled = true; },
       [](EngineSettings& settings) { settings.extensions = true; }},
      {"user agent", [](WebViewSpec& spec) { spec.user_agent = "Agent/1.0"; },
       [](EngineSettings& settings) { settings.user_agent = "Agent/1.0"; }},
      {"autoplay switch", [](WebViewSpec& spec) { spec.engine.autoplay_without_gesture = true; },
       [](EngineSettings& settings) { settings.autoplay = Autoplay::with_sound; }},
  };
  for (const Case& test : cases) {
    WebViewSpec spec;
    test.change_spec(spec);
    // What no window setting can change: no developer tools, no pop-ups from
    // scripts, no status bar, no swipe through history.
    EngineSettings expected;
    // Every case starts from these main window values, written out here rather than taken from the
    // record's own defaults, so a changed default can't slip into the expectation.
    expected.scripts = true;
    expected.page_opens_windows = false;
    expected.user_zoom = false;
    expected.form_autofill = true;
    expected.extensions = false;
    expected.developer_tools = false;
    expected.status_bar = false;
    expected.default_context_menus = true;
    expected.swipe_navigation = false;
    expected.non_client_regions = true;
    expected.autoplay = Autoplay::muted_only;
    // Must come after the assignments above, which would otherwise overwrite the case's own
    // change.
    test.change_expected(expected);
    EXPECT_EQ(decide_engine_settings(spec), expected) << test.what;
    // The WebView2 table is the same record, setting by setting.
    EXPECT_EQ(engine_settings(spec), engine_settings(expected)) << test.what;
  }
}

TEST(EngineSettings, EverySettingHasTheEngineName) {
  WebViewSpec spec;
  // The user agent appears in the list only when it is set, so without this line the loop would
  // never look up its name.
  spec.user_agent = "x";
  for (const auto& entry : engine_settings(spec)) {
    EXPECT_NE(engine_setting_name(entry.setting), "unknown setting");
  }
  // One name is spelled out in full, since the loop only proves that no setting falls through to
  // the fallback text.
  EXPECT_EQ(engine_setting_name(EngineSetting::non_client_region_support),
            "IsNonClientRegionSupportEnabled");
}

TEST(DocumentScript, OnlyTopLevelScriptsAreGuarded) {
  EXPECT_EQ(document_script({"a();", ScriptFrames::all_frames}), "a();");
  // The line break before the closing brace matters: a script ending in a // comment would
  // otherwise comment the brace out.
  EXPECT_EQ(document_script({"b();", ScriptFrames::top_level_only}),
            "if (window === window.top) {\nb();\n}");
}

TEST(LocalRequestFilters, OneFilterPerLocalOriginCoveringEveryPath) {
  // Scheme and host both count, so the same host under http and https needs two filters, returned
  // in the order given.
  EXPECT_EQ(
      local_request_filters({{"http", "ondrava.localhost"}, {"https", "ondrava.localhost"}}),
      (std::vector<std::string>{"http://ondrava.localhost/*", "https://ondrava.localhost/*"}));
  EXPECT_TRUE(local_request_filters({}).empty());
}

}  // namespace
}  // namespace ondrava::shell
