#!/usr/bin/env bash
# Builds the Windows program and the test programs (cross build, preset
# windows) and runs the tests under Wine. Extra arguments go to unittest,
# e.g. MainWindow or -k placement.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/windows
jobs=${ONDRAVA_WINE_JOBS:-$(nproc)}

cd "$root"
# The loopback test server's address is compiled in for the end-to-end tests on
# Chromium; the tests on the engine double read it from the cache.
cmake --preset windows -DONDRAVA_SERVER_HOST=127.0.0.1:47443 >/dev/null
cmake --build --preset windows -j "$jobs" --target ondrava-manager ondrava_wine_test_programs ondrava_resources
exec /usr/bin/python3 tests/win32/wine_tests.py --build "$build" -v "$@"
