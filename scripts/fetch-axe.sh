#!/usr/bin/env bash
# Fetches axe-core, the accessibility rule engine the bundle's pages are
# checked with in headless Chromium. The npm tarball is pinned by its checksum;
# only the built script and its licences are kept.
#   scripts/fetch-axe.sh [folder]    default: /var/cache/ondrava/axe-core-4.14.1
set -euo pipefail

package=axe-core@4.14.1
tarball=axe-core-4.14.1.tgz
sha256=e6b0ce02b84d892e2e33e403485e7f3d6c29e2be6df65daf44d89ba564139745
target=${1:-/var/cache/ondrava/axe-core-4.14.1}

if [[ -f "$target/.complete" ]]; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "fetch-axe: npm is missing (Debian package npm)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
echo "$sha256  $work/$tarball" | sha256sum --check --quiet
tar -xzf "$work/$tarball" -C "$work" package/axe.min.js package/LICENSE package/LICENSE-3RD-PARTY.txt

rm -rf "$target"
mkdir -p "$target"
cp "$work/package/axe.min.js" "$work/package/LICENSE" "$work/package/LICENSE-3RD-PARTY.txt" "$target/"
touch "$target/.complete"
echo "fetch-axe: axe-core in $target"
