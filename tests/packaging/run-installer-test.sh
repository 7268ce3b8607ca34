#!/usr/bin/env bash
# Builds the Windows installer, the MSI and the engine stand-in (cross build,
# preset windows; the program itself is already built by
# tests/win32/run-wine-tests.sh in the test command) and runs the installer
# tests under Wine. The upgrade tests need a newer release of the same tree:
# the build folder is reconfigured with the next patch version, its packages
# are put aside, and the folder goes back to the project's version (each step
# rebuilds only the version block, the descriptor and the link). Extra
# arguments go to unittest, e.g. SilentInstallTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/windows
jobs=${ONDRAVA_WINE_JOBS:-$(nproc)}
started=$SECONDS

cd "$root"
version=$(sed -n 's/^set(_ondrava_version "\(.*\)")$/\1/p' CMakeLists.txt)
next=${version%.*}.$((${version##*.} + 1))
next_dir=$build/next-packages
restore() { cmake --preset windows -DONDRAVA_VERSION_OVERRIDE= >/dev/null; }
trap restore EXIT
cmake --preset windows -DONDRAVA_VERSION_OVERRIDE="$next" >/dev/null
cmake --build --preset windows -j "$jobs" --target ondrava_installer ondrava_msi
rm -rf "$next_dir"
mkdir -p "$next_dir"
cp "$build"/packages/*"_${next}_"* "$next_dir/"
cp "$build/packaging/windows/ondrava-manager.exe" "$next_dir/"
rm -f "$build"/packages/*"_${next}_"*
restore
trap - EXIT
cmake --build --preset windows -j "$jobs" --target ondrava_installer ondrava_msi \
  ondrava_wine_test_programs
installer=("$build"/packages/*"_${version}_x64-setup.exe")
msi=("$build"/packages/*"_${version}_x64.msi")
echo "installer: $(basename "${installer[0]}"), $(stat -c %s "${installer[0]}") bytes"
echo "MSI: $(basename "${msi[0]}"), $(stat -c %s "${msi[0]}") bytes"
echo "newer release for the upgrade tests ($next): $((SECONDS - started)) s"
status=0
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 tests/packaging/wine_installer_test.py \
  --build "$build" --installer "${installer[0]}" --msi "${msi[0]}" --next "$next_dir" \
  -v "$@" || status=$?
echo "run-installer-test: $((SECONDS - started)) s"
exit "$status"
