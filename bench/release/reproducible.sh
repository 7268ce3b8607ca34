#!/usr/bin/env bash
# Runs scripts/release.sh twice, from two copies of the source tree in
# different folders and without a compiler cache, and shows whether the
# Debian package, the Windows installer, the MSI and the Windows program are
# bit-identical.
#   bench/release/reproducible.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Without a compiler cache: one with a base folder rewrites the paths that
# -ffile-prefix-map would remove, and a cache hit would prove nothing.
export CCACHE_DISABLE=1
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
# The copies are no git checkouts: both take the time of the last commit here.
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
export SOURCE_DATE_EPOCH
copies=(first/ondrava second/elsewhere/ondrava-manager)
# Both copies first: the tree may change while the first release builds.
for copy in "${copies[@]}"; do
  mkdir -p "$work/$copy"
  # The working tree as it is, without build folders.
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 cp --parents -t "$work/$copy")
done
for copy in "${copies[@]}"; do
  "$work/$copy/scripts/release.sh" "$work/$copy/out" >"$work/${copy//\//-}.log" 2>&1 ||
    { tail -30 "$work/${copy//\//-}.log"; exit 1; }
  cp "$work/$copy/build/release-windows/src/lib/ondrava-manager.exe" "$work/$copy/out/"
done

status=0
first=$work/${copies[0]}/out
second=$work/${copies[1]}/out
for file in "$first"/*; do
  name=$(basename "$file")
  if cmp -s "$file" "$second/$name"; then
    printf 'identical  %10d bytes  %s  %s\n' "$(stat -c %s "$file")" \
      "$(sha256sum <"$file" | cut -c1-16)" "$name"
  else
    printf 'DIFFERENT  %s\n' "$name"
    # Only the first differences; head ends cmp early, which is no failure.
    cmp -l "$file" "$second/$name" | head -5 || true
    status=1
  fi
done
if ((status == 0)); then
  echo "reproducible: every release file is bit-identical across the two folders"
else
  echo "NOT reproducible"
fi
exit "$status"
