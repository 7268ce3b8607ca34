/*
 * Finds the next focus region by walking the top-down array in a circle until a region's bit is
 * set in the shown mask, then chooses the entry point from the key. The page's bit is set from the
 * start and set_shown refuses to change it, so the walk has a region to stop at.
 */
#include "shell/browsing/focus_regions.hpp"

#include <cstddef>

namespace ondrava::shell {

namespace {

unsigned bit(FocusRegion region) {
  return 1u << static_cast<unsigned>(region);
}

std::size_t index_of(FocusRegion region) {
  for (std::size_t i = 0; i < focus_regions_top_down.size(); ++i) {
    if (focus_regions_top_down[i] == region) return i;
  }
  return 0;
}

}  // namespace

void FocusRegions::set_shown(FocusRegion region, bool shown) {
  if (region == FocusRegion::page) return;
  if (shown) {
    shown_ = static_cast<std::uint8_t>(shown_ | bit(region));
  } else {
    shown_ = static_cast<std::uint8_t>(shown_ & ~bit(region));
  }
}

bool FocusRegions::shown(FocusRegion region) const {
  return (shown_ & bit(region)) != 0;
}

FocusTarget FocusRegions::target(FocusRegion from, FocusKey key) const {
  const bool forward = key == FocusKey::tab || key == FocusKey::f6;
  const std::size_t count = focus_regions_top_down.size();
  std::size_t at = index_of(from);
  FocusRegion next = from;
  // The last of the five steps lands on `from` again, so with only the page shown the page follows
  // itself.
  for (std::size_t step = 0; step < count; ++step) {
    // Adding count first keeps the unsigned index from wrapping below zero: going back from 0
    // gives (0 + 5 - 1) % 5 = 4.
    at = forward ? (at + 1) % count : (at + count - 1) % count;
    if (shown(focus_regions_top_down[at])) {
      next = focus_regions_top_down[at];
      break;
    }
  }
  FocusTarget target{next, FocusEntry::first};
  if (key == FocusKey::shift_tab) target.entry = FocusEntry::last;
  // F6 returns to the element the user left; Tab walks into the page from
  // its edge, as it would from the address bar of a browser.
  if (next == FocusRegion::page && (key == FocusKey::f6 || key == FocusKey::shift_f6)) {
    target.entry = FocusEntry::kept;
  }
  return target;
}

std::optional<FocusTarget> FocusRegions::after_closing(FocusRegion closing, FocusRegion focused) {
  if (closing == FocusRegion::page || closing != focused) return std::nullopt;
  return FocusTarget{FocusRegion::page, FocusEntry::kept};
}

}  // namespace ondrava::shell
