#!/usr/bin/env bash
# Makes the Debian package from an existing build (by default the release build
# of scripts/test-all.sh, build/default), checks it with lintian, then installs
# it, starts the installed program under Xvfb and removes it again
# (deb_install_test.py). Run as root. Extra arguments go to unittest.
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

host=$(sed -n 's/^ONDRAVA_SERVER_HOST:[A-Z]*=//p' "$build/CMakeCache.txt")
PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 "$root/tests/packaging/deb_install_test.py" \
  --deb "$deb" --server-host "$host" -v "$@"
echo "run-deb-test: $((SECONDS - started)) s"
