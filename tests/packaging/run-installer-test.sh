#!/usr/bin/env bash
# Builds the Windows installer and the engine stand-in (cross build, preset
# windows; the program itself is already built by tests/win32/run-wine-tests.sh
# in the test command) and runs the installer tests under Wine. Extra
# arguments go to unittest, e.g. SilentInstallTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/windows
jobs=${ONDRAVA_WINE_JOBS:-$(nproc)}
started=$SECONDS

cd "$root"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" --target ondrava_installer ondrava_wine_test_programs
installer=("$build"/packages/*_x64-setup.exe)
echo "installer: $(basename "${installer[0]}"), $(stat -c %s "${installer[0]}") bytes"
status=0
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 tests/packaging/wine_installer_test.py \
  --build "$build" --installer "${installer[0]}" -v "$@" || status=$?
echo "run-installer-test: $((SECONDS - started)) s"
exit "$status"
