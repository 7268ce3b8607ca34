"""A private Xvfb display and what the tests read from it.

No window manager runs: top-level windows are children of the root window,
their geometry is their content area, and WM_DELETE_WINDOW is delivered by
hand, as a window manager would on a click of the close button.
"""

from __future__ import annotations

import dataclasses
import os
import pathlib
import subprocess
import time

from Xlib import X, Xatom, display as xdisplay, error as xerror, protocol


class Xvfb:
    def __init__(self, width: int, height: int, depth: int = 24):
        self.width, self.height = width, height
        self._depth = depth
        self._process: subprocess.Popen[bytes] | None = None
        self.name = ""

    def __enter__(self) -> "Xvfb":
        read_end, write_end = os.pipe()
        self._process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             f"{self.width}x{self.height}x{self._depth}", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self._process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        return self

    def __exit__(self, *exc: object) -> None:
        if self._process is not None:
            self._process.terminate()
            self._process.wait(timeout=10)

    def screenshot(self, path: pathlib.Path) -> None:
        subprocess.run(["import", "-display", self.name, "-window", "root", str(path)],
                       check=True, capture_output=True, timeout=30)


@dataclasses.dataclass
class TopLevel:
    window_id: int
    pid: int | None
    title: str | None
    x: int
    y: int
    width: int
    height: int
    min_size: tuple[int, int] | None
    max_size: tuple[int, int] | None
    icons: list[tuple[int, int, list[int]]]  # width, height, ARGB pixels
    protocols: list[str]


class Inspector:
    """Reads top-level windows over its own X connection."""

    def __init__(self, display_name: str):
        self._display = xdisplay.Display(display_name)
        self._root = self._display.screen().root
        self._atom = self._display.intern_atom

    def close(self) -> None:
        self._display.close()

    def _property(self, window, name: str, kind: int):
        reply = window.get_full_property(self._atom(name), kind)
        return reply.value if reply is not None else None

    def _describe(self, window) -> TopLevel | None:
        try:
            attributes = window.get_attributes()
            if attributes.map_state != X.IsViewable or attributes.win_class != X.InputOutput:
                return None
            geometry = window.get_geometry()
            pid = self._property(window, "_NET_WM_PID", Xatom.CARDINAL)
            utf8 = self._property(window, "_NET_WM_NAME", self._atom("UTF8_STRING"))
            title = bytes(utf8).decode("utf-8") if utf8 is not None else window.get_wm_name()
            hints = window.get_wm_normal_hints()
            min_size = max_size = None
            if hints is not None and hints.flags & 16:  # PMinSize
                min_size = (hints.min_width, hints.min_height)
            if hints is not None and hints.flags & 32:  # PMaxSize
                max_size = (hints.max_width, hints.max_height)
            icon_data = self._property(window, "_NET_WM_ICON", Xatom.CARDINAL)
            icons = []
            values = list(icon_data) if icon_data is not None else []
            while len(values) >= 2:
                w, h = values[0], values[1]
                icons.append((w, h, values[2:2 + w * h]))
                values = values[2 + w * h:]
            protocols = [self._display.get_atom_name(a)
                         for a in (window.get_wm_protocols() or [])]
            return TopLevel(window.id, pid[0] if pid is not None else None,
                            title if isinstance(title, str) else None,
                            geometry.x, geometry.y, geometry.width, geometry.height,
                            min_size, max_size, icons, protocols)
        except xerror.XError:
            return None  # the window went away while we read it

    def top_levels(self, pid: int | None = None) -> list[TopLevel]:
        found = []
        for child in self._root.query_tree().children:
            described = self._describe(child)
            if described is not None and (pid is None or described.pid == pid):
                found.append(described)
        return found

    def wait_for_top_level(self, pid: int, timeout: float) -> TopLevel | None:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            windows = self.top_levels(pid)
            if windows:
                return windows[0]
            time.sleep(0.1)
        return None

    def request_close(self, window_id: int) -> None:
        """Sends WM_DELETE_WINDOW, the close button's message."""
        window = self._display.create_resource_object("window", window_id)
        event = protocol.event.ClientMessage(
            window=window, client_type=self._atom("WM_PROTOCOLS"),
            data=(32, [self._atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self._display.flush()
