"""Real X input for the tests: key presses and mouse buttons through XTEST
(xdotool), the PRIMARY selection (xclip), and a window manager on demand."""

from __future__ import annotations

import os
import subprocess
import time

from Xlib import X, display as xdisplay

# On Wayland a window id holds weston's output window in its low 32 bits (the
# X window that takes the input) and the program's toplevel above them, and a
# point in the content lies at an origin found by the Wayland inspector:
# window id -> (left, top, scale) in the output window's pixels.
CONTENT_ORIGINS: dict[int, tuple[int, int, int]] = {}


def x_window(window_id: int) -> int:
    return window_id & 0xFFFFFFFF


class Keyboard:
    def __init__(self, display_name: str):
        self.display_name = display_name

    def _xdotool(self, *args: str) -> None:
        subprocess.run(["xdotool", *args], check=True, timeout=30,
                       env={"DISPLAY": self.display_name}, capture_output=True)

    def focus(self, window_id: int) -> None:
        self._xdotool("windowfocus", str(x_window(window_id)))
        time.sleep(0.3)

    def key(self, window_id: int, *keys: str) -> None:
        """Presses each chord (xdotool names, e.g. "alt+Left") with the window focused."""
        self.focus(window_id)
        for chord in keys:
            self._xdotool("key", "--clearmodifiers", chord)
            time.sleep(0.2)

    def repeat(self, window_id: int, chord: str, times: int, interval: float) -> None:
        """Presses a chord `times` times, `interval` seconds apart, as a held key repeats."""
        self.focus(window_id)
        self._xdotool("key", "--clearmodifiers", "--repeat", str(times),
                      "--delay", str(int(interval * 1000)), chord)

    def type(self, window_id: int, text: str) -> None:
        self.focus(window_id)
        self._xdotool("type", "--delay", "60", text)

    def move(self, window_id: int, x: int, y: int) -> None:
        """Puts the pointer at (x, y) of the window's content."""
        if window_id in CONTENT_ORIGINS:
            left, top, scale = CONTENT_ORIGINS[window_id]
            # By way of the next pixel: weston gives the pointer to the surface
            # under it on a motion, and a window that opened under a pointer at
            # rest (where the last run's window was clicked) would miss a click.
            self._xdotool("mousemove", str(left + x * scale + 1), str(top + y * scale + 1))
            self._xdotool("mousemove", str(left + x * scale), str(top + y * scale))
        else:
            self._xdotool("mousemove", "--window", str(x_window(window_id)), str(x), str(y))
        time.sleep(0.2)

    def click(self, window_id: int, button: int, x: int = 300, y: int = 300) -> None:
        self.move(window_id, x, y)
        self._xdotool("click", str(button))

    def scroll_with_control(self, window_id: int, button: int, x: int = 300, y: int = 300) -> None:
        """One wheel step (button 4 up, 5 down) with Control held."""
        self.move(window_id, x, y)
        self._xdotool("keydown", "ctrl")
        try:
            self._xdotool("click", str(button))
        finally:
            self._xdotool("keyup", "ctrl")

    def primary_selection(self) -> str | None:
        """None on Wayland: weston offers no primary selection, and its
        clipboard never reaches the Xvfb it draws into."""
        if os.environ.get("ONDRAVA_E2E_DISPLAY") == "wayland":
            return None
        result = subprocess.run(["xclip", "-o", "-selection", "primary"], capture_output=True,
                                timeout=10, env={"DISPLAY": self.display_name})
        return result.stdout.decode("utf-8", "replace")


class WindowManager:
    """Openbox on the display, until the context ends."""

    def __init__(self, display_name: str, home: str):
        self.display_name = display_name
        self.home = home
        self._process: subprocess.Popen[bytes] | None = None

    def __enter__(self) -> "WindowManager":
        self._process = subprocess.Popen(
            ["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env={"DISPLAY": self.display_name, "HOME": self.home, "PATH": "/usr/bin:/bin"})
        connection = xdisplay.Display(self.display_name)
        try:
            root = connection.screen().root
            check = connection.intern_atom("_NET_SUPPORTING_WM_CHECK")
            deadline = time.monotonic() + 20
            while root.get_full_property(check, X.AnyPropertyType) is None:
                if time.monotonic() > deadline or self._process.poll() is not None:
                    raise RuntimeError("openbox did not start")
                time.sleep(0.1)
        finally:
            connection.close()
        return self

    def __exit__(self, *exc: object) -> None:
        if self._process is not None:
            self._process.terminate()
            self._process.wait(timeout=10)
