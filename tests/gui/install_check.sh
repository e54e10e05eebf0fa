#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop needs: programs and
# plug-ins together in lib/quorvel, links from bin that still find the plug-ins, the icon,
# the desktop entry and the manual pages.   install_check.sh <build folder>
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
check() { if ! eval "$1"; then echo "FAILED: $1" >&2; fail=1; fi; }
check '[ -x "$prefix/lib/quorvel/quorvelw" ] && [ -f "$prefix/lib/quorvel/qvbmp.qvp" ]'
for qvp in qvpdfpage qvpdfpic; do check "[ -f \"\$prefix/lib/quorvel/$qvp.qvp\" ]"; done
for spi in bmp png jpeg tiff pnm; do check "[ -f \"\$prefix/lib/quorvel/$spi.spi\" ]"; done
check '[ "$(readlink "$prefix/bin/quorvelw")" = ../lib/quorvel/quorvelw ]'
check '[ -x "$prefix/bin/quorvelw" ]'
check 'identify -format "%w %h %m" "$prefix/share/icons/hicolor/32x32/apps/quorvel.png" | grep -qx "32 32 PNG"'
desktop="$prefix/share/applications/quorvelw.desktop"
# The desktop hands the file it opens with the program over: %f.
check 'grep -qx "Exec=quorvelw %f" "$desktop" && grep -qx "Icon=quorvel" "$desktop"'
# One page for each program, formatted without a warning (preconv for the Japanese).
for page in quorvel quorvelw; do
  man="$prefix/share/man/man1/$page.1"
  check "[ -f \"$man\" ] && [ -z \"\$(groff -k -man -Tutf8 -ww -z \"$man\" 2>&1)\" ]"
  check "groff -k -man -Tutf8 -P-cbou \"$man\" 2>/dev/null | grep -q '^NAME'"
done
# Through the link the console program still lists the plug-ins installed beside it.
if [ -x "$prefix/bin/quorvel" ]; then
  check '"$prefix/bin/quorvel" | grep -qx " \"Windows Bitmap\""'
fi
[ $fail -eq 0 ] && echo "install layout: ok"
exit $fail
