#!/usr/bin/python3
"""Start-up and bridge round trips of the Windows program under Wine on the
Chromium-backed engine stand-in (tests/win32/chromium/README.md).

In one run, side by side in one Wine prefix (alternating, so the machine's
load falls on both alike):
- the program: the time from starting `wine ondrava-manager.exe` to the login
  page's load event (`https://127.0.0.1:<port>/login.php` of the loopback test
  server), taken from the relay's record (its monotonic clock is the system's,
  the same as this script's);
- the minimal host (`minimal-host.exe`: environment, controller, navigation,
  nothing else) to the same page's load event;
and their ratio. Then the bridge's round trip from a real page: the probe
build's local bench.html calling plugin:app|version in sequence, timed in
batches (the page's clock has coarse resolution).

    bench/windows/startup_chromium.py [--build build/windows] [--runs 5] [--batches 100]

Needs the cross build configured with -DONDRAVA_SERVER_HOST=127.0.0.1:47443 and
the Wine test programs (tests/win32/run-wine-tests.sh builds them). Figures
only; nothing here passes or fails on time.
"""

import argparse
import json
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests/win32"))
import wine_tests  # noqa: E402

sys.modules.setdefault("wine_tests", wine_tests)
import chromium_e2e  # noqa: E402


class Cleanups:
    def __init__(self):
        self.functions = []

    def add(self, function, *args):
        self.functions.append((function, args))

    def run(self):
        while self.functions:
            function, args = self.functions.pop()
            try:
                function(*args)
            except Exception as error:  # noqa: BLE001 - clean up the rest anyway
                print("cleanup: %r" % error, file=sys.stderr)


def program_start(wine, login_url):
    cleanups = Cleanups()
    try:
        program = chromium_e2e.Program(cleanups.add, "bench-program", [[]], wine=wine,
                                       wait_for_view=False)
        load = program.wait_for_load(login_url)[0]
        seconds = load["t"] - program.started
        program.close()
        return seconds
    finally:
        cleanups.run()


def minimal_host_start(wine, login_url, world):
    """The minimal host on the same relay set-up, to the same load event."""
    cleanups = Cleanups()
    try:
        # The program class starts the relay and names the stand-in; its own
        # executable is replaced by the minimal host here.
        relay_log = wine.root / "minimal-relay.jsonl"
        relay_log.unlink(missing_ok=True)
        relay = subprocess.Popen(
            ["/usr/bin/python3", str(chromium_e2e.HERE / "chromium/relay.py"), "--port", "0",
             "--log", str(relay_log), "--trust-ca", str(world.keys.ca_cert),
             "--disable-feature", "LocalNetworkAccessChecks"],
            stdout=subprocess.PIPE, text=True)
        cleanups.add(lambda: (relay.terminate(), relay.wait(30)))
        address = relay.stdout.readline().split()[-1]
        env = dict(wine.env)
        env.update({
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": wine_tests.windows_path(
                wine_tests.BUILD / "tests/win32/chromium-runtime"),
            "ONDRAVA_ENGINE_RELAY": address,
        })
        world.server.reset([[]])
        started = time.monotonic()
        host = subprocess.Popen(["wine", str(wine_tests.BUILD / "tests/win32/minimal-host.exe"),
                                 login_url, "C:\\minimal-host-profile"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cleanups.add(lambda: host.poll() is None and (host.kill(), host.wait()))
        deadline = started + 90
        while time.monotonic() < deadline:
            if relay_log.exists():
                for line in relay_log.read_text().splitlines():
                    if '"event": "load"' in line and login_url in line:
                        return json.loads(line)["t"] - started
            if host.poll() is not None:
                raise RuntimeError("the minimal host ended (status %d)" % host.returncode)
            time.sleep(0.01)
        raise RuntimeError("the minimal host did not load the page within 90 s")
    finally:
        cleanups.run()


def bridge_round_trips(batches):
    cleanups = Cleanups()
    try:
        program = chromium_e2e.Program(cleanups.add, "bench-bridge", [[]], probe=True)
        program.wait_for_load(chromium_e2e.world().login_url)
        program.tools.evaluate("location.href = %r; void 0" % (
            chromium_e2e.LOCAL + "/bench.html?batches=%d&batch=10&concurrent=1000&rounds=1"
            % batches))
        latency = program.report("bench_latency", timeout=600)[0]
        rounds = program.report("bench_round", timeout=600)
        return latency["samples"], rounds[0]
    finally:
        cleanups.run()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", type=Path, default=Path("build/windows"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--batches", type=int, default=100)
    options = parser.parse_args()
    wine_tests.BUILD = options.build.resolve()
    wine_tests.DISPLAY = wine_tests.Display()
    wine_tests.WORK = tempfile.mkdtemp(prefix="ondrava-startup-chromium-")
    try:
        wine_tests.TEMPLATE = wine_tests.BUILD / "wine-template"
        wine_tests.make_template(wine_tests.TEMPLATE)
        world = chromium_e2e.world(Path(wine_tests.WORK) / "artifacts")
        login_url = world.login_url
        wine = wine_tests.Wine("startup-chromium")
        try:
            # The first starts bring up the wineserver and make both profiles.
            program_start(wine, login_url)
            minimal_host_start(wine, login_url, world)
            program_times, host_times = [], []
            for _ in range(options.runs):
                program_times.append(program_start(wine, login_url))
                host_times.append(minimal_host_start(wine, login_url, world))
        finally:
            wine.stop()
        samples, burst = bridge_round_trips(options.batches)
    finally:
        chromium_e2e.shutdown()
        wine_tests.DISPLAY.stop()
        shutil.rmtree(wine_tests.WORK, ignore_errors=True)

    def figures(times):
        return "median %.0f ms (min %.0f, max %.0f)" % (
            statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000)

    print("start to the login page's load event under Wine on Chromium, %d runs each:"
          % options.runs)
    print("  program       %s" % figures(program_times))
    print("  minimal host  %s" % figures(host_times))
    print("  ratio program / minimal host: %.2f"
          % (statistics.median(program_times) / statistics.median(host_times)))
    print("bridge round trip from the local bench page (plugin:app|version), %d batches of 10: "
          "median %.2f ms (p90 %.2f)" % (len(samples), statistics.median(samples),
                                         statistics.quantiles(samples, n=10)[-1]))
    print("1000 calls at once: %.0f ms, %d wrong answers" % (burst["ms"], burst["wrong"]))


if __name__ == "__main__":
    main()
