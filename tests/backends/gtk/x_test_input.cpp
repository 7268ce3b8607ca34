/*
 * Sends synthetic pointer motion and first-button events to the X display behind GDK's default
 * display, flushing after each so that none waits in Xlib's buffer.
 */
#include "x_test_input.hpp"

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace ondrava::shell {

namespace {

Display* display() {
  return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

}  // namespace

void fake_pointer_motion(int x, int y) {
  XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
  XFlush(display());
}

void fake_button_1(bool pressed) {
  XTestFakeButtonEvent(display(), 1, pressed ? True : False, CurrentTime);
  XFlush(display());
}

}  // namespace ondrava::shell
