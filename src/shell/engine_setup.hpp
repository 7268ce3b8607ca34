#pragma once

// What a web view's engine is told at set-up, decided once from the window's
// settings for every engine: the record below, which each backend maps to its
// engine's calls, and the table built from it for engines that take settings
// one by one and scripts for all frames (WebView2).

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/backend.hpp"

namespace ondrava::shell {

enum class Autoplay { muted_only, with_sound };

// One web view's engine settings. Backends copy them; where an engine has no
// counterpart for one (autofill and extensions in WebKitGTK), its own
// behaviour stays.
struct EngineSettings {
  bool scripts = true;
  // window.open() and the like without the user's gesture.
  bool page_opens_windows = false;
  // Zoom by keys, Ctrl+wheel and pinch; off keeps every page at 100 %.
  bool user_zoom = false;
  bool form_autofill = true;
  bool extensions = false;
  // Never offered: no inspector, no context-menu entry for it.
  bool developer_tools = false;
  bool status_bar = false;
  // The engine's own context menu, less the entries the shell removes
  // (browsing/context_menu.hpp).
  bool default_context_menus = true;
  // History by swiping: off, a stray touchpad gesture would leave the page.
  bool swipe_navigation = false;
  // Areas a page marks as the window's title bar (app-region: drag).
  bool non_client_regions = true;
  std::optional<std::string> user_agent;  // absent: the engine's own
  Autoplay autoplay = Autoplay::muted_only;
  friend bool operator==(const EngineSettings&, const EngineSettings&) = default;
};

EngineSettings decide_engine_settings(const WebViewSpec& view_spec);

enum class EngineSetting {
  status_bar,
  default_context_menus,
  zoom_control,
  dev_tools,
  scripts,
  user_agent,
  general_autofill,
  pinch_zoom,
  swipe_navigation,
  non_client_region_support,
};

struct EngineSettingValue {
  EngineSetting setting;
  std::variant<bool, std::string> value;
  friend bool operator==(const EngineSettingValue&, const EngineSettingValue&) = default;
};

// The settings to switch, in the order they are applied. Settings absent
// here keep the engine's defaults (the user agent unless one is given, the
// browser's accelerator keys, the error page, password saving).
std::vector<EngineSettingValue> engine_settings(const EngineSettings& settings);
std::vector<EngineSettingValue> engine_settings(const WebViewSpec& view_spec);

// The engine's name of a setting, for error texts.
std::string_view engine_setting_name(EngineSetting setting);

// `script` as added to every document of an engine that runs document scripts
// in frames too: one meant for the top-level document only first checks that
// it is there.
std::string document_script(const UserScript& script);

// The request filters ("http://ondrava.localhost/*") that send every request
// to the local origins, and nothing else, to the shell.
std::vector<std::string> local_request_filters(
    const std::vector<permissions::LocalOrigin>& origins);

}  // namespace ondrava::shell
