#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
# unit tests, the sanitizer build, the Windows resource checks, the
# end-to-end tests of the Linux application under Xvfb and on Wayland (in
# the sanitizer build), the fuzz targets, the packages and the Windows program under Wine
# (on the engine double and on real Chromium).
# Run from anywhere, as root (or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test

jobs=$(nproc)

# Each stage prints its duration, so a slow stage shows in the CI log.
stage_name=""
stage_start=$SECONDS
end_stage() {
  [[ -z $stage_name ]] || echo "== $stage_name: $1 after $((SECONDS - stage_start)) s"
}
stage() {
  end_stage done
  stage_name=$1
  stage_start=$SECONDS
  echo "== $stage_name"
}
trap 'status=$?; if ((status != 0)); then end_stage "failed (exit $status)"; fi' EXIT

stage "source formatting"
scripts/check-format.sh

stage "release build and tests"
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

stage "Debian package: lintian, install, start the installed program, upgrade, remove"
tests/packaging/run-deb-test.sh --build build/default

stage "unit tests and the GTK backend under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

# The end-to-end suites spend most of their time waiting for the program and
# its engine, so they run beside the fuzzing and the Windows stages, which
# keep the processors busy meanwhile. They have a port of their own (the
# Windows tests use the default one), private displays and buses, and their
# own log, shown when they end.
e2e_log=build/e2e-suites.log
e2e_pid=""
run_e2e_suites() {
  local started=$SECONDS
  # The sanitizer build above already holds the program: it is reconfigured
  # with the loopback server's address compiled in rather than built again.
  local status=0 display
  for display in x11 wayland; do
    echo "== end-to-end tests of the Linux application on $display, ASan and UBSan"
    local run_started=$SECONDS
    # On wayland the program sees only weston's Wayland display.
    ONDRAVA_E2E_DISPLAY=$display ONDRAVA_E2E_PORT=47470 ONDRAVA_E2E_SANITIZE=ON \
      ONDRAVA_E2E_BUILD_DIR="$PWD/build/asan" tests/e2e/run-e2e.sh || status=1
    echo "== end-to-end tests on $display: after $((SECONDS - run_started)) s"
  done
  echo "== end-to-end suites: done after $((SECONDS - started)) s"
  return "$status"
}
stop_e2e() { [[ -z $e2e_pid ]] || kill -- "-$e2e_pid" 2>/dev/null || true; }
trap 'status=$?; stop_e2e; if ((status != 0)); then end_stage "failed (exit $status)"; fi' EXIT
# A process group of its own, so that a failed run stops all of it.
set -m
run_e2e_suites >"$e2e_log" 2>&1 &
e2e_pid=$!
set +m

stage "fuzzing, 20 seconds per target, two at a time"
scripts/run-fuzzers.sh 20

stage "Windows program: cross build and tests under Wine, on the engine double and on Chromium"
tests/win32/run-wine-tests.sh

stage "Windows installer and MSI under Wine: install, start, upgrade, uninstall, runtime check"
tests/packaging/run-installer-test.sh

stage "end-to-end tests of the Linux application (run beside the stages above)"
e2e_status=0
wait "$e2e_pid" || e2e_status=$?
e2e_pid=""
cat "$e2e_log"
((e2e_status == 0)) || exit "$e2e_status"
end_stage done
stage_name=""
echo "== every stage passed in $SECONDS s"
