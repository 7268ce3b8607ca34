#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs that are not there yet.
#   scripts/install-deps.sh          what building and running the application needs
#   scripts/install-deps.sh --test   that, plus what every test needs
# Run as root (or through sudo).
set -euo pipefail

build_packages=(
  g++ cmake ninja-build pkg-config
  nlohmann-json3-dev libbrotli-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev glib-networking
  librsvg2-dev libcairo2-dev libpng-dev
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  binutils-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix
  desktop-file-utils nodejs
  xvfb xauth python3 python3-xlib openssl ca-certificates util-linux imagemagick
  openbox xdotool xclip x11-utils wine wine64
  # The end-to-end tests' second run: a Wayland compositor, drawn into Xvfb.
  weston
  # The one compositor here that offers xdg_activation_v1 (runs as nobody).
  sway
  # A private session bus for the program's identity and a notification
  # service on it; a dictionary for spell checking.
  dbus-daemon python3-dbus python3-gi hunspell-en-us
  # The Windows web view's engine stand-in drives Debian's Chromium over its
  # DevTools protocol; it trusts the loopback server's CA through an NSS
  # database of its own (certutil).
  chromium python3-websockets libnss3-tools
  # What a screen reader hears of the program in the end-to-end tests: the
  # accessibility bus and registry, read through GObject introspection.
  at-spi2-core
  gir1.2-atspi-2.0
  # Packaging: the Debian package's tools and checkers, the Windows installer,
  # the MSI (wixl, msibuild, and faketime for its time stamps).
  dpkg-dev appstream lintian nsis wixl msitools faketime
  clang-format clang-16 libclang-rt-16-dev
)
# Some Node.js builds bring their own npm and conflict with Debian's package.
if ! command -v npm >/dev/null; then
  test_packages+=(npm)
fi

wanted=("${build_packages[@]}")
if [[ "${1:-}" == "--test" ]]; then
  wanted+=("${test_packages[@]}")
fi

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: missing packages: ${missing[*]}; run this script as root or with sudo" >&2
    exit 1
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi

# The Windows cross build needs the Brotli decoder for the target, which Debian
# does not package for mingw-w64; the bundle's pages are checked with axe-core.
if [[ "${1:-}" == "--test" ]]; then
  "$(dirname "$0")/fetch-brotli.sh"
  "$(dirname "$0")/fetch-axe.sh"
fi
