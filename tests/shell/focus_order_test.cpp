/*
 * Checks where Tab and Shift+Tab move the focus among a bar's buttons and the page, which form one
 * ring with the page between the last button and the first. Each case gives the number of buttons,
 * the present position and the direction to next_focus_stop and compares the stop returned.
 */
#include "shell/browsing/focus_order.hpp"

#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ondrava::shell {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FocusStop, outside the unnamed one.
void PrintTo(const FocusStop& stop, std::ostream* out) {
  if (stop.button) {
    *out << "button " << *stop.button;
  } else {
    *out << "the page";
  }
}

namespace {

constexpr auto forward = TabDirection::forward;
constexpr auto backward = TabDirection::backward;
// Holds no value, which as a starting position means the page.
constexpr std::optional<std::size_t> page;

struct Case {
  std::string_view name;
  std::size_t buttons;
  std::optional<std::size_t> from;
  TabDirection direction;
  FocusStop expected;
};

// An expected {} is the page. A position past the last button also counts as the page: from 5 with
// 2 buttons, forward gives button 0.
const std::vector<Case> cases = {
    {"no bar: the page keeps Tab", 0, page, forward, {}},
    {"no bar: the page keeps Shift+Tab", 0, page, backward, {}},
    {"out of the page's end to the first button", 2, page, forward, {0}},
    {"out of the page's start to the last button", 2, page, backward, {1}},
    {"to the next button", 4, 1, forward, {2}},
    {"to the button before", 4, 2, backward, {1}},
    {"past the last button into the page", 4, 3, forward, {}},
    {"before the first button into the page", 4, 0, backward, {}},
    {"one button: forward into the page", 1, 0, forward, {}},
    {"one button: back into the page", 1, 0, backward, {}},
    {"a button of a bar that hid counts as the page", 2, 5, forward, {0}},
    {"and going back from it", 2, 2, backward, {1}},
    {"no button left at all", 0, 0, forward, {}},
};

TEST(FocusOrder, TabAndShiftTabCycleTheButtonsAndThePage) {
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(next_focus_stop(test.buttons, test.from, test.direction), test.expected);
  }
}

}  // namespace
}  // namespace ondrava::shell
