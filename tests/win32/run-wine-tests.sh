#!/usr/bin/env bash
# Builds the Windows program and the test programs (cross build, preset
# windows) and runs the tests under Wine, on the engine double and on real
# Chromium (tests of the relay first). Extra arguments go to unittest, e.g.
# MainWindow, ChromiumRemotePage or -k placement.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/windows
jobs=${ONDRAVA_WINE_JOBS:-$(nproc)}
# Another run on this machine (an e2e run, CI) may hold the default port.
port=${ONDRAVA_WINE_PORT:-47443}

cd "$root"
# The loopback test server's address is compiled in for the end-to-end tests on
# Chromium; the tests on the engine double read it from the cache.
cmake --preset windows "-DONDRAVA_SERVER_HOST=127.0.0.1:$port" >/dev/null
cmake --build --preset windows -j "$jobs" --target ondrava-manager ondrava_wine_test_programs ondrava_resources
# The relay of the Chromium-backed engine on its own, before the program uses it.
if (($# == 0)); then
  /usr/bin/python3 tests/win32/chromium/test_relay.py
fi
exec /usr/bin/python3 tests/win32/wine_tests.py --build "$build" -v "$@"
