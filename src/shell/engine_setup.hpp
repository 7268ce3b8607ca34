#pragma once

// What a web view's engine is told at set-up, decided once for every engine
// that takes settings one by one and scripts for all frames (WebView2). The
// backend only turns these into engine calls.

#include <string>
#include <variant>
#include <vector>

#include "shell/backend.hpp"

namespace ondrava::shell {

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
