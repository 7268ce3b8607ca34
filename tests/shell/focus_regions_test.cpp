#include "shell/browsing/focus_regions.hpp"

#include <initializer_list>
#include <optional>

#include <gtest/gtest.h>

namespace ondrava::shell {
namespace {

using R = FocusRegion;
using K = FocusKey;
using E = FocusEntry;

FocusRegions with_bars(std::initializer_list<R> bars) {
  FocusRegions regions;
  for (R bar : bars) regions.set_shown(bar, true);
  return regions;
}

TEST(FocusRegions, KeysWalkTheShownRegionsInDrawnOrderAndWrap) {
  struct Case {
    std::initializer_list<R> bars;
    R from;
    K key;
    FocusTarget expected;
  };
  const Case cases[] = {
      // The permission bar above the page: Tab from the page's last element
      // wraps to the bar's first control, Shift+Tab from its first reaches the
      // bar's last, and either way out of the bar leads back into the page.
      {{R::permission_bar}, R::page, K::tab, {R::permission_bar, E::first}},
      {{R::permission_bar}, R::page, K::shift_tab, {R::permission_bar, E::last}},
      {{R::permission_bar}, R::permission_bar, K::tab, {R::page, E::first}},
      {{R::permission_bar}, R::permission_bar, K::shift_tab, {R::page, E::last}},
      // The find bar below the page.
      {{R::find_bar}, R::page, K::tab, {R::find_bar, E::first}},
      {{R::find_bar}, R::find_bar, K::tab, {R::page, E::first}},
      {{R::find_bar}, R::find_bar, K::shift_tab, {R::page, E::last}},
      // Every bar at once: top to bottom, hidden ones skipped.
      {{R::permission_bar, R::notice_bar, R::download_bar, R::find_bar},
       R::permission_bar,
       K::tab,
       {R::notice_bar, E::first}},
      {{R::permission_bar, R::notice_bar, R::download_bar, R::find_bar},
       R::page,
       K::tab,
       {R::download_bar, E::first}},
      {{R::permission_bar, R::notice_bar, R::download_bar, R::find_bar},
       R::find_bar,
       K::tab,
       {R::permission_bar, E::first}},
      {{R::permission_bar, R::notice_bar, R::download_bar, R::find_bar},
       R::permission_bar,
       K::shift_tab,
       {R::find_bar, E::last}},
      {{R::permission_bar, R::find_bar}, R::find_bar, K::tab, {R::permission_bar, E::first}},
      {{R::notice_bar, R::find_bar}, R::page, K::shift_tab, {R::notice_bar, E::last}},
      // No bar: the page takes the focus again from its other end.
      {{}, R::page, K::tab, {R::page, E::first}},
      {{}, R::page, K::shift_tab, {R::page, E::last}},
      // F6 enters a bar at its first control whichever way, and returns to
      // the element the page had.
      {{R::permission_bar}, R::page, K::f6, {R::permission_bar, E::first}},
      {{R::permission_bar}, R::page, K::shift_f6, {R::permission_bar, E::first}},
      {{R::permission_bar}, R::permission_bar, K::f6, {R::page, E::kept}},
      {{R::permission_bar}, R::permission_bar, K::shift_f6, {R::page, E::kept}},
      {{R::permission_bar, R::find_bar}, R::page, K::f6, {R::find_bar, E::first}},
      {{R::permission_bar, R::find_bar}, R::page, K::shift_f6, {R::permission_bar, E::first}},
      {{R::permission_bar, R::find_bar}, R::find_bar, K::f6, {R::permission_bar, E::first}},
      {{}, R::page, K::f6, {R::page, E::kept}},
  };
  for (const Case& c : cases) {
    const FocusTarget got = with_bars(c.bars).target(c.from, c.key);
    EXPECT_EQ(got, c.expected) << "from " << static_cast<int>(c.from) << " key "
                               << static_cast<int>(c.key) << ": region "
                               << static_cast<int>(got.region) << " entry "
                               << static_cast<int>(got.entry);
  }
}

TEST(FocusRegions, AClosedBarIsSkippedAndThePageAlwaysShows) {
  FocusRegions regions = with_bars({R::permission_bar, R::find_bar});
  regions.set_shown(R::permission_bar, false);
  regions.set_shown(R::page, false);
  EXPECT_TRUE(regions.shown(R::page));
  EXPECT_FALSE(regions.shown(R::permission_bar));
  EXPECT_EQ(regions.target(R::find_bar, K::tab), (FocusTarget{R::page, E::first}));
  EXPECT_EQ(regions.target(R::page, K::shift_tab), (FocusTarget{R::find_bar, E::last}));
}

TEST(FocusRegions, AClosingBarHandsItsFocusToThePage) {
  EXPECT_EQ(FocusRegions::after_closing(R::find_bar, R::find_bar), (FocusTarget{R::page, E::kept}));
  EXPECT_EQ(FocusRegions::after_closing(R::permission_bar, R::permission_bar),
            (FocusTarget{R::page, E::kept}));
  // A bar closing elsewhere leaves the focus where the user has it.
  EXPECT_EQ(FocusRegions::after_closing(R::permission_bar, R::page), std::nullopt);
  EXPECT_EQ(FocusRegions::after_closing(R::permission_bar, R::find_bar), std::nullopt);
}

}  // namespace
}  // namespace ondrava::shell
