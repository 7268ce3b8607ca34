/*
 * Holds the plain data that passes from window settings to a native window.
 * window_attributes_from_settings fills a WindowAttributes, place_new_window may then change its
 * content size and outer position, and a backend creates the window from the result.
 */
#pragma once

#include <optional>
#include <string>

#include "descriptor/window_settings.hpp"

namespace ondrava {

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

// What a backend needs to create a native window; built from WindowSettings and
// completed by place_new_window. Sizes and positions are logical pixels.
struct WindowAttributes {
  std::string title;
  LogicalSize content_size;
  // An absent limit leaves that side unbounded. Where a minimum exceeds its maximum,
  // place_new_window ends at the maximum, because it applies that one last.
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  // Empty unless both coordinates were given; choose_monitor then looks for the monitor that
  // contains 0, 0.
  std::optional<LogicalPosition> outer_position;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focused_at_start = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized_at_start = false;
  bool visible_at_start = true;
  bool decorated = true;
  bool always_below = false;
  bool always_on_top = false;
  bool capture_protected = false;
  bool hidden_from_taskbar = false;
  bool shadow = true;
  std::optional<Theme> theme;
  std::optional<Color> background_color;
  std::optional<std::string> window_class_name;

  friend bool operator==(const WindowAttributes&, const WindowAttributes&) = default;
};

WindowAttributes window_attributes_from_settings(const WindowSettings& settings);

}  // namespace ondrava
