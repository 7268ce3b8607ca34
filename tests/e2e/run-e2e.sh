#!/usr/bin/env bash
# Configures the end-to-end build (the application with the loopback test
# server's host compiled in, plus the probe build), builds it and runs the
# end-to-end tests under Xvfb. Extra arguments go to ctest (e.g. -R Profile).
# Run as root: each launch gets a private mount namespace for the test CA.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ONDRAVA_E2E_BUILD_DIR:-$root/build/e2e}
port=${ONDRAVA_E2E_PORT:-47443}
jobs=${ONDRAVA_E2E_JOBS:-$(nproc)}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDRAVA_BACKEND=gtk \
  -DONDRAVA_E2E=ON "-DONDRAVA_SERVER_HOST=127.0.0.1:$port"
cmake --build "$build" -j "$jobs" --target ondrava-manager ondrava_e2e_probe
ctest --test-dir "$build" -L e2e --output-on-failure "$@"
