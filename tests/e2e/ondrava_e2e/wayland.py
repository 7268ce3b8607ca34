"""A Wayland desktop for the program: weston drawn into a private Xvfb.

Weston's headless backend has no seat, so GTK would log keyboard criticals no
desktop gives; its X11 backend has one, and XTEST input sent to the Xvfb
reaches the program through weston. The program sees only Wayland. What the
tests read of its window comes from its own protocol log (WAYLAND_DEBUG=client
on its standard error), since a Wayland client's windows are not visible to
other clients.
"""

from __future__ import annotations

import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import time
from typing import Any

from Xlib import X, display as xdisplay

from . import xdisplay as xdisplay_module, xinput

SOCKET = "ondrava-e2e"
# GTK draws the title bar on weston, which offers no server-side frames: its
# height with Debian's theme, in logical pixels.
TITLE_BAR = 37

# No panel (the work area is the whole output), no animations (the window is
# where the log says at once) and no on-screen keyboard (weston's input method
# takes the keyboard's focus when a text field asks for input).
_CONFIG = """[core]
shell=desktop-shell.so
idle-time=0

[input-method]
path=

[shell]
panel-position=none
background-color=0xff204060
animation=none
close-animation=none
startup-animation=none
focus-animation=none
"""

# One line of libwayland's log: "[1234.567]  -> wl_surface@3.commit()" for a
# request, without the arrow for an event.
_LINE = re.compile(r"^\[\s*[\d.]+\]\s+(->\s+)?([a-z0-9_]+)@(\d+)\.([a-z0-9_]+)\((.*)\)\s*$")


class Weston:
    """Xvfb with weston's X11 backend filling it, until the context ends.

    `width` and `height` are the screen's device pixels; at `scale` 2 the
    desktop is half that in logical pixels."""

    def __init__(self, width: int, height: int, runtime: pathlib.Path, scale: int = 1):
        self.width, self.height, self.scale = width, height, scale
        self.runtime = runtime
        self.xvfb = xdisplay_module.Xvfb(width, height)
        self._process: subprocess.Popen[bytes] | None = None
        self.output_window = 0

    @property
    def name(self) -> str:
        return self.xvfb.name

    def __enter__(self) -> "Weston":
        self.xvfb.__enter__()
        self.runtime.mkdir(parents=True, exist_ok=True)
        self.runtime.chmod(0o700)
        config = self.runtime / "weston.ini"
        config.write_text(_CONFIG)
        socket = self.runtime / SOCKET
        self._log = (self.runtime / "weston.log").open("wb")
        self._process = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", f"--socket={SOCKET}", f"--config={config}",
             f"--width={self.width // self.scale}", f"--height={self.height // self.scale}",
             f"--scale={self.scale}", "--use-pixman", "--debug", "--idle-time=0"],
            env={"PATH": "/usr/bin:/bin", "DISPLAY": self.xvfb.name,
                 "XDG_RUNTIME_DIR": str(self.runtime), "HOME": str(self.runtime)},
            stdout=self._log, stderr=self._log, stdin=subprocess.DEVNULL)
        connection = xdisplay.Display(self.xvfb.name)
        try:
            deadline = time.monotonic() + 30
            while True:
                mapped = [w for w in connection.screen().root.query_tree().children
                          if w.get_attributes().map_state == X.IsViewable]
                if socket.exists() and mapped:
                    self.output_window = mapped[0].id
                    break
                if time.monotonic() > deadline or self._process.poll() is not None:
                    self.__exit__()
                    raise RuntimeError("weston did not start: " +
                                       (self.runtime / "weston.log").read_text(errors="replace"))
                time.sleep(0.1)
        finally:
            connection.close()
        time.sleep(0.5)  # the desktop shell client draws the background
        return self

    def __exit__(self, *exc: object) -> None:
        _stop_compositor(self)
        self.xvfb.__exit__(*exc)

    def screenshot(self, path: pathlib.Path) -> None:
        self.xvfb.screenshot(path)


