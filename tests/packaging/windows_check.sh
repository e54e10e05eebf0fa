#!/usr/bin/env bash
# The Windows packages as a user meets them (CI runs it after scripts/package windows):
#   windows_check.sh PACKAGES_DIR VERSION LINUX_QUORVEL
# 1. Each zip (win64, win32) holds the programs, every plug-in and the README, for its own
#    architecture, and nothing in it imports a DLL that Windows itself does not have.
# 2. The win64 installer under 64-bit Wine, in a prefix of its own: silent install, a Start-menu
#    entry for the dialog program, the installed quorvel.exe run from another folder (it writes
#    the Linux build's bitmap byte for byte and reads it back, and writes a PDF page that the
#    Linux build reads back, and reads the bitmap back from a GIF and a WebP made of it by this
#    machine's ImageMagick and cwebp), silent uninstall, nothing left.
set -euo pipefail
dir=$(realpath "$1")
version="$2"
linux_quorvel=$(realpath "$3")
say() { echo "windows_check: $*" >&2; }
fail() { say "FAIL: $*"; exit 1; }
work=$(mktemp -d)
export WINEPREFIX="$work/wine" WINEDEBUG=-all DISPLAY=""
# No menu entries of the host's desktop for the Start-menu links the installer makes.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
# 64-bit Wine, in the fresh prefix given above, made on first use.
wine_run="$(cd "$(dirname "$0")/../.." && pwd)/cmake/wine-run"
wine() { "$wine_run" "$@"; }
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# Windows' own DLLs, the only ones a packaged file may import: every library is linked in.
system_dlls="kernel32.dll user32.dll gdi32.dll comdlg32.dll comctl32.dll advapi32.dll
shell32.dll ole32.dll msvcrt.dll ws2_32.dll"
wanted="quorvel.exe quorvelw.exe qvbmp.qvp qvtpic.qvp qvpdfpage.qvp qvpdfpic.qvp bmp.spi png.spi
jpeg.spi tiff.spi pnm.spi gif.spi webp.spi README.txt"

