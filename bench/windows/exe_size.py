#!/usr/bin/env python3
"""Prints the stripped size of the Windows executable and what takes the room:
its sections and its largest symbols.

    bench/windows/exe_size.py [build/windows/src/lib/ondrava-manager.exe]

Symbol sizes are the gaps between consecutive symbol addresses of the
unstripped image (PE symbols carry no size), so a few are overestimates."""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

TARGET = 1_100_000  # bytes, stripped, icons included
PREFIX = "x86_64-w64-mingw32-"


def main():
    exe = Path(sys.argv[1] if len(sys.argv) > 1 else "build/windows/src/lib/ondrava-manager.exe")
    with tempfile.TemporaryDirectory() as scratch:
        stripped = Path(scratch) / "stripped.exe"
        subprocess.run([PREFIX + "strip", "-o", str(stripped), str(exe)], check=True)
        size = stripped.stat().st_size
        headers = subprocess.run([PREFIX + "objdump", "-h", str(stripped)], capture_output=True,
                                 text=True, check=True).stdout
    print("stripped executable: %d bytes (%.2f MB; target %.2f MB: %s)"
          % (size, size / 1e6, TARGET / 1e6, "met" if size <= TARGET else "NOT met"))

    print("\nsections (stripped):")
    for match in re.finditer(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s", headers, re.M):
        print("  %-10s %9d" % (match.group(1), int(match.group(2), 16)))

    symbols = subprocess.run([PREFIX + "nm", "-n", "-C", "--defined-only", str(exe)],
                             capture_output=True, text=True, check=True).stdout
    entries = []
    for line in symbols.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "tTdDrRbB":
            entries.append((int(parts[0], 16), parts[1], parts[2]))
    sized = []
    for (address, kind, name), following in zip(entries, entries[1:]):
        gap = following[0] - address
        if 0 < gap < 1 << 20:
            sized.append((gap, kind, name))
    sized.sort(reverse=True)
    print("\nlargest symbols (approximate):")
    for gap, kind, name in sized[:25]:
        print("  %8d %s %s" % (gap, kind, name[:110]))


if __name__ == "__main__":
    main()
