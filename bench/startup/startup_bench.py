#!/usr/bin/python3
"""Start-up time and memory of ondrava-manager against a bare WebKitGTK program.

Both programs load the same login page from the loopback HTTPS test server, on
the same Xvfb screen, inside the same CA mount namespace as the end-to-end
tests. A run is timed from just before exec to the page's load event (the
page reports Date.now() at its load event; both clocks are the machine's wall
clock), with the phases on the way: the program's window mapped (a MapNotify
seen on the X server's root window), the first connection to the server and
its first request. Memory and processor time are read from /proc when the load
report arrives: the resident set of the host process, and resident set,
proportional set and processor time summed over its whole process tree
(WebKit's web and network processes included).

A user's network is not loopback: with --rtt-ms N both programs reach the
server through bench/netdelay.py, which holds every segment for half the round
trip each way. A working day is many page loads: with --hops N the login page
navigates itself N times (location.href) and only the last page's load event
counts, so what the program adds to each navigation shows.

Runs alternate between the two programs so that drift in machine load hits
both alike. Profile: by default every run starts from an empty profile folder
("fresh"); --profile warm keeps one folder per program and discards a first
warm-up run.

Usage (as root, from the e2e build):
  bench/startup/startup_bench.py --app build/e2e/ondrava-manager [--runs 15]
      [--rtt-ms 50] [--hops 20] [--port 47443]
The application must be built with ONDRAVA_SERVER_HOST=127.0.0.1:<port>; with a
delay the server itself listens on <port>+1 behind the proxy. The goal for the
chosen link and hops is printed beside each ratio.
"""

from __future__ import annotations

import argparse
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))

import netdelay  # noqa: E402
from window_maps import MapWatcher  # noqa: E402
from ondrava_e2e import launcher, pki, server, xdisplay  # noqa: E402


def build_bare(output: pathlib.Path) -> pathlib.Path:
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1", "gtk+-3.0"],
                           check=True, capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", str(output), str(ROOT / "bench/startup/bare_webkit.c"),
                    *flags], check=True)
    return output


def kib(path: pathlib.Path, field: str) -> int:
    for line in path.read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    return 0


def cpu_ms(pid: int) -> float:
    """Time the process's threads have spent on a processor. Unlike the wall
    clock it hardly moves with what else the machine runs."""
    total = 0
    for task in pathlib.Path(f"/proc/{pid}/task").iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # ended meanwhile
    return total / 1e6


def memory(pid: int) -> dict[str, float]:
    host_rss = kib(pathlib.Path(f"/proc/{pid}/status"), "VmRSS")
    host_cpu = cpu_ms(pid)
    tree_rss = tree_pss = tree_cpu = 0
    processes = 0
    for member in launcher.process_tree(pid):
        try:
            tree_rss += kib(pathlib.Path(f"/proc/{member}/status"), "VmRSS")
            tree_pss += kib(pathlib.Path(f"/proc/{member}/smaps_rollup"), "Pss")
            tree_cpu += cpu_ms(member)
            processes += 1
        except OSError:
            pass  # ended meanwhile
    return {"host_rss": host_rss / 1024, "tree_rss": tree_rss / 1024,
            "tree_pss": tree_pss / 1024, "processes": processes,
            "host_cpu": host_cpu, "tree_cpu": tree_cpu}


