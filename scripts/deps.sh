#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
# Usage: scripts/deps.sh build|test|bench|fuzz|format|deb
set -euo pipefail
build=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libfreetype-dev
       libfontconfig-dev fontconfig fonts-wine fonts-liberation fonts-dejavu-core libpng-dev
       libsdl2-dev libwayland-dev libncurses-dev libatk1.0-dev libglib2.0-dev)
test=(xvfb xdotool x11-utils openbox wmctrl weston xwayland tmux mscompress libmspack-dev
      desktop-file-utils lintian appstream dpkg-dev man-db groff-base clang-format
      at-spi2-core libatk-bridge2.0-0 dbus dbus-daemon dbus-x11 python3-pyatspi)
deb=(dpkg-dev lintian appstream man-db)
bench=(libbenchmark-dev libinih-dev fortune-mod fortunes-min hyperfine gnuplot-nox time git python3
       yad dialog strace)
fuzz=(clang libclang-rt-14-dev)
format=(clang-format)

want=("${build[@]}")
case "${1:-build}" in
  build) ;;
  test) want+=("${test[@]}") ;;
  bench) want+=("${test[@]}" "${bench[@]}") ;;
  fuzz) want+=("${test[@]}" "${fuzz[@]}") ;;
  format) want=("${format[@]}") ;;
  deb) want+=("${deb[@]}") ;;
  *) echo "deps.sh: unknown set '$1'" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing missing Debian packages: ${missing[*]}"
sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
