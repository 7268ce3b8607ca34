#!/usr/bin/env bash
# Checks that the project's own C and C++ sources follow .clang-format.
#   scripts/check-format.sh          report every file that differs; fail if any
#   scripts/check-format.sh --fix    rewrite them in place
# Takes the files git tracks (plus new ones not ignored), so build trees and
# fetched third-party sources are never looked at.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=${CLANG_FORMAT:-clang-format}
if ! command -v "$formatter" >/dev/null; then
  echo "check-format: $formatter not found; scripts/install-deps.sh --test installs it" >&2
  exit 1
fi

mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard \
  -- '*.c' '*.h' '*.cpp' '*.hpp' '*.cpp.in' '*.hpp.in')
existing=()
for file in "${files[@]}"; do
  [[ -f "$file" ]] && existing+=("$file")
done

start=$SECONDS
if [[ "${1:-}" == "--fix" ]]; then
  printf '%s\0' "${existing[@]}" | xargs -0 -n 32 -P "$(nproc)" "$formatter" -i --style=file
  echo "check-format: formatted ${#existing[@]} files"
  exit 0
fi

# xargs answers 123 when any clang-format run reported a difference.
if printf '%s\0' "${existing[@]}" |
  xargs -0 -n 32 -P "$(nproc)" "$formatter" --dry-run -Werror --style=file; then
  echo "check-format: ${#existing[@]} files follow .clang-format ($((SECONDS - start)) s)"
else
  echo "check-format: the files above differ from .clang-format; scripts/check-format.sh --fix rewrites them" >&2
  exit 1
fi
