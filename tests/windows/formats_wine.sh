#!/bin/sh
# The console program under Wine reads the formats scanners and phones write: its own bitmap,
# turned into GIF (plain and interlaced) by ImageMagick and into WebP (lossy and lossless) by
# cwebp, reads back to the data file; the same picture cut in half is a read error that names
# it, and nothing is written. The tools run here, on the building machine: a Unix program that
# a Windows program starts under Wine is not waited for, so the tests' own C++ runs cannot use
# them there.
# formats_wine.sh WINE-RUN QUORVEL-EXE
set -u
wine_run="$1"; program="$2"
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "formats_wine: $*" >&2; status=1; }
for tool in convert cwebp; do
  command -v "$tool" >/dev/null || { echo "formats_wine: no $tool: scripts/install-deps windows installs it" >&2; exit 1; }
done
# quorvel FOLDER ARGS...: the program's lines without the banner and Windows' line ends, in
# out and err of the folder; its exit status.
quorvel() {
  dir="$1"; shift
  (cd "$dir" && "$wine_run" "$program" -q "$@" >out.raw 2>err.raw)
  code=$?
  tr -d '\r' <"$dir/out.raw" >"$dir/out"
  tr -d '\r' <"$dir/err.raw" >"$dir/err"
  rm -f "$dir/out.raw" "$dir/err.raw"
  return $code
}

cd "$work" || exit 1
seq 0 199 | awk '{ printf "%c", ($1 * 37 + 11) % 256 }' >data.bin
cp data.bin want.bin
quorvel . -write Windows data.bin || { cat err >&2; fail "no bitmap written"; exit 1; }
mv data.bin.bmp in.bmp
convert in.bmp PNG24:in.png || exit 1

# Picture, then the command that makes it from in.bmp or in.png.
while read -r picture command; do
  # shellcheck disable=SC2086
  $command || { fail "$picture: not made"; continue; }
  back="$picture.d"
  mkdir "$back" && mv "$picture" "$back/"
  quorvel "$back" "$picture"
  code=$?
  [ "$code" -eq 0 ] && [ "$(cat "$back/out")" = "-> data.bin" ] ||
    fail "$picture: status $code, out '$(cat "$back/out")', err '$(cat "$back/err")'"
  cmp -s "$back/data.bin" want.bin || fail "$picture: the file read back differs"

  size=$(wc -c <"$back/$picture")
  head -c $((size / 2)) "$back/$picture" >"$back/cut-$picture"
  rm -f "$back/data.bin"
  quorvel "$back" "cut-$picture"
  code=$?
  case "$(cat "$back/err")" in
    "read error: cut-$picture ("*) ;;
    *) fail "cut-$picture: err '$(cat "$back/err")'" ;;
  esac
  [ "$code" -eq 1 ] || fail "cut-$picture: status $code"
  [ ! -e "$back/data.bin" ] || fail "cut-$picture: a file was written"
done <<'LIST'
scan.gif convert in.bmp scan.gif
interlaced.gif convert in.bmp -interlace GIF interlaced.gif
scan.webp cwebp -quiet -q 80 in.png -o scan.webp
lossless.webp cwebp -quiet -lossless in.png -o lossless.webp
LIST
[ "$status" -eq 0 ] && echo "formats_wine: GIF and WebP pictures read back, cut ones refused"
exit $status
