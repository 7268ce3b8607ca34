#pragma once

// Real input through the X server's test extension, kept apart because the
// X11 headers define names (None, Bool) that clash with C++ libraries.

namespace ondrava::shell {

void fake_pointer_motion(int x, int y);
void fake_button_1(bool pressed);

}  // namespace ondrava::shell
