#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "parsers/url.hpp"
#include "support/file_path.hpp"
#include "support/result.hpp"

namespace ondrava {

// The first address of a web view.
struct RemoteAddress {  // http or https: loaded as it stands
  Url url;
  friend bool operator==(const RemoteAddress&, const RemoteAddress&) = default;
};
struct LocalPath {  // a path on the local content origin
  FilePath path;
  friend bool operator==(const LocalPath&, const LocalPath&) = default;
};
struct CustomSchemeAddress {  // any other scheme: loaded as it stands
  Url url;
  friend bool operator==(const CustomSchemeAddress&, const CustomSchemeAddress&) = default;
};
using StartAddress = std::variant<RemoteAddress, LocalPath, CustomSchemeAddress>;

// Text that parses as an http(s) URL is remote, another URL a custom scheme
// address, and anything else a local path. Never fails.
StartAddress start_address_from_text(std::string_view text);

// Shrinking a window to its monitor's work area: a flag (on means a margin of
// zero) or a margin in physical pixels.
struct WorkAreaMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const WorkAreaMargin&, const WorkAreaMargin&) = default;
};
using WorkAreaFit = std::variant<bool, WorkAreaMargin>;

enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { engine_default, overlay };

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

struct BackdropEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  friend bool operator==(const BackdropEffects&, const BackdropEffects&) = default;
};

inline constexpr std::string_view default_window_title = "Ondrava";

// One window and its web view. Sizes and positions are logical pixels.
struct WindowSettings {
  std::string label = "main";
  bool create_at_start = true;
  StartAddress start_url = LocalPath{path_from_utf8("index.html")};
  std::optional<std::string> user_agent;
  bool shell_file_drop = true;
  bool centered = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<WorkAreaFit> fit_work_area;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = std::string(default_window_title);
  bool fullscreen = false;
  bool focused_at_start = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized_at_start = false;
  bool visible_at_start = true;
  bool decorated = true;
  bool always_below = false;
  bool always_on_top = false;
  bool on_all_desktops = false;
  bool capture_protected = false;
  bool hidden_from_taskbar = false;
  std::optional<std::string> window_class_name;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  std::optional<std::pair<double, double>> window_buttons_position;
  bool title_hidden = false;
  bool first_click_activates = false;
  std::optional<std::string> tab_group_id;
  std::optional<std::string> engine_arguments;
  bool shadow = true;
  std::optional<BackdropEffects> backdrop_effects;
  bool private_session = false;
  std::optional<std::string> parent_label;
  std::optional<Url> proxy_url;
  bool zoom_keys = false;
  bool extensions_enabled = false;
  bool local_https = false;
  std::optional<bool> developer_tools;  // carried, never applied
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool scripts_disabled = false;
  bool link_preview = true;
  bool input_accessory_hidden = false;
  std::optional<FilePath> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_id;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::engine_default;
  std::optional<std::string> android_activity;
  std::optional<std::string> android_parent_activity;
  std::optional<std::string> ios_scene_id;
  bool form_autofill = true;

  friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

inline constexpr std::string_view window_label_error =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";

// Accepts a label of ASCII letters, digits and "-", "/", ":", "_"; anything
// else is refused with `window_label_error`.
Result<void> validate_window_label(std::string_view label);

}  // namespace ondrava