def one_run(program: list[str], home: pathlib.Path, world: dict) -> dict[str, float]:
    srv: server.TestServer = world["server"]
    # Every visit but the last goes on to the next at its load event.
    srv.reset([["hop"]] * world["hops"] + [[]])
    proxy: netdelay.DelayProxy | None = world["proxy"]
    env = launcher.user_environment(world["display"].name, home)
    started = time.time()
    process = launcher.launch(program, world["bundle"], env, world["scratch"] / "stderr.txt")
    try:
        loads = srv.wait_for_report("load", timeout=90 + 5 * world["hops"])
        if not loads:
            raise RuntimeError(f"{program[0]}: no load event; stderr: "
                               + (world["scratch"] / "stderr.txt").read_text()[-1000:])
        figures = memory(process.pid)
        figures["startup_ms"] = loads[0]["wall"] - started * 1000
        requests = [e for e in srv.snapshot() if e["kind"] == "request"]
        visits = [e for e in requests if e["path"] == "/login.php"]
        if len(visits) != world["hops"] + 1:
            raise RuntimeError(f"{program[0]}: {len(visits)} visits, "
                               f"not {world['hops'] + 1}")
        figures["request_ms"] = (requests[0]["time"] - started) * 1000
        connected = [t for t in proxy.accepted if t >= started] if proxy else []
        figures["connect_ms"] = (connected[0] - started) * 1000 if connected else float("nan")
        mapped = world["watcher"].first_mapped(started, pid=process.pid)
        figures["mapped_ms"] = (mapped - started) * 1000 if mapped else float("nan")
        window = world["inspector"].wait_for_top_level(process.pid, 10)
        if window is not None:
            world["inspector"].request_close(window.window_id)
        process.wait(timeout=20)
    finally:
        launcher.stop_tree(process)
    return figures


def summary(values: list[float]) -> str:
    values = [v for v in values if v == v]  # a phase not seen is NaN
    if not values:
        return "not observed"
    return (f"median {statistics.median(values):8.1f}  "
            f"range {min(values):8.1f} .. {max(values):8.1f}")


def startup_goal(rtt_ms: float, hops: int) -> float:
    """The ratio to the bare program each set-up should reach or beat."""
    if hops:
        return 1.02  # the program's cost on every navigation
    return 0.90 if rtt_ms else 1.00  # the network started before the window pays off


def pair_ratios(app: list[dict[str, float]], bare: list[dict[str, float]], key: str) -> str:
    """The median of the ratios of each alternating pair, with their range."""
    ratios = sorted(a[key] / b[key] for a, b in zip(app, bare)
                    if a[key] == a[key] and b[key] == b[key] and b[key] > 0)
    if not ratios:
        return "n/a"
    return f"x{statistics.median(ratios):.3f} [{ratios[0]:.2f}-{ratios[-1]:.2f}]"



