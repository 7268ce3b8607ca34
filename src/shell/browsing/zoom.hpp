#pragma once

// The page zoom of the main window: which chords zoom, by how much, between
// which limits, and what those chords do when the window's settings hold the
// zoom at 100 %. Backends translate their key and wheel events and apply the
// answer; blocking a touch screen's second finger stays toolkit plumbing.

#include <cstdint>

namespace ondrava::shell {

enum class UserZoom { allowed, held };

inline constexpr double zoom_step = 1.1;
inline constexpr double min_zoom_level = 0.25;
inline constexpr double max_zoom_level = 5.0;

// The keys of the zoom chords by their meaning, not their keyboard position:
// plus is usually Shift with equal, so both zoom in, as do minus and underscore
// out.
enum class ZoomKey {
  other,
  plus,
  equal,
  minus,
  underscore,
  digit_0,
  keypad_add,
  keypad_subtract,
  keypad_0,
};

enum class ZoomVerdict {
  pass,     // not a zoom chord: the page and the engine get it
  swallow,  // a zoom chord that must not reach the engine, nothing changes
  zoom,     // a zoom chord: set the level, the engine does not see it
};

struct ZoomAnswer {
  ZoomVerdict verdict = ZoomVerdict::pass;
  double level = 1.0;  // for zoom
  friend bool operator==(const ZoomAnswer&, const ZoomAnswer&) = default;
};

// `modifiers` are shell::Modifier bits (browser_keys.hpp); only Control
// counts, so that Ctrl+Shift+= (plus on many layouts) zooms as well.
ZoomAnswer zoom_key_pressed(ZoomKey key, std::uint8_t modifiers, UserZoom zoom, double level);

// A wheel or touchpad scroll; `delta_y` below zero is towards the top of the
// page (the wheel turned away from the user), which zooms in.
ZoomAnswer zoom_wheel_turned(double delta_y, std::uint8_t modifiers, UserZoom zoom, double level);

// The level to restore when the engine's zoom changed by other means (a
// shortcut of a later engine version): 100 % while the zoom is held.
double zoom_level_kept(UserZoom zoom, double level);

}  // namespace ondrava::shell
