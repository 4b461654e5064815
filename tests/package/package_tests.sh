#!/usr/bin/env bash
# The Debian package and the per-user install, checked from outside.
#   package_tests.sh deb BUILD_DIR        build the .deb into a scratch folder and check
#                                         its files, its dependencies, lintian, AppStream,
#                                         the man pages, the icons and the stripping
#   package_tests.sh uninstall BUILD_DIR  install into two prefixes, uninstall, and check
#                                         that only what was installed went
#   package_tests.sh version BUILD_DIR    configure a copy of the sources at another version
#                                         and date: every file that names them follows
# Exit 77 (skipped) where a tool it needs is not installed.
set -uo pipefail
what=$1
build=$2
scratch=$(mktemp -d /tmp/klw-package.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need() { for t in "$@"; do command -v "$t" >/dev/null || { echo "skipped: $t is not installed"; exit 77; }; done; }

png_size() {   # width x height of a PNG, from its header
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

case "$what" in
deb)
  need cpack dpkg-deb dpkg-shlibdeps lintian appstreamcli man readelf desktop-file-validate
  app_id=$(grep -o '^set(WIN31_APP_ID [^)]*' "$(dirname "$0")/../../CMakeLists.txt" | cut -d' ' -f2)
  (cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log"; fail "cpack"; exit 1; }
  deb=$(ls "$scratch"/out/french-lumwick_*_"$(dpkg --print-architecture)".deb 2>/dev/null | head -1)
  [ -n "$deb" ] || { ls -R "$scratch/out"; fail "no french-lumwick_<version>_<arch>.deb"; exit 1; }
  contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|')
  for path in /usr/bin/klw /usr/bin/win /usr/lib/french-lumwick/klw.exe /usr/lib/french-lumwick/ctl3dv2.dll \
              /usr/share/french-lumwick/words.dat /usr/share/french-lumwick/klw.hlp \
              /usr/share/applications/$app_id.desktop \
              /usr/share/icons/hicolor/32x32/apps/french-lumwick.png \
              /usr/share/icons/hicolor/64x64/apps/french-lumwick.png \
              /usr/share/icons/hicolor/128x128/apps/french-lumwick.png \
              /usr/share/man/man1/klw.1.gz /usr/share/man/man1/win.1.gz \
              /usr/share/doc/french-lumwick/copyright /usr/share/doc/french-lumwick/changelog.gz \
              /usr/share/metainfo/$app_id.metainfo.xml; do
    grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
  done
  grep -q '^/usr/local\|^/home' <<<"$contents" && fail "the package reaches outside /usr"
  depends=$(dpkg-deb -f "$deb" Depends)
  for package in libsdl2-2.0-0 libncursesw6 fonts-wine libc6; do
    grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
  done

  # lintian: no error and no warning (information tags are explained in the README).
  lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.txt" 2>&1
  grep -E '^[EW]: ' "$scratch/lintian.txt" && fail "lintian"

  dpkg-deb -x "$deb" "$scratch/root"
  metainfo="$scratch/root/usr/share/metainfo/$app_id.metainfo.xml"
  menu="$scratch/root/usr/share/applications/$app_id.desktop"
  appstreamcli validate --no-net "$metainfo" \
    >"$scratch/appstream.txt" 2>&1 || { cat "$scratch/appstream.txt"; fail "appstreamcli"; }
  desktop-file-validate "$menu" >"$scratch/desktop.txt" 2>&1 || { cat "$scratch/desktop.txt"; fail "desktop-file-validate"; }
  # One name for the application: the desktop file's id, the AppStream id, the window class.
  grep -qxF "  <id>$app_id</id>" "$metainfo" || fail "the metainfo's id is not $app_id"
  grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
  grep -qxF "StartupWMClass=$app_id" "$menu" || fail "the menu entry's StartupWMClass is not $app_id"
  grep -qxF "Name=French Lumwick" "$menu" || fail "the menu entry's Name is not French Lumwick"
  # One version: the package's, the changelog's, the man pages' and the metainfo's release.
  version=$(dpkg-deb -f "$deb" Version)
  top=$(zcat "$scratch/root/usr/share/doc/french-lumwick/changelog.gz" | head -1)
  [ "$top" = "french-lumwick ($version) unstable; urgency=medium" ] || fail "the changelog starts '$top', the package is $version"
  for page in klw win; do
    zcat "$scratch/root/usr/share/man/man1/$page.1.gz" | head -1 | grep -qF "\"French Lumwick $version\"" ||
      fail "man $page does not name version $version"
  done
  grep -qF "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
  for page in klw win; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$scratch/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
  done
  for size in 32 64 128; do
    got=$(png_size "$scratch/root/usr/share/icons/hicolor/${size}x${size}/apps/french-lumwick.png")
    [ "$got" = "${size}x${size}" ] || fail "the ${size} pixel icon is $got"
  done
  for binary in usr/bin/klw usr/bin/win usr/lib/french-lumwick/klw.exe; do
    readelf -S "$scratch/root/$binary" | grep -qE '\.(symtab|debug_info)' && fail "$binary is not stripped"
  done
  # The packaged launcher finds the program in lib/ and share/ and installs it.
  drive="$scratch/drive"
  out=$(WIN31_ROOT="$drive" XDG_CONFIG_HOME="$scratch/xdg" WIN31_DISPLAY=text DISPLAY= WAYLAND_DISPLAY= \
        "$scratch/root/usr/bin/klw" </dev/null 2>"$scratch/klw.err")
  [ -n "$out" ] || { cat "$scratch/klw.err"; fail "the packaged klw showed no word"; }
  for f in klw.exe words.dat klw.hlp install.rec; do
    [ -f "$drive/KLW/$f" ] || fail "the packaged klw did not install $f"
  done
  ;;
uninstall)
  need cmake
  export WIN31_INSTALL_MANIFESTS="$scratch/manifests"
  mkdir -p "$scratch/two/share/applications"
  echo "[Desktop Entry]" >"$scratch/two/share/applications/someone-else.desktop"
  for prefix in "$scratch/one" "$scratch/two" "$scratch/one"; do
    cmake --install "$build" --prefix "$prefix" >/dev/null || fail "install into $prefix"
  done
  [ -x "$scratch/one/bin/klw" ] && [ -x "$scratch/two/bin/klw" ] || fail "not installed"
  cmake -DMANIFESTS="$WIN31_INSTALL_MANIFESTS" -P "$(dirname "$0")/../../cmake/uninstall.cmake" >/dev/null ||
    fail "uninstall"
  left_one=$(cd "$scratch/one" && find . -mindepth 1 | sort)
  [ -z "$left_one" ] || fail "left in the first prefix: $left_one"
  left_two=$(cd "$scratch/two" && find . -mindepth 1 | sort | tr '\n' ' ')
  [ "$left_two" = "./share ./share/applications ./share/applications/someone-else.desktop " ] ||
    fail "the second prefix holds: $left_two"
  [ -z "$(ls -A "$WIN31_INSTALL_MANIFESTS" 2>/dev/null)" ] || fail "a manifest is left"
  ;;
version)
  # A version bump is the two lines beside project(): everything else follows at build time.
  need cmake git
  source=$(cd "$(dirname "$0")/../.." && pwd)
  git -C "$source" rev-parse --git-dir >/dev/null 2>&1 || { echo "skipped: the sources are not a git checkout"; exit 77; }
  mkdir -p "$scratch/src"
  (cd "$source" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$scratch/src") ||
    { fail "copy the sources"; exit 1; }
  sed -i 's/^project(FrenchLumwick VERSION [0-9.]*/project(FrenchLumwick VERSION 7.3/;
          s/^set(WIN31_RELEASE_DATE [0-9-]*)/set(WIN31_RELEASE_DATE 2031-02-28)/' "$scratch/src/CMakeLists.txt"
  cmake -S "$scratch/src" -B "$scratch/build" -G Ninja >"$scratch/cmake.log" 2>&1 ||
    { tail -20 "$scratch/cmake.log"; fail "configure"; exit 1; }
  out="$scratch/build/install"
  [ "$(head -1 "$out/changelog")" = "french-lumwick (7.3) unstable; urgency=medium" ] || fail "changelog: $(head -1 "$out/changelog")"
  grep -qF "  Fri, 28 Feb 2031 08:00:00 +0000" "$out/changelog" || fail "changelog date: $(grep -- ' -- ' "$out/changelog")"
  for page in klw win; do
    [ "$(head -1 "$out/man/$page.1" | cut -d'"' -f2,4)" = '2031-02-28"French Lumwick 7.3' ] ||
      fail "man $page: $(head -1 "$out/man/$page.1")"
  done
  grep -qF '<release version="7.3" date="2031-02-28"/>' "$out"/*.metainfo.xml || fail "metainfo: $(grep release "$out"/*.metainfo.xml)"
  ;;
*) echo "usage: package_tests.sh deb|uninstall|version BUILD_DIR" >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ] || exit 1
echo "ok"