class Sway:
    """Sway without outputs of its own (wlroots' headless backend), for what
    weston 10 lacks: it offers xdg_activation_v1. It refuses to run as root,
    so it runs as nobody, in a runtime folder of its own that the program,
    run as root, reaches by the socket's full path."""

    NOBODY = 65534

    def __init__(self, width: int, height: int):
        self.width, self.height, self.scale = width, height, 1
        self.xvfb = None
        self.output_window = 0
        self._process: subprocess.Popen[bytes] | None = None

    def __enter__(self) -> "Sway":
        self.runtime = pathlib.Path(tempfile.mkdtemp(prefix="ondrava-e2e-sway-"))
        config = self.runtime / "config"
        config.write_text(f"xwayland disable\noutput * mode {self.width}x{self.height} "
                          "bg #204060 solid_color\n")
        os.chown(self.runtime, self.NOBODY, self.NOBODY)
        self._log = (self.runtime / "sway.log").open("wb")
        self._process = subprocess.Popen(
            ["setpriv", f"--reuid={self.NOBODY}", f"--regid={self.NOBODY}", "--clear-groups",
             "sway", "--config", str(config)],
            env={"PATH": "/usr/bin:/bin", "HOME": str(self.runtime),
                 "XDG_RUNTIME_DIR": str(self.runtime), "WLR_BACKENDS": "headless",
                 "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"},
            stdout=self._log, stderr=self._log, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not list(self.runtime.glob("wayland-*.lock")) or not self.ipc_socket():
            if time.monotonic() > deadline or self._process.poll() is not None:
                self.__exit__()
                raise RuntimeError("sway did not start")
            time.sleep(0.1)
        lock = next(self.runtime.glob("wayland-*.lock"))
        self.socket = str(lock.with_suffix(""))
        return self

    def ipc_socket(self) -> str | None:
        found = list(self.runtime.glob("sway-ipc.*.sock"))
        return str(found[0]) if found else None

    def close_window(self, pid: int) -> None:
        """What a click on a close button does: the compositor asks the window to close."""
        subprocess.run(["swaymsg", "-s", self.ipc_socket() or "", f"[pid={pid}]", "kill"],
                       capture_output=True, timeout=30)

    def __exit__(self, *exc: object) -> None:
        _stop_compositor(self)
        shutil.rmtree(self.runtime, ignore_errors=True)


def _stop_compositor(compositor: Any) -> None:
    """Ends a compositor's process, asked first and killed if it does not end, and
    closes its log."""
    process = compositor._process
    if process is not None and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=10)
    compositor._process = None
    if getattr(compositor, "_log", None) is not None:
        compositor._log.close()
        compositor._log = None


def _arguments(text: str) -> list[str]:
    """A call's arguments: quoted strings keep their commas."""
    found, current, quoted = [], "", False
    for character in text:
        if character == '"':
            quoted = not quoted
        if character == "," and not quoted:
            found.append(current.strip())
            current = ""
        else:
            current += character
    if current.strip():
        found.append(current.strip())
    return [item[1:-1] if item.startswith('"') and item.endswith('"') else item for item in found]


class ProtocolLog:
    """What the program said to the compositor and heard back, from its log."""

    def __init__(self, text: str):
        self.calls: list[tuple[bool, str, int, str, list[str]]] = []
        for line in text.splitlines():
            match = _LINE.match(line)
            if match:
                self.calls.append((bool(match.group(1)), match.group(2), int(match.group(3)),
                                   match.group(4), _arguments(match.group(5))))

    def requests(self, interface: str, message: str) -> list[tuple[int, list[str]]]:
        return [(number, args) for sent, name, number, called, args in self.calls
                if sent and name == interface and called == message]

    def events(self, interface: str, message: str) -> list[tuple[int, list[str]]]:
        return [(number, args) for sent, name, number, called, args in self.calls
                if not sent and name == interface and called == message]

    def globals_offered(self) -> list[str]:
        return [args[1] for _, args in self.events("wl_registry", "global") if len(args) > 1]

    def toplevels(self) -> list[dict]:
        """Each xdg_toplevel the program made, with its surface and what it set."""
        surface_of_xdg: dict[int, int] = {}
        found: dict[int, dict] = {}
        made: list[dict] = []  # destroyed ones
        count = 0
        for sent, name, number, called, args in self.calls:
            if not sent:
                continue
            if name == "xdg_wm_base" and called == "get_xdg_surface" and len(args) == 2:
                surface_of_xdg[_id(args[0])] = _id(args[1])
            elif name == "xdg_surface" and called == "get_toplevel" and args:
                count += 1
                # Numbered in the order made: a Wayland object number is reused.
                found[_id(args[0])] = {"xdg_surface": number, "toplevel": count,
                                       "surface": surface_of_xdg.get(number),
                                       "destroyed": False}
            elif name == "xdg_toplevel" and number in found:
                entry = found[number]
                if called == "set_title" and args:
                    entry["title"] = args[0]
                elif called == "set_app_id" and args:
                    entry["app_id"] = args[0]
                elif called == "set_min_size" and len(args) == 2:
                    entry["min_size"] = (int(args[0]), int(args[1]))
                elif called == "set_max_size" and len(args) == 2:
                    entry["max_size"] = (int(args[0]), int(args[1]))
                elif called == "destroy":
                    entry["destroyed"] = True
                    made.append(found.pop(number))
            elif name == "xdg_surface" and called == "set_window_geometry" and len(args) == 4:
                for entry in found.values():
                    if entry["xdg_surface"] == number:
                        entry["geometry"] = tuple(int(value) for value in args)
        return made + list(found.values())

    def pointer_position(self, surface: int) -> tuple[float, float] | None:
        """Where the pointer last was on `surface`, in its coordinates."""
        on_surface, where = False, None
        for sent, name, _number, called, args in self.calls:
            if sent or name != "wl_pointer":
                continue
            if called == "enter" and len(args) == 4:
                on_surface = _id(args[1]) == surface
                if on_surface:
                    where = (float(args[2]), float(args[3]))
            elif called == "leave":
                on_surface = False
            elif called == "motion" and on_surface and len(args) == 3:
                where = (float(args[1]), float(args[2]))
        return where if on_surface else None


