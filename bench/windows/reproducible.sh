#!/usr/bin/env bash
# Builds the Windows executable twice, from two copies of the source tree in
# different folders (each with its own build folder, preset windows) and no
# compiler cache, and shows whether the two files are bit-identical.
#   bench/windows/reproducible.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${ONDRAVA_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Without a compiler cache: one with a base folder rewrites the paths that
# -ffile-prefix-map would remove, and a cache hit would prove nothing.
export CCACHE_DISABLE=1
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
for copy in first/ondrava second/elsewhere/ondrava-manager; do
  mkdir -p "$work/$copy"
  # The working tree as it is, without build folders.
  (cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/$copy")
  (cd "$work/$copy" && cmake --preset windows >/dev/null &&
    cmake --build --preset windows -j "$jobs" --target ondrava-manager >/dev/null)
done
first=$work/first/ondrava/build/windows/src/lib/ondrava-manager.exe
second=$work/second/elsewhere/ondrava-manager/build/windows/src/lib/ondrava-manager.exe
sha256sum "$first" "$second" | sed "s|$work/||"
if cmp -s "$first" "$second"; then
  echo "reproducible: the two executables are bit-identical"
else
  echo "NOT reproducible: the executables differ"
  cmp -l "$first" "$second" | head -5
  exit 1
fi
