"""One test class's world: a display, the HTTPS server, a user's home, and runs
of the application in it.

Settings come from the environment that CTest sets (see CMakeLists.txt):
ONDRAVA_E2E_APP, ONDRAVA_E2E_PROBE_APP, ONDRAVA_E2E_PORT, ONDRAVA_E2E_ARTIFACTS,
and ONDRAVA_E2E_DISPLAY: "x11" (Xvfb, the default) or "wayland" (weston). A
class may ask for "sway" (headless, no screen to look at) for what weston lacks.
"""

from __future__ import annotations

import dataclasses
import os
import pathlib
import shutil
import subprocess
import tempfile
import time
import unittest
from typing import Any

from . import launcher, pki, server, wayland, xdisplay, xinput

IDENTIFIER = "diz.odizuzovivoduz.edazove"
START_TIMEOUT = 60.0  # WebKit's first start on a loaded CI machine is slow
EXIT_TIMEOUT = 20.0
CLOSE_CLICK_TIMEOUT = 10.0  # then the close button is clicked once more (Wayland)
CLOSE_CLICKS = 4  # on weston: clicks that did not arrive are made again


def needs_x11(reason: str) -> None:
    """Skips the calling test class on Wayland, saying why."""
    if wayland.mode() == "wayland":
        raise unittest.SkipTest(f"X11 only: {reason}")


def setting(name: str) -> str:
    value = os.environ.get(name)
    if not value:
        raise unittest.SkipTest(f"{name} is not set; run the tests through CTest")
    return value


@dataclasses.dataclass
class Run:
    process: subprocess.Popen[bytes]
    stderr_path: pathlib.Path
    window: xdisplay.TopLevel | None = None
    exit_status: int | None = None

    @property
    def stderr(self) -> str:
        return self.stderr_path.read_text(errors="replace")


def keys_arrived(run: Run, before: int, count: int) -> bool:
    """Whether `count` more keys than `before` went down in the program within
    a few seconds, by its protocol log on Wayland. Always on X11: the server
    delivers what XTEST sends."""
    if wayland.mode() != "wayland":
        return True
    return xinput.arrived(run.stderr_path, "keyboard", before, count)


def keys_pressed(run: Run) -> int:
    """How many keys went down in the program so far, on Wayland."""
    return xinput.presses(run.stderr_path, "keyboard") if wayland.mode() == "wayland" else 0