def _id(text: str) -> int:
    """The number in "wl_surface@12" or "new id xdg_surface@12"."""
    return int(text.rsplit("@", 1)[1]) if "@" in text else -1


class Inspector:
    """Reads the program's top-level windows from its protocol log, in the
    terms of the X11 inspector: x, y, width and height are the content's
    rectangle below the title bar GTK draws there; x and y in device pixels
    of the Xvfb that weston draws into, so that xdotool can aim at them,
    width and height in logical pixels. The minimum size is the window's,
    title bar included, as the protocol has it."""

    def __init__(self, weston: Weston | Sway, logs: dict[int, pathlib.Path]):
        self._weston = weston
        self._logs = logs  # program pid -> its standard error
        self._origins: dict[tuple[int, int], tuple[int, int]] = {}

    def close(self) -> None:
        pass

    def log(self, pid: int) -> ProtocolLog:
        path = self._logs.get(pid)
        return ProtocolLog(path.read_text(errors="replace") if path is not None else "")

    def _locate(self, pid: int, surface: int) -> tuple[int, int] | None:
        """The surface's top-left corner on the screen: the pointer is moved
        over it, and the log says where on the surface it arrived."""
        if (pid, surface) in self._origins:
            return self._origins[(pid, surface)]
        if self._weston.xvfb is None:
            return None  # no pointer to move
        scale = self._weston.scale
        env = {"DISPLAY": self._weston.name}
        before = None
        for step in (0, 3):
            point = (self._weston.width // 2 + step * scale, self._weston.height // 2 + step * scale)
            subprocess.run(["xdotool", "mousemove", str(point[0]), str(point[1])], env=env,
                           check=True, capture_output=True, timeout=30)
            deadline = time.monotonic() + 5
            where = None
            while time.monotonic() < deadline:
                where = self.log(pid).pointer_position(surface)
                if where is not None and where != before:
                    break
                time.sleep(0.1)
            if where is None or where == before:
                return None
            before = where
        origin = (round(point[0] - before[0] * scale), round(point[1] - before[1] * scale))
        self._origins[(pid, surface)] = origin
        return origin

    def top_levels(self, pid: int | None = None) -> list[xdisplay_module.TopLevel]:
        found = []
        for owner in ([pid] if pid is not None else list(self._logs)):
            log = self.log(owner)
            configured = {number for number, _ in log.requests("xdg_surface", "ack_configure")}
            for entry in log.toplevels():
                # Drawn once: GTK sets the geometry with its first frame.
                if entry["destroyed"] or entry["xdg_surface"] not in configured or \
                        "geometry" not in entry:
                    continue
                geometry = entry["geometry"]
                origin = self._locate(owner, entry["surface"]) if entry["surface"] else None
                scale = self._weston.scale
                x = y = 0
                if origin is not None:
                    x = origin[0] + geometry[0] * scale
                    y = origin[1] + (geometry[1] + TITLE_BAR) * scale
                window_id = (entry["toplevel"] << 32) | self._weston.output_window
                if origin is not None:
                    xinput.CONTENT_ORIGINS[window_id] = (x, y, scale)
                if owner in self._logs:
                    xinput.ARRIVAL_LOGS[window_id] = self._logs[owner]
                found.append(xdisplay_module.TopLevel(
                    window_id, owner, entry.get("title"), x, y,
                    geometry[2], geometry[3] - TITLE_BAR, entry.get("min_size"), entry.get("max_size"),
                    [], ["xdg_toplevel.close"]))
        return found

    def wait_for_top_level(self, pid: int, timeout: float) -> xdisplay_module.TopLevel | None:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            windows = self.top_levels(pid)
            if windows:
                return windows[0]
            time.sleep(0.2)
        return None

    def request_close(self, window: xdisplay_module.TopLevel) -> None:
        """Clicks the close button of the title bar GTK draws at the window's
        top right."""
        if isinstance(self._weston, Sway):
            self._weston.close_window(window.pid)
            return
        scale = self._weston.scale
        point = (window.x + (window.width - 20) * scale, window.y - (TITLE_BAR - 18) * scale)
        env = {"DISPLAY": self._weston.name}
        # By way of the next pixel, so that weston sees a motion onto the button.
        for x, y in ((point[0] + 1, point[1] + 1), point):
            subprocess.run(["xdotool", "mousemove", str(x), str(y)], env=env,
                           check=True, capture_output=True, timeout=30)
        time.sleep(0.3)
        subprocess.run(["xdotool", "click", "1"], env=env, check=True, capture_output=True,
                       timeout=30)


def wayland_environment(env: dict[str, str], socket: str = SOCKET) -> dict[str, str]:
    """The user's environment as a Wayland session gives it: no X display."""
    changed = {name: value for name, value in env.items() if name != "DISPLAY"}
    changed.update({"WAYLAND_DISPLAY": socket, "GDK_BACKEND": "wayland",
                    "XDG_SESSION_TYPE": "wayland", "WAYLAND_DEBUG": "client"})
    return changed


def mode() -> str:
    return os.environ.get("ONDRAVA_E2E_DISPLAY", "x11")
