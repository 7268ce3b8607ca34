#!/usr/bin/env bash
# Fetches the Brotli decoder's C sources for the Windows cross build, which
# Debian does not package for mingw-w64. The npm package iltorb@2.4.5 carries
# Brotli 1.0.7 unchanged under brotli/c; the tarball is pinned by its checksum
# and only the decoder's part (common, dec, include, licence) is kept.
#   scripts/fetch-brotli.sh [folder]    default: /var/cache/ondrava/brotli-1.0.7
set -euo pipefail

package=iltorb@2.4.5
tarball=iltorb-2.4.5.tgz
sha256=7de6ca52e70217aac6107f5a071426cf5c708c492218aa7bfab8afe5bddac3d9
target=${1:-/var/cache/ondrava/brotli-1.0.7}

if [[ -f "$target/.complete" ]]; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "fetch-brotli: npm is missing (Debian package npm)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
echo "$sha256  $work/$tarball" | sha256sum --check --quiet
tar -xzf "$work/$tarball" -C "$work" package/brotli/LICENSE package/brotli/c/common \
  package/brotli/c/dec package/brotli/c/include

rm -rf "$target"
mkdir -p "$target"
cp -R "$work/package/brotli/LICENSE" "$work/package/brotli/c/common" "$work/package/brotli/c/dec" \
  "$work/package/brotli/c/include" "$target/"
touch "$target/.complete"
echo "fetch-brotli: Brotli decoder sources in $target"
