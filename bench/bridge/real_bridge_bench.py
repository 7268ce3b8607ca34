#!/usr/bin/python3
"""The bridge of the real application: round trips and bursts of calls through
WebKitGTK, from a local page of the probe build, under Xvfb.

The probe build's bench.html (tests/e2e/probe/bench.html.in) calls
plugin:app|version: first sequentially, timed in batches because the page's
clock has 1 ms resolution (each sample is the mean round trip of one batch),
then three rounds of 10,000 calls made at once. After each round the resident
set of the host process (the shell's own, not the engine's helpers) is read
from /proc while the page pauses.

Figures only; nothing here passes or fails on time.

Usage (as root, after tests/e2e/run-e2e.sh has built build/e2e):
  bench/bridge/real_bridge_bench.py [--probe build/e2e/tests/e2e/probe-app/ondrava-manager]
                                    [--port 47443]
The port must be the one the e2e build compiled in.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import statistics
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from ondrava_e2e import session  # noqa: E402


def host_rss_mib(pid: int) -> float:
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def percentile(values: list[float], fraction: float) -> float:
    ordered = sorted(values)
    index = min(len(ordered) - 1, max(0, round(fraction * (len(ordered) - 1))))
    return ordered[index]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--probe", default=str(ROOT / "build/e2e/tests/e2e/probe-app/ondrava-manager"))
    parser.add_argument("--port", default=os.environ.get("ONDRAVA_E2E_PORT", "47443"))
    args = parser.parse_args()
    os.environ["ONDRAVA_E2E_PROBE_APP"] = args.probe
    os.environ["ONDRAVA_E2E_PORT"] = str(args.port)

    with session.Session("bridge-bench", app_variable="ONDRAVA_E2E_PROBE_APP") as world:
        run = world.start([["go_bench"]])
        pid = run.process.pid
        try:
            latency = world.wait_for_report("bench_latency", timeout=300)[0]
            world.wait_for_report("bench_ready", timeout=60)
            before = host_rss_mib(pid)
            rounds = []
            for round_number in range(1, 4):
                found = world.wait_for_report("bench_round", count=round_number, timeout=300)
                rounds.append((found[-1], host_rss_mib(pid)))
            world.wait_for_report("bench_done", timeout=60)
        finally:
            failed = world.server.reports("bench_failed")
            world.close(run)
        if failed:
            print("the page failed:", failed, file=sys.stderr)
            return 1

    samples = latency["samples"]
    print(f"sequential round trip (plugin:app|version, {len(samples)} batches of "
          f"{latency['batchSize']} calls, mean per call of each batch):")
    print(f"  median {statistics.median(samples):.3f} ms   p99 {percentile(samples, 0.99):.3f} ms   "
          f"min {min(samples):.3f} ms   max {max(samples):.3f} ms")
    print(f"host process resident set before the rounds: {before:.1f} MiB")
    first_ms = rounds[0][0]["ms"]
    first_rss = rounds[0][1]
    for report, rss in rounds:
        print(f"round {report['round']}: {report['calls']} concurrent calls in {report['ms']:.0f} ms "
              f"({report['ms'] / first_ms * 100 - 100:+.1f} % against round 1), "
              f"wrong answers {report['wrong']}, host resident set {rss:.1f} MiB "
              f"({rss - first_rss:+.1f} MiB against round 1)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
