#!/usr/bin/python3
"""A working day, compressed: the real program's memory, descriptors and threads.

The probe build of ondrava-manager runs under Xvfb against the loopback HTTPS
test server for ten tenths of a day. Each tenth: the page goes to the
application page and back 100 times (200 navigations), two bursts of ten
downloads, one round of 10,500 bridge calls from a local page
(tests/e2e/probe/bench.html.in), five times the server goes down while the
page reloads and comes back (the error page retries by itself), and at the
end the page's process is killed (SIGKILL; the window brings the page back). In all: 2,000
navigations, 105,000 bridge calls, 200 downloads, 50 server-down cycles and 10
page-process deaths.

At the end of each tenth, with the page idle, it prints the resident memory,
open file descriptors and threads of the host, of the web (page) process and
of the network process. At the end it says whether every engine process the
program started is gone once its window closed.

Figures only; nothing here passes or fails.

Usage (as root, after tests/e2e/run-e2e.sh has built build/e2e):
  bench/soak/soak_bench.py [--probe build/e2e/tests/e2e/probe-app/ondrava-manager]
                           [--port 47443] [--tenths 10]
The port must be the one the e2e build compiled in.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import signal
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from ondrava_e2e import launcher, session  # noqa: E402

APP_VISITS = 100
DOWNLOAD_BURSTS = 2
SERVER_CYCLES = 5
ENGINE_NAMES = {"WebKitWebProces": "web", "WebKitNetworkP": "network"}


def tenth_plan() -> list[list[str]]:
    return ([["go_app"]] * APP_VISITS + [["download_burst"]] * DOWNLOAD_BURSTS
            + [["go_bench_soak"]] + [["reload_soon"]] * SERVER_CYCLES + [["idle"]])


def status_of(pid: int) -> dict[str, str]:
    fields = {}
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        key, _, value = line.partition(":")
        fields[key] = value.strip()
    return fields


def figures(pid: int) -> dict[str, float]:
    status = status_of(pid)
    return {"rss": int(status["VmRSS"].split()[0]) / 1024,
            "fds": len(os.listdir(f"/proc/{pid}/fd")),
            "threads": int(status["Threads"])}


def engine_processes(pid: int) -> dict[str, int]:
    """The live web and network processes of the program, by role."""
    found = {}
    for child, name in launcher.running_tree(pid):
        for prefix, role in ENGINE_NAMES.items():
            if name.startswith(prefix):
                found[role] = child
    return found


def alive(pid: int) -> bool:
    try:
        state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


class Day:
    def __init__(self, world: session.Session, run: session.Run):
        self.world = world
        self.run = run
        self.seen_engines: set[int] = set()

    def wait(self, name: str, count: int, timeout: float = 300) -> None:
        self.world.wait_for_report(name, count=count, timeout=timeout)

    def snapshot(self) -> dict[str, dict[str, float]]:
        pid = self.run.process.pid
        row = {"host": figures(pid)}
        for role, child in engine_processes(pid).items():
            self.seen_engines.add(child)
            try:
                row[role] = figures(child)
            except OSError:
                pass
        return row

    def tenth(self, number: int) -> dict[str, dict[str, float]]:
        server = self.world.server
        for cycle in range(1, SERVER_CYCLES + 1):
            self.wait("reloading_soon", (number - 1) * SERVER_CYCLES + cycle)
            server.stop_listening()
            server.drop_connections()
            # The reload fails and the error page comes; it retries by itself
            # once the server is back.
            shown = len(server.requests("/login.php"))
            time.sleep(2.2)
            server.start_listening()
            self.world.server.wait_for(
                lambda events: len([e for e in events if e["kind"] == "request"
                                    and e["path"] == "/login.php"]) > shown, 120)
        self.wait("idle", number)
        time.sleep(1)  # let the page settle before reading
        row = self.snapshot()
        # The page's process dies; the window brings the next tenth's page.
        engines = engine_processes(self.run.process.pid)
        if "web" in engines:
            os.kill(engines["web"], signal.SIGKILL)
        return row


def print_row(label: str, row: dict[str, dict[str, float]], first: dict | None) -> None:
    parts = [f"{label:>6}"]
    for role in ("host", "web", "network"):
        values = row.get(role)
        if values is None:
            parts.append(f"{role} -")
            continue
        text = (f"{role} {values['rss']:7.1f} MiB {values['fds']:4d} fds "
                f"{values['threads']:3d} thr")
        if first and role in first:
            text += f" ({values['rss'] - first[role]['rss']:+.1f})"
        parts.append(text)
    print("  ".join(parts), flush=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--probe", default=str(ROOT / "build/e2e/tests/e2e/probe-app/ondrava-manager"))
    parser.add_argument("--port", default=os.environ.get("ONDRAVA_E2E_PORT", "47443"))
    parser.add_argument("--tenths", type=int, default=10)
    args = parser.parse_args()
    os.environ["ONDRAVA_E2E_PROBE_APP"] = args.probe
    os.environ["ONDRAVA_E2E_PORT"] = str(args.port)

    plan = []
    for _ in range(args.tenths):
        plan += tenth_plan()
    with session.Session("soak-bench", app_variable="ONDRAVA_E2E_PROBE_APP") as world:
        started = time.monotonic()
        run = world.start(plan)
        day = Day(world, run)
        rows = []
        try:
            for number in range(1, args.tenths + 1):
                rows.append(day.tenth(number))
                print_row(f"{number}/{args.tenths}", rows[-1], rows[0] if number > 1 else None)
        finally:
            server = world.server
            counts = {
                "navigations": len(server.requests("/login.php")) + len(server.requests("/app.php")),
                "downloads": len(server.requests("/report.csv")),
                "bridge calls": 10_500 * len(server.reports("bench_done")),
                "wrong bridge answers": sum(r["wrong"] for r in server.reports("bench_round")),
            }
            status = world.close(run)
        time.sleep(2)
        left = sorted(pid for pid in day.seen_engines if alive(pid))
    minutes = (time.monotonic() - started) / 60
    print(f"{minutes:.1f} min; " + ", ".join(f"{name} {count}" for name, count in counts.items()))
    first, last = rows[0], rows[-1]
    for role in ("host", "web", "network"):
        if role in first and role in last:
            print(f"{role}: resident {last[role]['rss'] - first[role]['rss']:+.1f} MiB, "
                  f"descriptors {last[role]['fds'] - first[role]['fds']:+d}, "
                  f"threads {last[role]['threads'] - first[role]['threads']:+d} "
                  "(last tenth against the first)")
    print(f"exit status {status}; engine processes left behind: {left or 'none'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
