#!/usr/bin/env python3
"""Start-up of the Windows program under Wine on the engine double: the time
from starting `wine ondrava-manager.exe` to the program's first navigation
call into the engine, over repeated runs in one Wine prefix (its wineserver
stays up between runs, as it would for a user's second start).

    bench/windows/startup_wine.py [--build build/windows] [--runs 7]

Needs the cross build with the Wine test programs (tests/win32/run-wine-tests.sh
builds them). A figure to watch, not a target: Wine, the machine's load and the
double (which starts no engine processes) all differ from a real start."""

import argparse
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests/win32"))
import wine_tests  # noqa: E402


def one_start(wine, log):
    log.unlink(missing_ok=True)
    begun = time.monotonic()
    app = wine.start_application({
        "ONDRAVA_ENGINE_DOUBLE_LOG": wine_tests.windows_path(log),
        "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": wine_tests.windows_path(
            wine_tests.BUILD / "tests/win32/fake-runtime")})
    try:
        while True:
            if log.exists() and "ICoreWebView2.Navigate=" in log.read_text():
                return time.monotonic() - begun
            if app.poll() is not None:
                raise RuntimeError("the program ended before navigating")
            if time.monotonic() - begun > 60:
                raise RuntimeError("no navigation within 60 s")
            time.sleep(0.002)
    finally:
        wine.probe("close", wine_tests.TITLE)
        app.wait(timeout=30)
        wine.stderr_file.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path("build/windows"))
    parser.add_argument("--runs", type=int, default=7)
    options = parser.parse_args()
    wine_tests.BUILD = options.build.resolve()
    wine_tests.DISPLAY = wine_tests.Display()
    import tempfile
    wine_tests.WORK = tempfile.mkdtemp(prefix="ondrava-startup-")
    try:
        wine_tests.TEMPLATE = wine_tests.BUILD / "wine-template"
        wine_tests.make_template(wine_tests.TEMPLATE)
        wine = wine_tests.Wine("startup")
        try:
            log = wine.root / "engine.log"
            one_start(wine, log)  # the first start also starts the wineserver
            times = [one_start(wine, log) for _ in range(options.runs)]
        finally:
            wine.stop()
    finally:
        wine_tests.DISPLAY.stop()
        import shutil
        shutil.rmtree(wine_tests.WORK, ignore_errors=True)
    print("start to first navigation under Wine, %d runs: median %.0f ms (min %.0f, max %.0f)"
          % (len(times), statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000))


if __name__ == "__main__":
    main()
