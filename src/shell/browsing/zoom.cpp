/*
 * Turns a key or wheel event and the current level into a verdict and a new level. Nothing is
 * stored: the caller passes the level in and applies the answer.
 */
#include "shell/browsing/zoom.hpp"

#include <algorithm>

#include "shell/browsing/browser_keys.hpp"

namespace ondrava::shell {

namespace {

ZoomAnswer zoomed(double level) {
  // Stepping up from 4.8 gives 5.28, which is held to 5.0.
  return {ZoomVerdict::zoom, std::clamp(level, min_zoom_level, max_zoom_level)};
}

}  // namespace

ZoomAnswer zoom_key_pressed(ZoomKey key, std::uint8_t modifiers, UserZoom zoom, double level) {
  if ((modifiers & control) == 0) return {};
  // Zero means reset: the digit keys leave it untouched, and the last line then answers 1.0.
  double factor = 0;
  switch (key) {
    case ZoomKey::plus:
    case ZoomKey::equal:
    case ZoomKey::keypad_add:
      factor = zoom_step;
      break;
    case ZoomKey::minus:
    case ZoomKey::underscore:
    case ZoomKey::keypad_subtract:
      factor = 1 / zoom_step;
      break;
    case ZoomKey::digit_0:
    case ZoomKey::keypad_0:
      break;
    case ZoomKey::other:
      return {};
  }
  // Tested after the switch, so that while the zoom is held only real zoom chords are swallowed
  // and other Control chords still pass.
  if (zoom == UserZoom::held) return {ZoomVerdict::swallow, level};
  return zoomed(factor == 0 ? 1.0 : level * factor);
}

ZoomAnswer zoom_wheel_turned(double delta_y, std::uint8_t modifiers, UserZoom zoom, double level) {
  if ((modifiers & control) == 0) return {};
  // A sideways scroll with Control is still a zoom gesture to the engine.
  if (zoom == UserZoom::held || delta_y == 0) return {ZoomVerdict::swallow, level};
  return zoomed(delta_y < 0 ? level * zoom_step : level / zoom_step);
}

double zoom_level_kept(UserZoom zoom, double level) {
  return zoom == UserZoom::held ? 1.0 : level;
}

}  // namespace ondrava::shell