# 1. The zips.
for arch in win64 win32; do
  zip="$dir/quorvel-$version-$arch.zip"
  [ -f "$zip" ] || fail "no $zip"
  case "$arch" in
    win64) objdump=x86_64-w64-mingw32-objdump format=pei-x86-64 ;;
    win32) objdump=i686-w64-mingw32-objdump format=pei-i386 ;;
  esac
  unpacked="$work/$arch"
  mkdir "$unpacked"
  (cd "$unpacked" && unzip -q "$zip")
  top="$unpacked/quorvel-$version-$arch"
  [ -d "$top" ] || fail "$arch zip: not one folder quorvel-$version-$arch"
  for f in $wanted; do [ -f "$top/$f" ] || fail "$arch zip: no $f"; done
  grep -q $'\r$' "$top/README.txt" || fail "$arch zip: README.txt without Windows line ends"
  for f in "$top"/*.exe "$top"/*.qvp "$top"/*.spi; do
    "$objdump" -p "$f" >"$work/dump"
    grep -q "file format $format" "$work/dump" || fail "$arch zip: $(basename "$f") is not $format"
    for dll in $(awk '/DLL Name:/ { print tolower($3) }' "$work/dump"); do
      case " $(echo $system_dlls) " in *" $dll "*) ;; *) fail "$arch zip: $(basename "$f") needs $dll" ;; esac
    done
  done
  say "$arch zip: programs, plug-ins and README, importing only Windows' own DLLs"
done

# 2. The installer.
setup="$dir/quorvel-$version-win64-setup.exe"
[ -f "$setup" ] || fail "no $setup"
wine "$setup" /S >"$work/setup.log" 2>&1 || { cat "$work/setup.log" >&2; fail "the silent install"; }
wineserver -w
installed="$WINEPREFIX/drive_c/Program Files/Quorvel"
for f in $wanted Uninstall.exe; do [ -f "$installed/$f" ] || fail "installed: no $f"; done
menu=$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -iname 'Quorvel.lnk' | head -n1)
[ -n "$menu" ] || fail "no Start-menu entry Quorvel.lnk"
grep -aq 'quorvelw\.exe' "$menu" || fail "the Start-menu entry does not open quorvelw.exe"

mkdir "$work/linux" "$work/write" "$work/read"
printf 'the paper remembers\n' >"$work/linux/notes.txt"
cp "$work/linux/notes.txt" "$work/write/"
(cd "$work/linux" && "$linux_quorvel" -write Windows notes.txt >/dev/null) || fail "the Linux build wrote no bitmap"
(cd "$work/write" && wine 'C:\Program Files\Quorvel\quorvel.exe' -write Windows notes.txt) \
  >"$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the installed quorvel.exe wrote nothing"; }
cmp -s "$work/write/notes.txt.bmp" "$work/linux/notes.txt.bmp" ||
  fail "the installed quorvel.exe wrote another bitmap than the Linux build"
cp "$work/write/notes.txt.bmp" "$work/read/"
(cd "$work/read" && wine 'C:\Program Files\Quorvel\quorvel.exe' notes.txt.bmp) \
  >"$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the installed quorvel.exe read nothing"; }
cmp -s "$work/read/notes.txt" "$work/linux/notes.txt" || fail "the file read back differs"
# The labelled page, written by libharu there, read back by the Linux build's PDF import.
mkdir "$work/page"
(cd "$work/write" && wine 'C:\Program Files\Quorvel\quorvel.exe' -write PDF notes.txt) \
  >"$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the installed quorvel.exe wrote no page"; }
cp "$work/write/notes.txt.pdf" "$work/page/"
(cd "$work/page" && "$linux_quorvel" notes.txt.pdf >/dev/null 2>&1) ||
  fail "the Linux build cannot read the page the installed quorvel.exe wrote"
cmp -s "$work/page/notes.txt" "$work/linux/notes.txt" || fail "the page read back differs"
# The bitmap as a GIF and as a lossy WebP, read back by the installed gif.spi and webp.spi.
convert "$work/linux/notes.txt.bmp" "$work/notes.gif" || fail "ImageMagick made no GIF"
convert "$work/linux/notes.txt.bmp" PNG24:"$work/notes.png" &&
  cwebp -quiet -q 80 "$work/notes.png" -o "$work/notes.webp" || fail "cwebp made no WebP"
for picture in notes.gif notes.webp; do
  mkdir "$work/$picture.d"
  cp "$work/$picture" "$work/$picture.d/"
  (cd "$work/$picture.d" && wine 'C:\Program Files\Quorvel\quorvel.exe' "$picture") \
    >"$work/run.log" 2>&1 || { cat "$work/run.log" >&2; fail "the installed quorvel.exe read no $picture"; }
  cmp -s "$work/$picture.d/notes.txt" "$work/linux/notes.txt" || fail "the file read back from $picture differs"
done
say "installer: installed silently, with its Start-menu entry; the installed console round trips hold (bitmap, PDF page, GIF, WebP)"

wine "$installed/Uninstall.exe" /S >"$work/uninstall.log" 2>&1 ||
  { cat "$work/uninstall.log" >&2; fail "the silent uninstall"; }
# The uninstaller runs from a copy of itself that it starts and leaves at once.
wineserver -w
[ ! -e "$installed" ] || fail "left after the uninstall: $(find "$installed" | head -n 5)"
left=$(find "$WINEPREFIX/drive_c" -iname '*quorvel*' | head -n 5)
[ -z "$left" ] || fail "left after the uninstall: $left"
if grep -qi quorvel "$WINEPREFIX/system.reg"; then
  grep -i quorvel "$WINEPREFIX/system.reg" | head -n 5 >&2
  fail "registry entries left after the uninstall"
fi
say "uninstalled: no file, link or registry entry left"
