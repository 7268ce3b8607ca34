/*
 * Moves through the bars' buttons by number, and a step past either end gives an empty stop, the
 * page: with 3 buttons, forward from 2 leaves for the page.
 */
#include "shell/browsing/focus_order.hpp"

namespace ondrava::shell {

FocusStop next_focus_stop(std::size_t buttons, std::optional<std::size_t> from,
                          TabDirection direction) {
  if (from && *from >= buttons) from.reset();
  if (direction == TabDirection::forward) {
    if (!from) return buttons == 0 ? FocusStop{} : FocusStop{0};
    return *from + 1 < buttons ? FocusStop{*from + 1} : FocusStop{};
  }
  if (!from) return buttons == 0 ? FocusStop{} : FocusStop{buttons - 1};
  return *from > 0 ? FocusStop{*from - 1} : FocusStop{};
}

}  // namespace ondrava::shell
