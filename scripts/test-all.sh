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

# The sanitizer build above already holds the program: it is reconfigured with
# the loopback server's address compiled in rather than built again. Every
# class runs on X11 and on Wayland, three at a time, each with a network
# namespace and X11 sockets of its own.
stage "end-to-end tests of the Linux application on X11 (Xvfb) and on Wayland (weston), ASan and UBSan"
ONDRAVA_E2E_SANITIZE=ON ONDRAVA_E2E_BUILD_DIR="$PWD/build/asan" tests/e2e/run-e2e.sh

stage "fuzzing, 20 seconds per target, two at a time"
scripts/run-fuzzers.sh 20

stage "Windows program: cross build and tests under Wine, on the engine double and on Chromium"
tests/win32/run-wine-tests.sh

stage "Windows installer and MSI under Wine: install, start, upgrade, uninstall, runtime check"
tests/packaging/run-installer-test.sh

end_stage done
stage_name=""
echo "== every stage passed in $SECONDS s"