def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--app", required=True, type=pathlib.Path)
    parser.add_argument("--bare", type=pathlib.Path, help="prebuilt bare_webkit (else built)")
    parser.add_argument("--runs", type=int, default=15, help="alternating pairs")
    parser.add_argument("--port", type=int, default=47443,
                        help="the port of ONDRAVA_SERVER_HOST the program was built with")
    parser.add_argument("--rtt-ms", type=float, default=0,
                        help="round trip of the link to the server (0: plain loopback)")
    parser.add_argument("--hops", type=int, default=0,
                        help="navigations of the page before the load event that counts")
    parser.add_argument("--profile", choices=("fresh", "warm"), default="fresh")
    args = parser.parse_args()

    scratch = pathlib.Path(tempfile.mkdtemp(prefix="ondrava-startup-"))
    try:
        bare = args.bare or build_bare(scratch / "bare_webkit")
        keys = pki.create_pki(scratch / "pki")
        server_port = args.port + 1 if args.rtt_ms else args.port
        proxy = netdelay.DelayProxy(args.port, server_port, args.rtt_ms) if args.rtt_ms else None
        login_url = f"https://127.0.0.1:{args.port}/login.php"
        with server.TestServer(server_port, keys.server_cert, keys.server_key) as srv, \
                xdisplay.Xvfb(1920, 1080) as display:
            if proxy:
                proxy.__enter__()
            inspector = xdisplay.Inspector(display.name)
            watcher = MapWatcher(display.name)
            world = {"server": srv, "display": display, "bundle": keys.trust_bundle,
                     "inspector": inspector, "scratch": scratch, "proxy": proxy,
                     "watcher": watcher, "hops": args.hops}
            programs = {"ondrava-manager": [str(args.app.resolve())],
                        "bare WebKitGTK": [str(bare), login_url]}
            results: dict[str, list[dict[str, float]]] = {name: [] for name in programs}
            homes = {name: scratch / f"home-{index}" for index, name in enumerate(programs)}
            if args.profile == "warm":
                for name, program in programs.items():
                    one_run(program, homes[name], world)  # warm-up, not counted
            for _ in range(args.runs):
                for name, program in programs.items():
                    if args.profile == "fresh":
                        shutil.rmtree(homes[name], ignore_errors=True)
                    results[name].append(one_run(program, homes[name], world))
            inspector.close()
            if proxy:
                proxy.__exit__(None, None, None)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    link = f"{args.rtt_ms:g} ms round trip" if args.rtt_ms else "loopback"
    print(f"{args.runs} alternating pairs, {args.profile} profile, Xvfb 1920x1080, {link}, "
          f"{args.hops} hops, exec to the load event of {login_url}"
          + (f"?hop={args.hops}" if args.hops else ""))
    for name, runs in results.items():
        print(f"\n{name}")
        print(f"  window mapped ms  {summary([r['mapped_ms'] for r in runs])}")
        if args.rtt_ms:
            print(f"  connection ms     {summary([r['connect_ms'] for r in runs])}")
        print(f"  first request ms  {summary([r['request_ms'] for r in runs])}")
        print(f"  load event ms     {summary([r['startup_ms'] for r in runs])}")
        print(f"  host CPU ms       {summary([r['host_cpu'] for r in runs])}")
        print(f"  tree CPU ms       {summary([r['tree_cpu'] for r in runs])}")
        print(f"  host RSS MiB      {summary([r['host_rss'] for r in runs])}")
        print(f"  tree RSS MiB      {summary([r['tree_rss'] for r in runs])}")
        print(f"  tree PSS MiB      {summary([r['tree_pss'] for r in runs])}")
        print(f"  processes         {summary([r['processes'] for r in runs])}")
    app, bare_runs = results["ondrava-manager"], results["bare WebKitGTK"]

    def median(runs: list[dict[str, float]], key: str) -> float:
        return statistics.median(r[key] for r in runs if r[key] == r[key])

    goal = startup_goal(args.rtt_ms, args.hops)
    ratio = median(app, "startup_ms") / median(bare_runs, "startup_ms")
    host_delta = median(app, "host_rss") - median(bare_runs, "host_rss")
    print("\nwhere the time goes, median app - median bare (ms):")
    for key, label in (("mapped_ms", "window mapped"), ("connect_ms", "connection"),
                       ("request_ms", "first request"), ("startup_ms", "load event")):
        if key == "connect_ms" and not args.rtt_ms:
            continue
        try:
            delta = median(app, key) - median(bare_runs, key)
        except statistics.StatisticsError:
            continue
        print(f"  {label:15s} {delta:+8.1f}   per pair {pair_ratios(app, bare_runs, key)}")
    print(f"\nstart-up ratio (median app / median bare): {ratio:.3f}  "
          f"per pair {pair_ratios(app, bare_runs, 'startup_ms')}  (goal <= {goal:.2f}: "
          f"{'met' if ratio <= goal else 'NOT met'})")
    print(f"CPU time to the load event, ratio of medians: host "
          f"{median(app, 'host_cpu') / median(bare_runs, 'host_cpu'):.3f}, all processes "
          f"{median(app, 'tree_cpu') / median(bare_runs, 'tree_cpu'):.3f}")
    memory_goal = 1.5 * 1e6 / 2**20  # 1.5 MB in MiB
    print(f"host RSS difference (median): {host_delta:+.1f} MiB  (goal <= +1.5 MB = "
          f"{memory_goal:.2f} MiB: {'met' if host_delta <= memory_goal else 'NOT met'})")
    print(f"tree PSS difference (median): "
          f"{median(app, 'tree_pss') - median(bare_runs, 'tree_pss'):+.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
