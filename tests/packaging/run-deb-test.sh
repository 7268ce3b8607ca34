#!/usr/bin/env bash
# Makes the Debian package from an existing build (by default the release build
# of scripts/test-all.sh, build/default), checks it with lintian, then installs
# it, starts the installed program under Xvfb, upgrades it to a package of the
# next version and removes it again (deb_install_test.py). The next version is
# the same build reconfigured with the next patch version: only the program
# is rebuilt (what carries the version, and the link), then the folder goes
# back to the project's version. Run as root. Extra arguments go to unittest.
#   tests/packaging/run-deb-test.sh [--build <folder>] [unittest arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/default
if [[ "${1:-}" == "--build" ]]; then
  build=$(cd "$2" && pwd)
  shift 2
fi
started=$SECONDS

SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
export SOURCE_DATE_EPOCH
rm -f "$build"/packages/*.deb
(cd "$build" && cpack --config CPackConfig.cmake >/dev/null)
debs=("$build"/packages/*.deb)
if ((${#debs[@]} != 1)) || [[ ! -f "${debs[0]}" ]]; then
  echo "run-deb-test: expected one package in $build/packages" >&2
  exit 1
fi
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Errors fail the stage; warnings and notes are printed for the record.
status=0
report=$(lintian --fail-on error --info "$deb" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
if ((status != 0)); then
  echo "run-deb-test: lintian found errors in $deb" >&2
  exit 1
fi

version=$(sed -n 's/^set(_ondrava_version "\(.*\)")$/\1/p' "$root/CMakeLists.txt")
next=${version%.*}.$((${version##*.} + 1))
next_dir=$build/next-packages
# Without the install rule's dependency on every target, cpack takes the
# program as built here and does not relink the tests.
reconfigure() {
  cmake -S "$root" -B "$build" "$@" >/dev/null
  cmake --build "$build" --target ondrava-manager >/dev/null
}
restore() { reconfigure -DONDRAVA_VERSION_OVERRIDE= -UCMAKE_SKIP_INSTALL_ALL_DEPENDENCY; }
trap restore EXIT
reconfigure -DONDRAVA_VERSION_OVERRIDE="$next" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
rm -rf "$next_dir"
(cd "$build" && cpack --config CPackConfig.cmake -B "$next_dir" >/dev/null)
next_deb=("$next_dir"/*_"${next}"_*.deb)
restore
trap - EXIT
echo "package of the next version: $(basename "${next_deb[0]}"), $((SECONDS - started)) s so far"

host=$(sed -n 's/^ONDRAVA_SERVER_HOST:[A-Z]*=//p' "$build/CMakeCache.txt")
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 "$root/tests/packaging/deb_install_test.py" \
  --deb "$deb" --next-deb "${next_deb[0]}" --server-host "$host" -v "$@"
echo "run-deb-test: $((SECONDS - started)) s"
