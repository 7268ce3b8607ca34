/*
 * Checks where a new window is placed and how large it becomes, given the settings and the facts
 * about the screens. Settings are first turned into attributes, and place_new_window then returns
 * those attributes with size and position adjusted. Sizes and positions in the settings and in the
 * result are logical, while monitor rectangles and frame insets are physical pixels, so the
 * expected values are worked out in physical pixels and divided by the monitor's scale. Centring
 * and fitting to the work area are independent switches; with neither on, or with no matching
 * monitor, the attributes come back as they were.
 */
#include "window/placement.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "descriptor/window_settings.hpp"
#include "window/window_attributes.hpp"

namespace ondrava {
namespace {

// A typical decorated frame: 8 pixels at the sides and bottom, a 31-pixel
// title bar.
constexpr FrameInsets windows_like_frame{-8, -31, 8, 8};

// Rectangles are given as x, y, width and height, not as two corners. A work area of nullopt
// stands for one that could not be read.
MonitorInfo monitor(PhysicalRect bounds, std::optional<PhysicalRect> work_area,
                    double scale = 1.0) {
  return MonitorInfo{bounds, work_area, scale};
}

// The size of 1280 x 820 lies above both minimums, so the limits do not alter it and the centring
// cases can expect it unchanged.
WindowSettings main_window_settings() {
  WindowSettings settings;
  settings.title = "Ondrava Manager";
  settings.centered = true;
  settings.width = 1280;
  settings.height = 820;
  settings.min_width = 1024;
  settings.min_height = 700;
  return settings;
}

// Runs the two steps in their required order: placement starts from the attributes already derived
// from the same settings, and returns a new value.
WindowAttributes place(const WindowSettings& settings, const ScreenFacts& screen) {
  return place_new_window(settings, window_attributes_from_settings(settings), screen);
}

// The expected position is logical, hence the divisions by the scale in the cases below.
struct CentringCase {
  std::string name;
  ScreenFacts screen;
  LogicalPosition expected;
};

// The size is scaled to physical pixels, the frame is added, and half of the remaining space
// becomes the offset from the work area's origin. On the small screen the outer size is 1280 + 16
// by 820 + 31, so x is (1366 - 1296) / 2 = 35 and y is (728 - 851) / 2 = -61 after truncation. At
// 125 percent the height leaves 1040 - 1025 = 15 pixels, of which 7 go above the window.
TEST(PlaceNewWindow, CentresTheMainWindowOnThePrimaryWorkArea) {
  const std::vector<CentringCase> cases = {
      // A 1366 x 768 screen with a 40-pixel taskbar: the outer window (851 high
      // with its title bar) is taller than the work area, so the top edge lies
      // above it and nothing is shrunk.
      {"small screen with taskbar",
       {{monitor({0, 0, 1366, 768}, PhysicalRect{0, 0, 1366, 728})}, windows_like_frame},
       {35, -61}},
      // 125 %: 1600 x 1025 physical content.
      {"125 percent",
       {{monitor({0, 0, 1920, 1080}, PhysicalRect{0, 0, 1920, 1040}, 1.25)}, std::nullopt},
       {160 / 1.25, 7 / 1.25}},
      // 150 %: 1920 x 1230 physical content.
      {"150 percent",
       {{monitor({0, 0, 2560, 1440}, PhysicalRect{0, 0, 2560, 1400}, 1.5)}, std::nullopt},
       {320 / 1.5, 85 / 1.5}},
      // The frame counts its full width but only the top inset.
      {"frame at 100 percent",
       {{monitor({0, 0, 1920, 1080}, PhysicalRect{0, 0, 1920, 1040})}, windows_like_frame},
       {(1920 - 1296) / 2, (1040 - 851) / 2}},
      // A work area that is not at the monitor's origin (taskbar on the left).
      {"work area offset",
       {{monitor({0, 0, 1920, 1080}, PhysicalRect{60, 0, 1860, 1080})}, std::nullopt},
       {60 + (1860 - 1280) / 2, (1080 - 820) / 2}},
      // Unreadable work area: the monitor's full rectangle serves.
      {"no work area", {{monitor({0, 0, 1920, 1080}, std::nullopt)}, std::nullopt}, {320, 130}},
      // Several monitors: the primary (holding 0,0) wins whatever the order.
      {"primary listed second",
       {{monitor({-2560, 0, 2560, 1440}, PhysicalRect{-2560, 0, 2560, 1400}),
         monitor({0, 0, 1920, 1080}, PhysicalRect{0, 0, 1920, 1040})},
        std::nullopt},
       {320, 110}},
      {"primary listed first",
       {{monitor({0, 0, 1920, 1080}, PhysicalRect{0, 0, 1920, 1040}),
         monitor({1920, 0, 2560, 1440}, PhysicalRect{1920, 0, 2560, 1440}, 2.0)},
        std::nullopt},
       {320, 110}},
  };
  for (const CentringCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowAttributes placed = place(main_window_settings(), c.screen);
    // Centring alone never resizes, even when the window is taller than the work area.
    EXPECT_EQ(placed.content_size, (LogicalSize{1280, 820}));
    ASSERT_TRUE(placed.outer_position.has_value());
    // Dividing by a scale may round, so the comparison allows for a few units in the last place.
    EXPECT_DOUBLE_EQ(placed.outer_position->x, c.expected.x);
    EXPECT_DOUBLE_EQ(placed.outer_position->y, c.expected.y);
  }
}

TEST(PlaceNewWindow, OddDifferencesTruncateTowardZero) {
  struct Case {
    std::int32_t work_width;
    std::int32_t work_height;
    double expected_x;
    double expected_y;
  };
  // Outer size 1300 x 800 (no frame). +5 gives 2, -5 gives -2 (not -3).
  const std::vector<Case> cases = {
      {1305, 805, 2, 2}, {1295, 795, -2, -2}, {1301, 799, 0, 0}, {1300, 800, 0, 0}};
  WindowSettings settings;
  settings.centered = true;
  settings.width = 1300;
  settings.height = 800;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.work_width);
    const ScreenFacts screen{
        {monitor({0, 0, 4000, 4000}, PhysicalRect{0, 0, c.work_width, c.work_height})},
        std::nullopt};
    const WindowAttributes placed = place(settings, screen);
    ASSERT_TRUE(placed.outer_position.has_value());
    // An exact comparison is fine here, since the scale is 1 and the offsets are whole numbers.
    EXPECT_EQ(*placed.outer_position, (LogicalPosition{c.expected_x, c.expected_y}));
  }
}

