#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
# unit tests, the sanitizer build, the Windows resource checks, the
# end-to-end tests of the Linux application under Xvfb and the Windows program
# under Wine.
# Run from anywhere, as root (or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test

jobs=$(nproc)

echo "== source formatting"
scripts/check-format.sh

echo "== release build and tests"
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

echo "== Debian package: lintian, install, start the installed program, remove"
tests/packaging/run-deb-test.sh --build build/default

echo "== unit tests and the GTK backend under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

echo "== end-to-end tests of the Linux application under Xvfb"
tests/e2e/run-e2e.sh

echo "== fuzzing, a minute per target, two at a time"
scripts/run-fuzzers.sh 60

echo "== Windows program: cross build and tests under Wine"
tests/win32/run-wine-tests.sh

echo "== Windows installer under Wine: silent install, start, uninstall, runtime check"
tests/packaging/run-installer-test.sh
