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
and their ratio, with the phases on the way: the window mapped (X MapNotify),
the first connection and request to the server, the load event, and processor
time (the Wine process and the stand-in's Chromium) at the load event. With
--rtt-ms N both reach the server through bench/netdelay.py (half the round
trip each way); with --hops N the login page navigates itself N times and the
last page's load counts. Then, unless --no-bridge, the bridge's round trip from
a real page: the probe build's local bench.html calling plugin:app|version in
sequence, timed in batches (the page's clock has coarse resolution).

    bench/windows/startup_chromium.py [--build build/windows] [--runs 15]
        [--rtt-ms 50] [--hops 20] [--batches 100] [--no-bridge]

Needs the cross build configured with -DONDRAVA_SERVER_HOST=127.0.0.1:<port> and
the Wine test programs (tests/win32/run-wine-tests.sh builds them); with a delay
the server listens on <port>+1. The goal for the link and hops is printed
beside the ratio; nothing here passes or fails on time.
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
ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/win32"))
sys.path.insert(0, str(ROOT / "bench"))
import wine_tests  # noqa: E402

sys.modules.setdefault("wine_tests", wine_tests)
import chromium_e2e  # noqa: E402
import netdelay  # noqa: E402
from ondrava_e2e import launcher  # noqa: E402  (on the path through chromium_e2e)
from window_maps import MapWatcher  # noqa: E402

PROGRAM_TITLE = "Ondrava Manager"
HOST_TITLE = "Minimal host"


def cpu_ms(pids):
    """Processor time of the processes and all their descendants, from /proc."""
    total = 0
    for root in pids:
        for member in launcher.process_tree(root):
            try:
                for task in Path("/proc/%d/task" % member).iterdir():
                    total += int((task / "schedstat").read_text().split()[0])
            except (OSError, ValueError, IndexError):
                pass  # ended meanwhile
    return total / 1e6


def rss_mib(pid):
    try:
        for line in Path("/proc/%d/status" % pid).read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    except OSError:
        pass
    return float("nan")


def phases(bench, started_mono, load, pids, host_pid, title):
    """The figures of one run, in ms from the start, read at the load event."""
    started_wall = time.time() - (time.monotonic() - started_mono)
    figures = {"startup_ms": (load["t"] - started_mono) * 1000,
               "cpu_ms": cpu_ms(pids), "host_cpu_ms": cpu_ms([host_pid]),
               "host_rss": rss_mib(host_pid)}
    requests = [e for e in bench.world.server.snapshot() if e["kind"] == "request"]
    figures["request_ms"] = ((requests[0]["time"] - started_wall) * 1000 if requests
                             else float("nan"))
    accepted = [t for t in bench.proxy.accepted if t >= started_wall] if bench.proxy else []
    figures["connect_ms"] = (accepted[0] - started_wall) * 1000 if accepted else float("nan")
    mapped = bench.watcher.first_mapped(started_wall, title=title)
    figures["mapped_ms"] = (mapped - started_wall) * 1000 if mapped else float("nan")
    return figures


class Bench:
    """What every run shares: the server's world, the proxy, the hops, the map watcher."""

    def __init__(self, world, proxy, hops, watcher):
        self.world, self.proxy, self.hops, self.watcher = world, proxy, hops, watcher
        self.final_url = world.login_url + ("?hop=%d" % hops if hops else "")

    def plan(self):
        return [["hop"]] * self.hops + [[]]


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


def program_start(wine, bench):
    cleanups = Cleanups()
    try:
        program = chromium_e2e.Program(cleanups.add, "bench-program", bench.plan(), wine=wine,
                                       wait_for_view=False)
        load = program.wait_for_load(bench.final_url)[0]
        figures = phases(bench, program.started, load, [program.app.pid, program.relay.pid],
                         program.app.pid, PROGRAM_TITLE)
        program.close()
        return figures
    finally:
        cleanups.run()


def minimal_host_start(wine, bench):
    """The minimal host on the same relay set-up, to the same load event."""
    world = bench.world
    login_url = world.login_url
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
        world.server.reset(bench.plan())
        started = time.monotonic()
        host = subprocess.Popen(["wine", str(wine_tests.BUILD / "tests/win32/minimal-host.exe"),
                                 login_url, "C:\\minimal-host-profile"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cleanups.add(lambda: host.poll() is None and (host.kill(), host.wait()))
        deadline = started + 90
        while time.monotonic() < deadline:
            if relay_log.exists():
                for line in relay_log.read_text().splitlines():
                    if '"event": "load"' in line and json.loads(line).get("uri") == bench.final_url:
                        return phases(bench, started, json.loads(line), [host.pid, relay.pid],
                                      host.pid, HOST_TITLE)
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
    parser.add_argument("--runs", type=int, default=15, help="alternating pairs")
    parser.add_argument("--rtt-ms", type=float, default=0,
                        help="round trip of the link to the server (0: plain loopback)")
    parser.add_argument("--hops", type=int, default=0,
                        help="navigations of the page before the load event that counts")
    parser.add_argument("--batches", type=int, default=100)
    parser.add_argument("--no-bridge", action="store_true", help="start-up figures only")
    options = parser.parse_args()
    wine_tests.BUILD = options.build.resolve()
    wine_tests.DISPLAY = wine_tests.Display()
    wine_tests.WORK = tempfile.mkdtemp(prefix="ondrava-startup-chromium-")
    proxy = None
    try:
        wine_tests.TEMPLATE = wine_tests.BUILD / "wine-template"
        wine_tests.make_template(wine_tests.TEMPLATE)
        port = int(wine_tests.server_host().rsplit(":", 1)[1])
        world = chromium_e2e.world(Path(wine_tests.WORK) / "artifacts",
                                   server_port=port + 1 if options.rtt_ms else None)
        if options.rtt_ms:
            proxy = netdelay.DelayProxy(port, port + 1, options.rtt_ms).__enter__()
        bench = Bench(world, proxy, options.hops, MapWatcher(wine_tests.DISPLAY.name))
        wine = wine_tests.Wine("startup-chromium")
        try:
            # The first starts bring up the wineserver and make both profiles.
            program_start(wine, bench)
            minimal_host_start(wine, bench)
            program_runs, host_runs = [], []
            for _ in range(options.runs):
                program_runs.append(program_start(wine, bench))
                host_runs.append(minimal_host_start(wine, bench))
        finally:
            wine.stop()
        if not options.no_bridge:
            samples, burst = bridge_round_trips(options.batches)
    finally:
        if proxy:
            proxy.__exit__(None, None, None)
        chromium_e2e.shutdown()
        wine_tests.DISPLAY.stop()
        shutil.rmtree(wine_tests.WORK, ignore_errors=True)

    def values(runs, key):
        return [r[key] for r in runs if r[key] == r[key]]  # a phase not seen is NaN

    def figures(runs, key):
        seen = values(runs, key)
        if not seen:
            return "not observed"
        return "median %6.0f  range %6.0f .. %6.0f" % (statistics.median(seen), min(seen),
                                                       max(seen))

    def pair_ratios(key):
        ratios = sorted(a[key] / b[key] for a, b in zip(program_runs, host_runs)
                        if a[key] == a[key] and b[key] == b[key] and b[key] > 0)
        if not ratios:
            return "n/a"
        return "x%.3f [%.2f-%.2f]" % (statistics.median(ratios), ratios[0], ratios[-1])

    link = "%g ms round trip" % options.rtt_ms if options.rtt_ms else "loopback"
    print("%d alternating pairs under Wine on Chromium, %s, %d hops, start to the load event "
          "of %s" % (options.runs, link, options.hops, bench.final_url))
    rows = (("mapped_ms", "window mapped ms"), ("connect_ms", "connection ms"),
            ("request_ms", "first request ms"), ("startup_ms", "load event ms"),
            ("host_cpu_ms", "host CPU ms"), ("cpu_ms", "all CPU ms"),
            ("host_rss", "host RSS MiB"))
    for name, runs in (("program", program_runs), ("minimal host", host_runs)):
        print("\n" + name)
        for key, label in rows:
            if key == "connect_ms" and not options.rtt_ms:
                continue
            print("  %-17s %s" % (label, figures(runs, key)))
    print("\nwhere the time goes, median program - median minimal host (ms):")
    for key, label in rows[:4]:
        if values(program_runs, key) and values(host_runs, key):
            print("  %-17s %+7.0f   per pair %s" % (
                label[:-3], statistics.median(values(program_runs, key))
                - statistics.median(values(host_runs, key)), pair_ratios(key)))
    goal = 1.02 if options.hops else (0.90 if options.rtt_ms else 1.00)
    ratio = (statistics.median(values(program_runs, "startup_ms"))
             / statistics.median(values(host_runs, "startup_ms")))
    print("\nratio program / minimal host: %.3f  per pair %s  (goal <= %.2f: %s)"
          % (ratio, pair_ratios("startup_ms"), goal, "met" if ratio <= goal else "NOT met"))
    print("CPU time to the load event, ratio of medians: host %.3f, all processes %.3f" % (
        statistics.median(values(program_runs, "host_cpu_ms"))
        / statistics.median(values(host_runs, "host_cpu_ms")),
        statistics.median(values(program_runs, "cpu_ms"))
        / statistics.median(values(host_runs, "cpu_ms"))))
    if options.no_bridge:
        return
    print("bridge round trip from the local bench page (plugin:app|version), %d batches of 10: "
          "median %.2f ms (p90 %.2f)" % (len(samples), statistics.median(samples),
                                         statistics.quantiles(samples, n=10)[-1]))
    print("1000 calls at once: %.0f ms, %d wrong answers" % (burst["ms"], burst["wrong"]))


if __name__ == "__main__":
    main()
