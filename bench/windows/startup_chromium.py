#!/usr/bin/env python3
"""Start-up under Wine on the Chromium-backed engine (tests/win32/chromium): for the
minimal host (tests/win32/chromium/minimal_host.cpp, nothing but the engine) and for the
program, the time from starting `wine <exe>` to the engine's first request (`start`), to its
view (`create_view`), to the first navigation request and to that navigation's completion,
read from the relay's log (its monotonic clock is this process's). Repeated runs in one
Wine prefix whose wineserver stays up; each run closes its window.

    bench/windows/startup_chromium.py [--build build/windows] [--runs 5]

The program's first address is the remote login page: without a network its navigation
completes with an error page, so its last figure is a failed navigation's. A figure to
watch, not a target: Wine, the relay and the machine's load all add to a real start."""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/win32"))
import wine_tests  # noqa: E402

MARKS = ("start", "create_view", "navigate", "navigation_completed")


def read_marks(log, first_line):
    marks = {}
    lines = log.read_text().splitlines()[first_line:] if log.exists() else []
    for line in lines:
        entry = json.loads(line)
        name = entry.get("op") if entry.get("dir") == "request" else entry.get("event")
        if name in MARKS and name not in marks:
            marks[name] = entry["t"]
    return marks


def one_start(wine, log, command, title):
    first_line = len(log.read_text().splitlines()) if log.exists() else 0
    begun = time.monotonic()
    app = subprocess.Popen(["wine", *command], env=wine.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    try:
        while True:
            marks = read_marks(log, first_line)
            if "navigation_completed" in marks:
                return {name: marks[name] - begun for name in MARKS}
            if app.poll() is not None:
                raise RuntimeError("%s ended before its first navigation completed" % command[0])
            if time.monotonic() - begun > 90:
                raise RuntimeError("no completed navigation within 90 s")
            time.sleep(0.005)
    finally:
        wine.probe("close", title)
        app.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path("build/windows"))
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    wine_tests.BUILD = options.build.resolve()
    wine_tests.DISPLAY = wine_tests.Display()
    wine_tests.WORK = tempfile.mkdtemp(prefix="ondrava-startup-chromium-")
    relay = None
    try:
        wine_tests.TEMPLATE = wine_tests.BUILD / "wine-template"
        wine_tests.make_template(wine_tests.TEMPLATE)
        wine = wine_tests.Wine("startup")
        log = wine.root / "relay.log"
        relay = subprocess.Popen(
            ["/usr/bin/python3", str(ROOT / "tests/win32/chromium/relay.py"), "--port", "0",
             "--log", str(log)], stdout=subprocess.PIPE, text=True)
        address = relay.stdout.readline().strip().rsplit(" ", 1)[-1]
        wine.env.update({
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": wine_tests.windows_path(
                wine_tests.BUILD / "tests/win32/chromium-runtime"),
            "ONDRAVA_ENGINE_RELAY": address})
        for variable in ("ONDRAVA_ENGINE_CHROMIUM", "ONDRAVA_ENGINE_DEVTOOLS_FILE"):
            wine.env.pop(variable, None)
        hosts = [
            ("minimal host", [str(wine_tests.BUILD / "tests/win32/minimal-host.exe"),
                              "about:blank", wine_tests.windows_path(wine.root / "minimal")],
             "Minimal host"),
            ("program", [str(wine_tests.BUILD / "src/lib/ondrava-manager.exe")],
             wine_tests.TITLE),
        ]
        try:
            results = {}
            for name, command, title in hosts:
                one_start(wine, log, command, title)  # also starts the wineserver
                results[name] = [one_start(wine, log, command, title)
                                 for _ in range(options.runs)]
        finally:
            wine.stop()
    finally:
        if relay is not None:
            relay.terminate()
            relay.wait(timeout=30)
        wine_tests.DISPLAY.stop()
        shutil.rmtree(wine_tests.WORK, ignore_errors=True)
    for name, runs in results.items():
        print("%s on the Chromium-backed engine under Wine, %d runs (median, min-max, ms):"
              % (name, len(runs)))
        for mark in MARKS:
            values = [run[mark] * 1000 for run in runs]
            print("  start to %-20s %6.0f  (%.0f-%.0f)"
                  % (mark, statistics.median(values), min(values), max(values)))


if __name__ == "__main__":
    os.environ.pop("ONDRAVA_ENGINE_RELAY", None)
    main()
