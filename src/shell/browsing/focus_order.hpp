#pragma once

// Where Tab and Shift+Tab take the keyboard in a window whose page sits below
// notice bars: through the bars' buttons, top to bottom, then into the page,
// and from the page's last element (first, going back) to the buttons again.
// Without a button shown the page keeps Tab among its own elements. The page
// is entered at its first element going forward and at its last going back,
// as a dialog's controls are.
//
// Backends number the buttons shown in Tab order and carry out the stop.

#include <cstddef>
#include <optional>

namespace ondrava::shell {

enum class TabDirection { forward, backward };

struct FocusStop {
  // The button's number, or nothing for the page.
  std::optional<std::size_t> button;
  bool operator==(const FocusStop&) const = default;
};

// The stop after `from` (a button's number, or nothing for the page) among
// `buttons` buttons shown. A number out of range (its bar hid meanwhile)
// counts as the page.
FocusStop next_focus_stop(std::size_t buttons, std::optional<std::size_t> from,
                          TabDirection direction);

}  // namespace ondrava::shell
