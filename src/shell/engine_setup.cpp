/*
 * Turns a window's web view settings into what an engine is told. The values pass through two
 * steps: decide_engine_settings fills one record from the spec, and engine_settings flattens that
 * record into an ordered list of setting and value. The remaining functions are independent of
 * these and build setting names, script text and request filters.
 */
#include "shell/engine_setup.hpp"

namespace ondrava::shell {

// Six fields come from the spec. The others, such as developer_tools and swipe_navigation, keep
// the defaults written in EngineSettings, so a change there reaches every window.
EngineSettings decide_engine_settings(const WebViewSpec& view_spec) {
  EngineSettings settings;
  settings.scripts = view_spec.scripts_enabled;
  settings.user_zoom = view_spec.zoom_keys;
  settings.form_autofill = view_spec.form_autofill;
  settings.extensions = view_spec.extensions_enabled;
  settings.user_agent = view_spec.user_agent;
  settings.autoplay =
      view_spec.engine.autoplay_without_gesture ? Autoplay::with_sound : Autoplay::muted_only;
  return settings;
}

std::vector<EngineSettingValue> engine_settings(const WebViewSpec& view_spec) {
  return engine_settings(decide_engine_settings(view_spec));
}

// Gives ten entries, or nine when no user agent is set. Extensions, autoplay and
// page_opens_windows are not in the list; a backend has to read them from the record.
std::vector<EngineSettingValue> engine_settings(const EngineSettings& decided) {
  std::vector<EngineSettingValue> settings;
  settings.reserve(10);
  // Built in place: moving the variant's temporaries trips a false
  // "may be used uninitialized" warning in GCC 12.
  auto add = [&](EngineSetting setting, auto value) {
    auto& entry = settings.emplace_back();
    entry.setting = setting;
    // `value` arrives as a bool or a std::string, and its type picks the variant's alternative.
    entry.value = std::move(value);
  };
  add(EngineSetting::status_bar, decided.status_bar);
  add(EngineSetting::default_context_menus, decided.default_context_menus);
  add(EngineSetting::zoom_control, decided.user_zoom);
  add(EngineSetting::dev_tools, decided.developer_tools);
  add(EngineSetting::scripts, decided.scripts);
  if (decided.user_agent) add(EngineSetting::user_agent, *decided.user_agent);
  add(EngineSetting::general_autofill, decided.form_autofill);
  // Fed by the same field as zoom_control, so keys and pinch cannot be set apart.
  add(EngineSetting::pinch_zoom, decided.user_zoom);
  add(EngineSetting::swipe_navigation, decided.swipe_navigation);
  add(EngineSetting::non_client_region_support, decided.non_client_regions);
  return settings;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new one. The text at the end only serves values outside the enum.
std::string_view engine_setting_name(EngineSetting setting) {
  switch (setting) {
    case EngineSetting::status_bar:
      return "IsStatusBarEnabled";
    case EngineSetting::default_context_menus:
      return "AreDefaultContextMenusEnabled";
    case EngineSetting::zoom_control:
      return "IsZoomControlEnabled";
    case EngineSetting::dev_tools:
      return "AreDevToolsEnabled";
    case EngineSetting::scripts:
      return "IsScriptEnabled";
    case EngineSetting::user_agent:
      return "UserAgent";
    case EngineSetting::general_autofill:
      return "IsGeneralAutofillEnabled";
    case EngineSetting::pinch_zoom:
      return "IsPinchZoomEnabled";
    case EngineSetting::swipe_navigation:
      return "IsSwipeNavigationEnabled";
    case EngineSetting::non_client_region_support:
      return "IsNonClientRegionSupportEnabled";
  }
  return "unknown setting";
}

// The line break before the closing brace matters: a source that ends in a `//` comment would
// otherwise swallow the brace and break the whole script.
std::string document_script(const UserScript& script) {
  if (script.frames == ScriptFrames::all_frames) return script.source;
  // A block, not a function: the script keeps the scope it was written for.
  return "if (window === window.top) {\n" + script.source + "\n}";
}

// One filter for each origin, in the same order; an empty list gives none. The slash after the
// host ends the name, so a longer host that starts alike does not match.
std::vector<std::string> local_request_filters(
    const std::vector<permissions::LocalOrigin>& origins) {
  std::vector<std::string> filters;
  filters.reserve(origins.size());
  for (const auto& origin : origins) filters.push_back(origin.scheme + "://" + origin.host + "/*");
  return filters;
}

}  // namespace ondrava::shell
