#!/usr/bin/env bash
# Builds the release packages from fresh build folders and writes them, with a
# SHA256SUMS file, into one output folder (default: release/ in the tree):
#   ondrava-manager_<version>_amd64.deb          Debian 12 package
#   <product name>_<version>_x64-setup.exe       Windows installer, per user
#   <product name>_<version>_x64.msi             Windows MSI, per machine
# Reproducible: time stamps come from SOURCE_DATE_EPOCH (the last commit's time
# unless set), and no build path reaches a package.
#   scripts/release.sh [output folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/release}
jobs=${ONDRAVA_JOBS:-$(nproc)}
started=$SECONDS

if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
  if ! SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null); then
    echo "release: not a git checkout; set SOURCE_DATE_EPOCH" >&2
    exit 1
  fi
  if [[ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]]; then
    echo "release: warning: the tree has uncommitted changes; the packages do not match the last commit" >&2
  fi
fi
export SOURCE_DATE_EPOCH

linux=$root/build/release-linux
windows=$root/build/release-windows
rm -rf "$linux" "$windows"

echo "== Linux program and Debian package"
# Paths of the source and build folders would reach the program through
# source locations; the Windows cross build maps them away by itself.
cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDRAVA_BACKEND=gtk \
  -DONDRAVA_BUILD_TESTS=OFF \
  "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$root/= -ffile-prefix-map=$linux/=" >/dev/null
cmake --build "$linux" -j "$jobs"
(cd "$linux" && cpack --config CPackConfig.cmake >/dev/null)

echo "== Windows program, installer and MSI"
cmake -S "$root" -B "$windows" -G Ninja \
  "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DONDRAVA_BACKEND=win32 -DONDRAVA_BUILD_TESTS=OFF >/dev/null
cmake --build "$windows" -j "$jobs" --target ondrava_installer ondrava_msi

mkdir -p "$out"
rm -f "$out"/*.deb "$out"/*-setup.exe "$out"/*.msi "$out/SHA256SUMS"
cp "$linux"/packages/*.deb "$windows"/packages/*-setup.exe "$windows"/packages/*.msi "$out/"
(cd "$out" && sha256sum -- *.deb *-setup.exe *.msi >SHA256SUMS)

echo "== packages in $out (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH, $((SECONDS - started)) s)"
(cd "$out" && for file in *.deb *-setup.exe *.msi; do printf '%10d bytes  %s\n' "$(stat -c %s "$file")" "$file"; done)
printf '%10d bytes  %s (inside the installer)\n' \
  "$(stat -c %s "$windows/packaging/windows/ondrava-manager.exe")" ondrava-manager.exe
cat "$out/SHA256SUMS"
