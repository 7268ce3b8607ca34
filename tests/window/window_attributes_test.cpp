/*
 * Checks that window_attributes_from_settings carries settings over into attributes without mixing
 * them up. One test sets values of different kinds together, one flips the flags singly through a
 * table of member pointers, and one pins the result for default settings. All of them compare
 * whole records, so an attribute that changes unasked fails as well.
 */
#include "window/window_attributes.hpp"

#include <gtest/gtest.h>

#include "descriptor/window_settings.hpp"

namespace ondrava {
namespace {

TEST(WindowAttributesFromSettings, CarriesTitleSizeLimitsPositionAndLooks) {
  WindowSettings settings;
  settings.title = "Ondrava Manager";
  settings.width = 1280;
  settings.height = 820;
  settings.min_height = 700;  // a minimum height without a minimum width
  settings.max_width = 3000;
  settings.x = 10;
  settings.y = -20;
  settings.theme = Theme::dark;
  settings.background_color = Color{1, 2, 3, 4};
  settings.window_class_name = "OndravaWindow";

  // Starts from the default attributes, so whatever is not assigned below has to stay at its
  // default. That includes the minimum width and maximum height, which the settings leave unset.
  WindowAttributes expected;
  expected.title = "Ondrava Manager";
  expected.content_size = {1280, 820};
  expected.min_height = 700;
  expected.max_width = 3000;
  expected.outer_position = LogicalPosition{10, -20};
  expected.theme = Theme::dark;
  expected.background_color = Color{1, 2, 3, 4};
  expected.window_class_name = "OndravaWindow";

  EXPECT_EQ(window_attributes_from_settings(settings), expected);
}

// One flag changed at a time: it must arrive in its own attribute and leave
// every other attribute at its default, so two flags swapped fail here.
TEST(WindowAttributesFromSettings, CarriesEachFlagIntoItsOwnAttribute) {
  // Pairs a setting with its attribute through member pointers, so a new flag needs just one more
  // row. A flag without a row is not checked by the loop.
  struct Row {
    const char* name;
    bool WindowSettings::*setting;
    bool WindowAttributes::*attribute;
  };
  const Row rows[] = {
      {"resizable", &WindowSettings::resizable, &WindowAttributes::resizable},
      {"maximizable", &WindowSettings::maximizable, &WindowAttributes::maximizable},
      {"minimizable", &WindowSettings::minimizable, &WindowAttributes::minimizable},
      {"closable", &WindowSettings::closable, &WindowAttributes::closable},
      {"fullscreen", &WindowSettings::fullscreen, &WindowAttributes::fullscreen},
      {"focused_at_start", &WindowSettings::focused_at_start, &WindowAttributes::focused_at_start},
      {"focusable", &WindowSettings::focusable, &WindowAttributes::focusable},
      {"transparent", &WindowSettings::transparent, &WindowAttributes::transparent},
      {"maximized_at_start", &WindowSettings::maximized_at_start,
       &WindowAttributes::maximized_at_start},
      {"visible_at_start", &WindowSettings::visible_at_start, &WindowAttributes::visible_at_start},
      {"decorated", &WindowSettings::decorated, &WindowAttributes::decorated},
      {"always_below", &WindowSettings::always_below, &WindowAttributes::always_below},
      {"always_on_top", &WindowSettings::always_on_top, &WindowAttributes::always_on_top},
      {"capture_protected", &WindowSettings::capture_protected,
       &WindowAttributes::capture_protected},
      {"hidden_from_taskbar", &WindowSettings::hidden_from_taskbar,
       &WindowAttributes::hidden_from_taskbar},
      {"shadow", &WindowSettings::shadow, &WindowAttributes::shadow},
  };
  // Taken from the conversion itself, so the rows differ from it only by the flipped flag. The
  // defaults themselves are pinned by the last test.
  const WindowAttributes defaults = window_attributes_from_settings(WindowSettings{});
  for (const Row& row : rows) {
    WindowSettings settings;
    // Flips the default instead of assigning true, because a flag that is already true would
    // otherwise not change. The parentheses are needed, as ! binds tighter than .* in C++.
    settings.*row.setting = !(settings.*row.setting);
    WindowAttributes expected = defaults;
    expected.*row.attribute = settings.*row.setting;
    EXPECT_EQ(window_attributes_from_settings(settings), expected) << row.name;
  }
}

// Title and size are spelled out, and the other attributes have to equal those of a
// default-constructed WindowAttributes. A default changed on one side only, in the settings or in
// the attributes, fails here.
TEST(WindowAttributesFromSettings, DefaultsMatchTheDefaultAttributes) {
  WindowAttributes expected;
  expected.title = std::string(default_window_title);
  expected.content_size = {800, 600};
  EXPECT_EQ(window_attributes_from_settings(WindowSettings{}), expected);
}

}  // namespace
}  // namespace ondrava
