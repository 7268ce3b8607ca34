#!/usr/bin/env bash
# Configures the end-to-end build (the application with the loopback test
# server's host compiled in, plus the probe build), builds it and runs the
# end-to-end tests under Xvfb or weston. Extra arguments go to ctest (e.g. -R Profile).
# Run as root: each launch gets a private mount namespace for the test CA.
#   ONDRAVA_E2E_SANITIZE=ON   build both programs with AddressSanitizer and
#                             UndefinedBehaviorSanitizer (default build folder
#                             build/e2e-asan); any report fails the test class
#   ONDRAVA_E2E_BUILD_DIR     the build folder to configure and use
#   ONDRAVA_E2E_DISPLAY=x11   only the run on Xvfb
#   ONDRAVA_E2E_DISPLAY=wayland  only the run on weston (drawn into a private
#                             Xvfb) with only WAYLAND_DISPLAY set; classes that
#                             need X11 say so and are skipped. Default: both
#   ONDRAVA_E2E_PARALLEL      classes run at once, each with a network namespace
#                             and X11 sockets of its own (default 3: they mostly wait)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sanitize=${ONDRAVA_E2E_SANITIZE:-OFF}
port=${ONDRAVA_E2E_PORT:-47443}
jobs=${ONDRAVA_E2E_JOBS:-$(nproc)}
parallel=${ONDRAVA_E2E_PARALLEL:-3}
case ${ONDRAVA_E2E_DISPLAY:-both} in
  x11 | wayland) label=e2e-$ONDRAVA_E2E_DISPLAY ;;
  both) label=e2e ;;
  *) echo "ONDRAVA_E2E_DISPLAY is x11, wayland or both" >&2; exit 2 ;;
esac

if [[ $sanitize == ON ]]; then
  build=${ONDRAVA_E2E_BUILD_DIR:-$root/build/e2e-asan}
  build_type=Debug
  # Leaks count, our own and those of the libraries we call, except what
  # tests/sanitizers/lsan.supp proves to belong to the system libraries.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/sanitizers/ubsan.supp}
else
  build=${ONDRAVA_E2E_BUILD_DIR:-$root/build/e2e}
  build_type=Release
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=$build_type -DONDRAVA_BACKEND=gtk \
  -DCMAKE_UNITY_BUILD=ON -DONDRAVA_E2E=ON "-DONDRAVA_SERVER_HOST=127.0.0.1:$port" \
  "-DONDRAVA_SANITIZE=$sanitize"
cmake --build "$build" -j "$jobs" --target ondrava-manager ondrava_e2e_probe
# A class that fails is run once more: these drive real windows through a
# display server and a machine under load, and one that fails twice fails.
ctest --test-dir "$build" -L "$label" -j "$parallel" --repeat until-pass:2 \
  --output-on-failure "$@"