class Session:
    def __init__(self, name: str, screen: tuple[int, int] = (1920, 1080),
                 app_variable: str = "ONDRAVA_E2E_APP", display: str | None = None,
                 scale: int = 1):
        self.name = name
        self.display = display or wayland.mode()
        self.scale = scale
        self.app = setting(app_variable)
        self.port = int(setting("ONDRAVA_E2E_PORT"))
        artifacts = os.environ.get("ONDRAVA_E2E_ARTIFACTS")
        self._temp = pathlib.Path(tempfile.mkdtemp(prefix=f"ondrava-e2e-{name}-"))
        self.artifacts = pathlib.Path(artifacts) / name if artifacts else self._temp / "artifacts"
        # A class that failed runs once more: what its first run left is kept
        # beside the new one's as <name>.before.
        before = self.artifacts.with_name(self.artifacts.name + ".before")
        shutil.rmtree(before, ignore_errors=True)
        if self.artifacts.exists():
            self.artifacts.rename(before)
        self.artifacts.mkdir(parents=True)
        self.home = self._temp / "home"
        self._screen = screen
        self._runs = 0

    def __enter__(self) -> "Session":
        self.keys = keys = pki.create_pki(self._temp / "pki")
        self.trust_bundle = keys.trust_bundle
        try:
            self.server = server.TestServer(self.port, keys.server_cert, keys.server_key,
                                            log_path=self.artifacts / "server-log.jsonl")
        except OSError as error:
            raise RuntimeError(f"cannot listen on 127.0.0.1:{self.port}: {error}") from error
        self.server.__enter__()
        self.env = launcher.user_environment("", self.home)
        if self.display == "sway":
            self.weston = wayland.Sway(*self._screen).__enter__()
            self.xvfb = None
            self._logs = {}
            self.inspector = wayland.Inspector(self.weston, self._logs)
            self.env = wayland.wayland_environment(self.env, self.weston.socket)
        elif self.display == "wayland":
            self.weston = wayland.Weston(*self._screen, pathlib.Path(self.env["XDG_RUNTIME_DIR"]),
                                         self.scale).__enter__()
            # Input and screenshots go through the Xvfb that weston draws into.
            self.xvfb = self.weston.xvfb
            self._logs: dict[int, pathlib.Path] = {}
            self.inspector = wayland.Inspector(self.weston, self._logs)
            self.env = wayland.wayland_environment(self.env)
        else:
            self.xvfb = xdisplay.Xvfb(*self._screen).__enter__()
            self.inspector = xdisplay.Inspector(self.xvfb.name)
            self.env["DISPLAY"] = self.xvfb.name
            if self.scale != 1:
                self.env["GDK_SCALE"] = str(self.scale)
        return self

    def __exit__(self, *exc: Any) -> None:
        self.inspector.close()
        if self.display in ("wayland", "sway"):
            self.weston.__exit__(*exc)
        else:
            self.xvfb.__exit__(*exc)
        self.server.__exit__(*exc)
        shutil.rmtree(self._temp, ignore_errors=True)
        self.check_sanitizer_reports()

    def check_sanitizer_reports(self) -> None:
        """A sanitizer build reports faults and leaks on standard error and may
        still end normally: any report of any run fails the class."""
        markers = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")
        for path in sorted(self.artifacts.glob("run*-stderr.txt")):
            text = path.read_text(errors="replace")
            for marker in markers:
                at = text.find(marker)
                if at >= 0:
                    raise AssertionError(f"{path.name}: {text[max(at - 200, 0):at + 3000]}")

    @property
    def profile_dir(self) -> pathlib.Path:
        return pathlib.Path(self.env["XDG_DATA_HOME"]) / IDENTIFIER

    def start(self, plan: list[list[str]], args: tuple[str, ...] = (),
              app: str | None = None) -> Run:
        """Starts the application with a fresh server record; waits for its window."""
        self.server.reset(plan)
        self._runs += 1
        stderr_path = self.artifacts / f"run{self._runs}-stderr.txt"
        process = launcher.launch([app or self.app, *args], self.trust_bundle, self.env,
                                  stderr_path)
        self.watch(process.pid, stderr_path)
        run = Run(process, stderr_path)
        run.window = self.inspector.wait_for_top_level(process.pid, START_TIMEOUT)
        if run.window is None:
            self.finish(run)
            raise AssertionError(f"no window appeared; exit status {run.exit_status}; "
                                 f"stderr: {run.stderr[-2000:]}")
        return run

    def watch(self, pid: int, stderr_path: pathlib.Path) -> None:
        """Tells the Wayland inspector where a program's protocol log goes."""
        if self.display in ("wayland", "sway"):
            self._logs[pid] = stderr_path

    def wait_for_report(self, name: str, count: int = 1,
                        timeout: float = START_TIMEOUT) -> list[dict[str, Any]]:
        reports = self.server.wait_for_report(name, timeout, count)
        if not reports:
            raise AssertionError(f"no '{name}' report from the page; record: "
                                 f"{self.server.snapshot()[-10:]}")
        return reports

    def close(self, run: Run) -> int | None:
        """Closes the window as the close button would and waits for the process."""
        if run.window is not None and run.process.poll() is None:
            if self.display == "wayland":
                self._close_on_weston(run)
            elif self.display == "sway":
                self.inspector.request_close(run.window)
            else:
                self.inspector.request_close(run.window.window_id)
        return self.finish(run)

    def _close_on_weston(self, run: Run) -> None:
        """A click on the close button that a loaded weston drops (the program's
        protocol log shows no button going down) is made again at once; one that
        arrived but left the process running is made once more after a while.
        Once the window is gone, a click lands on the desktop."""
        assert run.window is not None
        arrivals = 0
        for _ in range(CLOSE_CLICKS):
            before = xinput.presses(run.stderr_path, "pointer")
            self.inspector.request_close(run.window)
            if not xinput.arrived(run.stderr_path, "pointer", before, 1):
                if run.process.poll() is not None:
                    return
                continue
            arrivals += 1
            try:
                run.process.wait(timeout=CLOSE_CLICK_TIMEOUT)
                return
            except subprocess.TimeoutExpired:
                if arrivals == 2:
                    return

    def finish(self, run: Run) -> int | None:
        try:
            run.exit_status = run.process.wait(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            launcher.stop_tree(run.process)
            run.exit_status = None  # did not end by itself
        return run.exit_status

    def screenshot(self, name: str, window: xdisplay.TopLevel | None = None,
                   timeout: float = 15.0) -> tuple[pathlib.Path, bool]:
        """Saves the screen; with a window given, waits until its area shows more
        than one colour (the page has painted). Returns the file and whether it did."""
        path = self.artifacts / f"{name}.png"
        deadline = time.monotonic() + timeout
        while True:
            self.xvfb.screenshot(path)
            if window is None or self._painted(path, window):
                return path, True
            if time.monotonic() > deadline:
                return path, False
            time.sleep(0.5)

    def _painted(self, path: pathlib.Path, window: xdisplay.TopLevel) -> bool:
        left, top = max(window.x, 0), max(window.y, 0)
        scale = self.scale if self.display == "wayland" else 1
        crop = f"{window.width * scale}x{window.height * scale}+{left}+{top}"
        result = subprocess.run(["convert", str(path), "-crop", crop, "+repage",
                                 "-format", "%k", "info:"],
                                capture_output=True, text=True, timeout=30)
        colours = result.stdout.strip()
        return colours.isdigit() and int(colours) > 8
