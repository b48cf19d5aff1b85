#!/bin/sh
# Installs the build into a scratch DESTDIR and checks what landed there: both
# programs run and tell their version, the window module loads, both manual
# pages format without a warning from man, and the desktop entry, its icons,
# the AppStream metainfo (which appstreamcli validates) and the notes are in
# their places.
#
# Usage: tests/install_test.sh CMAKE BUILD_DIR
set -eu
cmake=$1
build=$2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT INT TERM

fail() {
  echo "install_test: $*" >&2
  exit 1
}

DESTDIR="$dest" "$cmake" --install "$build" --prefix /usr >"$dest/install.log" 2>&1 ||
  { cat "$dest/install.log" >&2; fail "cmake --install failed"; }
usr="$dest/usr"

for program in vorlenta vorlenta-vbe12; do
  version=$("$usr/bin/$program" --version) || fail "$program --version failed"
  case $version in
    "$program "[0-9]*) ;;
    *) fail "$program --version printed '$version'" ;;
  esac

  page="$usr/share/man/man1/$program.1.gz"
  [ -e "$page" ] || fail "no manual page $page"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed"
  [ -z "$warnings" ] || fail "man -l $page warns: $warnings"
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  for section in NAME SYNOPSIS OPTIONS KEYS "KEY SCRIPTS" "EXIT STATUS"; do
    printf '%s\n' "$text" | grep -qx "$section" || fail "$page has no $section section"
  done
  printf '%s\n' "$text" | grep -q -- "$program" || fail "$page does not name $program"
done

# The window front-end is a module: the installed program must find it. A
# video driver that does not exist gets as far as SDL, whatever display is here.
if [ -e "$build/vorlenta-window.so" ]; then
  why=$(SDL_VIDEODRIVER=no-such-driver "$usr/bin/vorlenta" --display window --keys Esc 2>&1 >/dev/null || true)
  case $why in
    *no-such-driver*) ;;
    *) fail "the installed vorlenta did not load its window module: $why" ;;
  esac
fi

# So is the web display: a key script that ends the program at once still
# serves the page first.
said=$(cd "$dest" && timeout 20 "$usr/bin/vorlenta" --display web --keys Esc 2>&1 >/dev/null) ||
  fail "the installed vorlenta did not run with the web display: $said"
case $said in
  *"the screen is at http://127.0.0.1:"*) ;;
  *) fail "the installed vorlenta did not load its web module: $said" ;;
esac

desktop="$usr/share/applications/vorlenta.desktop"
grep -qx 'Exec=vorlenta' "$desktop" || fail "$desktop does not start vorlenta"
grep -qx 'Categories=Graphics;Viewer;' "$desktop" || fail "$desktop names other categories than Graphics;Viewer;"
# What software centres read: valid to the letter, offline.
metainfo="$usr/share/metainfo/org.example.vorlenta.metainfo.xml"
[ -s "$metainfo" ] || fail "no $metainfo"
command -v appstreamcli >/dev/null || fail "appstreamcli is missing (Debian package appstream)"
checked=$(appstreamcli validate --no-net --pedantic --no-color "$metainfo" 2>&1) ||
  fail "appstreamcli validate $metainfo: $checked"
case $checked in
  *"I: "* | *"W: "* | *"E: "*) fail "appstreamcli validate $metainfo: $checked" ;;
esac
[ -e "$usr/libexec/vorlenta/vorlenta-window.so" ] || [ ! -e "$build/vorlenta-window.so" ] ||
  fail "the window module is not in libexec/vorlenta"
grep -qx 'Icon=vorlenta' "$desktop" || fail "$desktop names no icon vorlenta"
for size in 48 64 128 256; do
  icon="$usr/share/icons/hicolor/${size}x${size}/apps/vorlenta.png"
  [ -s "$icon" ] || fail "no icon $icon"
done
for note in copyright changelog.gz README.md; do
  [ -s "$usr/share/doc/vorlenta/$note" ] || fail "no $note in share/doc/vorlenta"
done
echo "install_test: all in place"
