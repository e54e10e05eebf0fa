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
for f in "$haru/quorvel" "$haru/qvpdfpage.qvp" "$haru/qvpdfpic.qvp" "$bin/quorvel" "$bin/png.spi"; do
    [ -e "$f" ] || { echo "FAIL: $f is not built"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset PAPERSIZE LC_ALL LC_PAPER
export LANG=C

printf 'Quorvel keeps a small file on paper.\n' > small
# A Latin-1 name prints as it is; a Japanese one as '?', which Helvetica has.
printf 'Quorvel keeps a small file on paper.\n' > café.txt
printf 'Quorvel keeps a small file on paper.\n' > 秘密.txt
# About 3 KB of text: a chain of nearly 3900 units, too fine for a 300-dpi scan of the page.
awk 'BEGIN { s = ""; i = 0
             while (length(s) < 3000) s = s sprintf("line %05d of a test file for paper\n", i++)
             printf "%s", substr(s, 1, 3000) }' > large

fail() { echo "FAIL: $*"; exit 1; }

read_back() {  # DATA PICTURE
    rm -rf back && mkdir back
    (cd back && "$bin/quorvel" "../$2") > read.log 2>&1 || true
    cmp -s "$1" "back/$1" || { cat read.log; fail "$1: $2 does not read back"; }
    echo "$1: $2 reads back"
}

# case: data file, PAPERSIZE, page size in points, the name line, scan line's resolution,
# resolutions to read
while read -r data papersize points shown dpi reads; do
    rm -f "$data.pdf"
    PAPERSIZE=$papersize "$haru/quorvel" -write PDF "$data" > result 2>&1
    [ "$(tail -n 1 result)" = "-> $data.pdf" ] || fail "$data: $(cat result)"
    size=$(pdfinfo "$data.pdf" | sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1x\2/p')
    [ "$size" = "$points" ] || fail "$data: page of $size points, not $points"
    pdffonts "$data.pdf" | grep -q "^Helvetica  *Type 1  *WinAnsi  *no  *no" ||
        fail "$data: not the standard Helvetica: $(pdffonts "$data.pdf")"

    pdftotext -enc UTF-8 "$data.pdf" label.txt
    bytes=$(wc -c < "$data" | tr -d ' ')
    digest=$(sha256sum "$data" | cut -c 1-16)
    grep -qx "$shown" label.txt || fail "$data: no name line \"$shown\": $(cat label.txt)"
    grep -qx "$bytes bytes, SHA-256 $digest, [0-9]\{4\}-[0-9][0-9]-[0-9][0-9]" label.txt ||
        fail "$data: size and digest line: $(cat label.txt)"
    grep -qx "Scan at $dpi dpi or more, grey, then: quorvel scan.png" label.txt ||
        fail "$data: scan line: $(cat label.txt)"
    grep -qx "Written by Quorvel [0-9][0-9.]*\. To read the dots without it:" label.txt ||
        fail "$data: no version line: $(cat label.txt)"

    for r in $reads; do
        gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r"$r" -sOutputFile="$data-$r.png" \
            "$data.pdf"
        if [ "$r" -gt 300 ]; then
            convert "$data-$r.png" -trim +repage -gravity North -crop 4096x4096+0+0 +repage \
                "$data-$r-dots.png"
            read_back "$data" "$data-$r-dots.png"
        else
            read_back "$data" "$data-$r.png"
            cp "$data-$r.png" "$out/haru-page-$data-$papersize.png"
        fi
    done
done <<'CASES'
small a4 595.276x841.89 small 300 300
small letter 612x792 small 300 300
café.txt a4 595.276x841.89 café.txt 300 300
秘密.txt a4 595.276x841.89 ??.txt 300 300
large a4 595.276x841.89 large 568 600
CASES

# The picture at the size typed at the prompt: 2000 thousandths of an inch, 144 points along
# the longer side, rendered at 300 dpi and read back.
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
