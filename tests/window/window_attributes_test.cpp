#include "window/window_attributes.hpp"

#include <gtest/gtest.h>

#include "descriptor/window_settings.hpp"

namespace ondrava {
namespace {

TEST(WindowAttributesFromSettings, CarriesEveryLimitAndFlagOnItsOwn) {
  WindowSettings settings;
  settings.title = "Ondrava Manager";
  settings.width = 1280;
  settings.height = 820;
  settings.min_height = 700;  // a minimum height without a minimum width
  settings.max_width = 3000;
  settings.x = 10;
  settings.y = -20;
  settings.resizable = false;
  settings.maximizable = false;
  settings.minimizable = false;
  settings.closable = false;
  settings.fullscreen = true;
  settings.focused_at_start = false;
  settings.focusable = false;
  settings.transparent = true;
  settings.maximized_at_start = true;
  settings.visible_at_start = false;
  settings.decorated = false;
  settings.always_below = true;
  settings.always_on_top = true;
  settings.capture_protected = true;
  settings.hidden_from_taskbar = true;
  settings.shadow = false;
  settings.theme = Theme::dark;
  settings.background_color = Color{1, 2, 3, 4};
  settings.window_class_name = "OndravaWindow";

  WindowAttributes expected;
  expected.title = "Ondrava Manager";
  expected.content_size = {1280, 820};
  expected.min_height = 700;
  expected.max_width = 3000;
  expected.outer_position = LogicalPosition{10, -20};
  expected.resizable = false;
  expected.maximizable = false;
  expected.minimizable = false;
  expected.closable = false;
  expected.fullscreen = true;
  expected.focused_at_start = false;
  expected.focusable = false;
  expected.transparent = true;
  expected.maximized_at_start = true;
  expected.visible_at_start = false;
  expected.decorated = false;
  expected.always_below = true;
  expected.always_on_top = true;
  expected.capture_protected = true;
  expected.hidden_from_taskbar = true;
  expected.shadow = false;
  expected.theme = Theme::dark;
  expected.background_color = Color{1, 2, 3, 4};
  expected.window_class_name = "OndravaWindow";

  EXPECT_EQ(window_attributes_from_settings(settings), expected);
}

TEST(WindowAttributesFromSettings, DefaultsMatchTheDefaultAttributes) {
  WindowAttributes expected;
  expected.title = std::string(default_window_title);
  expected.content_size = {800, 600};
  EXPECT_EQ(window_attributes_from_settings(WindowSettings{}), expected);
}

}  // namespace
}  // namespace ondrava
