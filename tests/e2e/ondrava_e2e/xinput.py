"""Real X input for the tests: key presses and mouse buttons through XTEST
(xdotool), the PRIMARY selection (xclip), and a window manager on demand."""

from __future__ import annotations

import os
import pathlib
import re
import subprocess
import time
from typing import Callable

from Xlib import X, display as xdisplay

# On Wayland a window id holds weston's output window in its low 32 bits (the
# X window that takes the input) and the program's toplevel above them, and a
# point in the content lies at an origin found by the Wayland inspector:
# window id -> (left, top, scale) in the output window's pixels.
CONTENT_ORIGINS: dict[int, tuple[int, int, int]] = {}
# On Wayland, window id -> the program's protocol log (its standard error).
# Every key and button that weston delivered shows there; a loaded weston at
# times drops one, and a key or click that did not arrive is sent again.
ARRIVAL_LOGS: dict[int, pathlib.Path] = {}
SENDS = 3
ARRIVAL_TIMEOUT = 5.0  # for a key or click to show in the program's protocol log

# A button or key going down, as the compositor delivered it to the program.
_PRESSES = {
    "pointer": re.compile(r"\] wl_pointer@\d+\.button\(\d+, \d+, \d+, 1\)"),
    "keyboard": re.compile(r"\] wl_keyboard@\d+\.key\(\d+, \d+, \d+, 1\)"),
}


def presses(log: pathlib.Path, device: str) -> int:
    """How many buttons ("pointer") or keys ("keyboard") went down in the
    program, by its protocol log `log`."""
    return len(_PRESSES[device].findall(log.read_text(errors="replace")))


def arrived(log: pathlib.Path, device: str, before: int, count: int) -> bool:
    """Whether `count` more presses than `before` show in `log` within a few seconds."""
    deadline = time.monotonic() + ARRIVAL_TIMEOUT
    while presses(log, device) - before < count:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def x_window(window_id: int) -> int:
    return window_id & 0xFFFFFFFF


class Keyboard:
    def __init__(self, display_name: str):
        self.display_name = display_name

    def _xdotool(self, *args: str) -> None:
        subprocess.run(["xdotool", *args], check=True, timeout=30,
                       env={"DISPLAY": self.display_name}, capture_output=True)

    def focus(self, window_id: int) -> None:
        target = x_window(window_id)
        # Weston's output window: focusing it again while it has the focus makes
        # X send weston a focus-out and a focus-in, and weston's X11 backend at
        # times takes the out and loses the in: the program's window then gets
        # no key until a click.
        if window_id in ARRIVAL_LOGS and self._focused() == target:
            return
        self._xdotool("windowfocus", str(target))
        time.sleep(0.3)

    def _focused(self) -> int | None:
        result = subprocess.run(["xdotool", "getwindowfocus"], timeout=30, capture_output=True,
                                env={"DISPLAY": self.display_name})
        text = result.stdout.decode().strip()
        return int(text) if result.returncode == 0 and text.isdigit() else None

    def _until_arrived(self, window_id: int, device: str, count: int,
                       send: Callable[[], None]) -> None:
        """Sends input; on Wayland again while it did not reach the program."""
        log = ARRIVAL_LOGS.get(window_id)
        for _ in range(SENDS):
            before = presses(log, device) if log is not None else 0
            send()
            if log is None or arrived(log, device, before, count):
                return

    def key(self, window_id: int, *keys: str) -> None:
        """Presses each chord (xdotool names, e.g. "alt+Left") with the window focused."""
        self.focus(window_id)
        for chord in keys:
            self._until_arrived(window_id, "keyboard", chord.count("+") + 1,
                                lambda: self._xdotool("key", "--clearmodifiers", chord))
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
        if button in (4, 5, 6, 7):  # wheel steps: no button goes down
            self._xdotool("click", str(button))
            return
        self._until_arrived(window_id, "pointer", 1,
                            lambda: self._xdotool("click", str(button)))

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