// A width or height of 0 falls back to 800 x 600 in physical pixels. At a scale of 2 that is 400 x
// 300 logical, and the window is centred at (2000 - 800) / 2 = 600 and (1000 - 600) / 2 = 200
// physical, or 300 and 100 logical.
TEST(PlaceNewWindow, DefaultsGive800By600PhysicalPixels) {
  WindowSettings settings;
  settings.centered = true;
  settings.width = 0;
  settings.height = 0;
  const ScreenFacts screen{{monitor({0, 0, 2000, 1000}, std::nullopt, 2.0)}, std::nullopt};
  const WindowAttributes placed = place(settings, screen);
  EXPECT_EQ(placed.content_size, (LogicalSize{400, 300}));
  ASSERT_TRUE(placed.outer_position.has_value());
  EXPECT_EQ(*placed.outer_position, (LogicalPosition{600 / 2.0, 200 / 2.0}));

  // The default record itself asks for 800 x 600 logical pixels.
  const WindowSettings defaults;
  const WindowAttributes attributes = window_attributes_from_settings(defaults);
  EXPECT_EQ(attributes.content_size, (LogicalSize{800, 600}));
  EXPECT_EQ(place_new_window(defaults, attributes, screen), attributes)
      << "neither centred nor fitted: left alone";
}

// The limits are logical and apply before the scale: 500 rises to 600 and 3000 falls to 900, which
// is 1200 x 1800 physical at a scale of 2.
TEST(PlaceNewWindow, ClampsTheSizeToItsLimitsBeforeScaling) {
  WindowSettings settings;
  settings.centered = true;
  settings.width = 500;
  settings.height = 3000;
  settings.min_width = 600;  // each limit on its own: no minimum height
  settings.max_height = 900;
  const ScreenFacts screen{{monitor({0, 0, 2000, 2000}, std::nullopt, 2.0)}, std::nullopt};
  const WindowAttributes placed = place(settings, screen);
  EXPECT_EQ(placed.content_size, (LogicalSize{600, 900}));
  // The divisor 4 joins two steps, halving the free space and dividing by the scale of 2. The
  // result is 200 and 50.
  EXPECT_EQ(*placed.outer_position, (LogicalPosition{(2000 - 1200) / 4.0, (2000 - 1800) / 4.0}));
}

