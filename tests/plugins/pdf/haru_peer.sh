#!/bin/sh
# The Windows builds' PDF page and picture, drawn by libharu, as a person uses them: written by
# a console program that finds the libharu plug-ins beside itself, rendered by Ghostscript in
# grey as a scanner would see the printed page, and read back by the real console program.
# The label is checked through pdftotext.
#   haru_peer.sh HARU_DIR BIN_DIR OUTPUT_DIR
# Leaves the 300-dpi pages in OUTPUT_DIR for a person to look at.
set -eu
mkdir -p "$3"
haru=$(realpath "$1")
bin=$(realpath "$2")
out=$(realpath "$3")
shots=haru-page
for f in "$haru/quorvel" "$haru/qvpdfpage.qvp" "$haru/qvpdfpic.qvp" "$bin/quorvel" "$bin/png.spi"; do
    [ -e "$f" ] || { echo "FAIL: $f is not built"; exit 1; }
done
. "$(dirname "$0")/page_checks.sh"
enter_work

make_data
# A Latin-1 name prints as it is; a Japanese one as '?', which Helvetica has.
printf 'Quorvel keeps a small file on paper.\n' > café.txt
printf 'Quorvel keeps a small file on paper.\n' > 秘密.txt

# case: data file, PAPERSIZE, page size in points, the name line, scan line's resolution,
# resolutions to read
while read -r data papersize points shown dpi reads; do
    check_page "$haru" "$data" "$papersize" "$points" "$shown" "$dpi" "$reads"
    pdffonts "$data.pdf" | grep -q "^Helvetica  *Type 1  *WinAnsi  *no  *no" ||
        fail "$data: not the standard Helvetica: $(pdffonts "$data.pdf")"
done <<'CASES'
small a4 595.276x841.89 small 300 300
small letter 612x792 small 300 300
café.txt a4 595.276x841.89 café.txt 300 300
秘密.txt a4 595.276x841.89 ??.txt 300 300
large a4 595.276x841.89 large 568 600
CASES

# The picture at the size typed at the prompt: 2000 thousandths of an inch, 144 points along
# the longer side, rendered at 300 dpi with a white border and read back.
rm -f small.pic.pdf
printf '2000\n' | env -u DISPLAY -u WAYLAND_DISPLAY "$haru/quorvel" \
    -write "Picture for documents" small > result 2> /dev/null
[ "$(tail -n 1 result)" = "-> small.pic.pdf" ] || fail "picture: $(cat result)"
longer=$(pdfinfo small.pic.pdf | sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1 \2/p' |
    awk '{ print ($1 > $2) ? $1 : $2 }')
[ "$longer" = 144 ] || fail "picture: longer side $longer points, not 144"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r300 -sOutputFile=pic.png small.pic.pdf
convert pic.png -bordercolor white -border 40 pic-framed.png
read_back small pic-framed.png
