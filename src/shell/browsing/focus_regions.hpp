#pragma once

// Where the keyboard focus goes between the regions of the main window: the
// page and the bars drawn above and below it. Tab and Shift+Tab cross from one
// region to the next once the region's own controls (or the page's elements)
// run out; F6 and Shift+F6 jump from region to region as browsers do; a bar
// that closes while it holds the focus hands it back to the page. Backends say
// which bars show and carry out the moves; the order is decided here.

#include <array>
#include <cstdint>
#include <optional>

namespace ondrava::shell {

// The window's regions from top to bottom, as drawn.
enum class FocusRegion : std::uint8_t {
  permission_bar,
  notice_bar,  // the page is not responding
  page,
  download_bar,
  find_bar,
};

inline constexpr std::array<FocusRegion, 5> focus_regions_top_down{
    FocusRegion::permission_bar, FocusRegion::notice_bar, FocusRegion::page,
    FocusRegion::download_bar, FocusRegion::find_bar};

enum class FocusKey { tab, shift_tab, f6, shift_f6 };

// Where in a region the focus lands: its first or last control, or (the page
// entered by F6) the element it had before it lost the focus.
enum class FocusEntry { first, last, kept };

struct FocusTarget {
  FocusRegion region = FocusRegion::page;
  FocusEntry entry = FocusEntry::kept;
  friend bool operator==(const FocusTarget&, const FocusTarget&) = default;
};

class FocusRegions {
 public:
  // The page is always shown; a bar shows until it closes.
  void set_shown(FocusRegion region, bool shown);
  bool shown(FocusRegion region) const;

  // A key pressed in `from` whose own controls could not take it (Tab past
  // the last control, Shift+Tab before the first; F6 always). Wraps around;
  // with no bar shown Tab re-enters the page at its other end.
  FocusTarget target(FocusRegion from, FocusKey key) const;

  // Where the focus goes when `closing` hides while the focus is in
  // `focused`: to the page if the closing bar held it, otherwise it stays.
  static std::optional<FocusTarget> after_closing(FocusRegion closing, FocusRegion focused);

 private:
  std::uint8_t shown_ = 1u << static_cast<unsigned>(FocusRegion::page);
};

}  // namespace ondrava::shell