// The outer size is capped at the work area less the margin, and the frame is then taken off to
// get the content. A margin of 100 x 28 leaves 1266 x 700, so the content loses 1296 - 1266 = 30
// and 851 - 700 = 151 pixels. The window is then centred in the whole work area at (1366 - 1266) /
// 2 = 50 and (728 - 700) / 2 = 14. A margin beyond the area gives an empty size, not a negative
// one, placed at the area's middle.
TEST(PlaceNewWindow, FitsTheWorkAreaLessItsMargin) {
  struct Case {
    std::string name;
    // Built from either a plain flag or a margin. True means a margin of 0, and false behaves like
    // no fitting.
    WorkAreaFit fit;
    bool decorated;
    LogicalSize expected_size;
    LogicalPosition expected_position;
  };
  // Work area 1366 x 728 at 100 %; content 1280 x 820, frame 16 wide, 31 high
  // (top only): outer 1296 x 851 decorated.
  const std::vector<Case> cases = {
      {"flag on: margin 0", WorkAreaFit{true}, true, {1280, 820 - 123}, {35, 0}},
      {"margin", WorkAreaFit{WorkAreaMargin{100, 28}}, true, {1280 - 30, 820 - 151}, {50, 14}},
      {"undecorated", WorkAreaFit{true}, false, {1280, 728}, {43, 0}},
      {"margin larger than the area",
       WorkAreaFit{WorkAreaMargin{5000, 5000}},
       true,
       {0, 0},
       {683, 364}},
      {"flag off: no fitting", WorkAreaFit{false}, true, {1280, 820}, {35, -61}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowSettings settings = main_window_settings();
    // The minimum height of 700 lies above the fitted heights of 697 and 669 expected here, so the
    // limits are removed to test fitting by itself.
    settings.min_width.reset();
    settings.min_height.reset();
    settings.fit_work_area = c.fit;
    // The frame insets are supplied in every case, so the undecorated one shows that they count
    // only for a decorated window: its content takes the full height of 728.
    settings.decorated = c.decorated;
    const ScreenFacts screen{{monitor({0, 0, 1366, 768}, PhysicalRect{0, 0, 1366, 728})},
                             windows_like_frame};
    const WindowAttributes placed = place(settings, screen);
    EXPECT_EQ(placed.content_size, c.expected_size);
    ASSERT_TRUE(placed.outer_position.has_value());
    EXPECT_EQ(*placed.outer_position, c.expected_position);
  }
}

// Without centring, fitting changes the size alone. The position is neither recomputed nor scaled,
// although the fitted window then reaches past the work area.
TEST(PlaceNewWindow, FittingAloneKeepsThePositionFromSettings) {
  WindowSettings settings;
  settings.x = 100;
  settings.y = 50;
  settings.width = 1600;
  settings.height = 900;
  settings.fit_work_area = WorkAreaFit{true};
  const ScreenFacts screen{{monitor({0, 0, 1920, 1080}, PhysicalRect{0, 0, 1920, 1040}, 1.25)},
                           std::nullopt};
  const WindowAttributes placed = place(settings, screen);
  // 1600 x 900 logical is 2000 x 1125 physical; fitted to 1920 x 1040.
  EXPECT_EQ(placed.content_size, (LogicalSize{1920 / 1.25, 1040 / 1.25}));
  EXPECT_EQ(placed.outer_position, (LogicalPosition{100, 50}));
}

// With centring on, the given position serves only to pick the monitor, and it is tested against
// each monitor at that monitor's own scale. The window, 2000 x 1000 physical on the second
// monitor, is then centred there at 1920 + 920 = 2840 and 580 physical, or 1420 and 290 logical.
TEST(PlaceNewWindow, PositionChoosesTheMonitorAtItsScale) {
  WindowSettings settings;
  settings.centered = true;
  settings.width = 1000;
  settings.height = 500;
  settings.x = 2000;  // past the first monitor; 4000 physical at 200 %: the second
  settings.y = 100;
  const ScreenFacts screen{{monitor({0, 0, 1920, 1080}, std::nullopt),
                            monitor({1920, 0, 3840, 2160}, std::nullopt, 2.0)},
                           std::nullopt};
  const WindowAttributes placed = place(settings, screen);
  ASSERT_TRUE(placed.outer_position.has_value());
  EXPECT_EQ(*placed.outer_position,
            (LogicalPosition{(1920 + (3840 - 2000) / 2) / 2.0, (2160 - 1000) / 4.0}));
}

// There is no fallback to some other monitor. A single monitor that does not hold 0,0 is not taken
// as the primary, and a position outside the monitors does not lead back to the primary one.
TEST(PlaceNewWindow, WithoutAMonitorTheWindowGetsNoComputedPosition) {
  struct Case {
    std::string name;
    std::optional<double> x;
    std::optional<double> y;
    ScreenFacts screen;
  };
  const std::vector<Case> cases = {
      {"no monitors", std::nullopt, std::nullopt, {}},
      {"none holds 0,0",
       std::nullopt,
       std::nullopt,
       {{monitor({100, 100, 800, 600}, std::nullopt)}, std::nullopt}},
      {"none holds the position",
       5000.0,
       5000.0,
       {{monitor({0, 0, 1920, 1080}, std::nullopt)}, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowSettings settings = main_window_settings();
    settings.x = c.x;
    settings.y = c.y;
    const WindowAttributes attributes = window_attributes_from_settings(settings);
    // Comparing the whole record shows that the size is left alone too, not just the position.
    EXPECT_EQ(place_new_window(settings, attributes, c.screen), attributes);
  }
}

// A position needs both coordinates. Were the lone 5000 used to look for a monitor, none would
// match and the window would not be centred.
TEST(PlaceNewWindow, ALoneCoordinateIsIgnored) {
  const ScreenFacts screen{{monitor({0, 0, 1920, 1080}, PhysicalRect{0, 0, 1920, 1040})},
                           std::nullopt};
  for (const bool lone_x : {true, false}) {
    SCOPED_TRACE(lone_x ? "x" : "y");
    WindowSettings settings = main_window_settings();
    (lone_x ? settings.x : settings.y) = 5000.0;
    const WindowAttributes attributes = window_attributes_from_settings(settings);
    EXPECT_FALSE(attributes.outer_position.has_value());
    // Centred as usual on the primary monitor.
    EXPECT_EQ(place_new_window(settings, attributes, screen).outer_position,
              (LogicalPosition{320, 110}));
    // Without centring a lone coordinate still yields no position; the missing one is not filled
    // with 0.
    settings.centered = false;
    EXPECT_FALSE(window_attributes_from_settings(settings).outer_position.has_value());
  }
}

// NaN, infinite and huge sizes as well as unusable scales must still end in a finite position.
// Converting such a double to an integer type that cannot hold it is undefined in C++, so any
// conversion has to be preceded by a range check.
TEST(PlaceNewWindow, HostileNumbersGiveDefinedResults) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    double width;
    double height;
    double scale;
  };
  const std::vector<Case> cases = {
      {"nan size", nan, nan, 1.0},       {"huge size", 1e300, -1e300, 1.0},
      {"infinite size", inf, -inf, 1.0}, {"nan scale", 800, 600, nan},
      {"zero scale", 800, 600, 0.0},     {"negative scale", 800, 600, -2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowSettings settings;
    settings.centered = true;
    // Needed for the bounds below: without fitting, an oversized window is centred at negative
    // coordinates, as the small screen case shows.
    settings.fit_work_area = WorkAreaFit{true};
    settings.width = c.width;
    settings.height = c.height;
    const ScreenFacts screen{{monitor({0, 0, 1920, 1080}, PhysicalRect{0, 0, 1920, 1040}, c.scale)},
                             FrameInsets{-8, -31, 8, 8}};
    const WindowAttributes placed = place(settings, screen);
    ASSERT_TRUE(placed.outer_position.has_value());
    EXPECT_TRUE(std::isfinite(placed.outer_position->x));
    EXPECT_TRUE(std::isfinite(placed.outer_position->y));
    // Whatever came in, the window stays within the work area once fitted.
    EXPECT_GE(placed.outer_position->x, 0);
    EXPECT_GE(placed.outer_position->y, 0);
    // Fitting keeps the outer size between nothing and 1920 x 1040, so the centring offset runs
    // from 0 for a full-size window to half the area, 960 and 520, for an empty one.
    EXPECT_LE(placed.outer_position->x, 960);
    EXPECT_LE(placed.outer_position->y, 520);
  }
}

}  // namespace
}  // namespace ondrava
