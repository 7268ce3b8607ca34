#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
# unit tests, the sanitizer build, the Windows resource checks and the
# end-to-end tests of the Linux application under Xvfb.
# Run from anywhere, as root (or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test

jobs=$(nproc)

echo "== release build and tests"
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== end-to-end tests of the Linux application under Xvfb"
tests/e2e/run-e2e.sh

echo "== Windows cross build (resources and the system layer)"
# The Win32 backend has no target yet, and configure refuses a backend without
# one: the resources and the system layer build without a backend.
cmake --preset windows -DONDRAVA_BACKEND=none
cmake --build --preset windows -j "$jobs" --target ondrava_resources ondrava_system
