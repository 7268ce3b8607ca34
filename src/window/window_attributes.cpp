/*
 * Translates the settings of one window into the attributes a backend creates it from. Values are
 * carried over as they stand, with no range check or change of unit; the one decision made here is
 * whether there is a position. place_new_window works on the result, so this has to run first.
 */
#include "window/window_attributes.hpp"

namespace ondrava {

WindowAttributes window_attributes_from_settings(const WindowSettings& settings) {
  WindowAttributes attributes;
  attributes.title = settings.title;
  // A size of 0 x 0 passes through unchanged; when place_new_window centres or fits the window, it
  // reads that as no size given and uses 800 x 600 physical pixels.
  attributes.content_size = LogicalSize{settings.width, settings.height};
  attributes.min_width = settings.min_width;
  attributes.min_height = settings.min_height;
  attributes.max_width = settings.max_width;
  attributes.max_height = settings.max_height;
  // A lone coordinate says nothing about where the window goes.
  if (settings.x && settings.y) {
    attributes.outer_position = LogicalPosition{*settings.x, *settings.y};
  }
  attributes.resizable = settings.resizable;
  attributes.maximizable = settings.maximizable;
  attributes.minimizable = settings.minimizable;
  attributes.closable = settings.closable;
  attributes.fullscreen = settings.fullscreen;
  attributes.focused_at_start = settings.focused_at_start;
  attributes.focusable = settings.focusable;
  attributes.transparent = settings.transparent;
  attributes.maximized_at_start = settings.maximized_at_start;
  attributes.visible_at_start = settings.visible_at_start;
  attributes.decorated = settings.decorated;
  attributes.always_below = settings.always_below;
  attributes.always_on_top = settings.always_on_top;
  attributes.capture_protected = settings.capture_protected;
  attributes.hidden_from_taskbar = settings.hidden_from_taskbar;
  attributes.shadow = settings.shadow;
  attributes.theme = settings.theme;
  attributes.background_color = settings.background_color;
  attributes.window_class_name = settings.window_class_name;
  return attributes;
}

}  // namespace ondrava
