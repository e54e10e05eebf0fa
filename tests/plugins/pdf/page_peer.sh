#!/bin/sh
# The PDF page as a person uses it: written by the console program, rendered by Ghostscript in
# grey at 300 and 600 dpi as a scanner would see the printed page, and read back by the console
# program into the same file. The label is checked against the file through pdftotext.
#   page_peer.sh BIN_DIR OUTPUT_DIR
# Leaves the 300-dpi pages in OUTPUT_DIR for a person to look at.
set -eu
mkdir -p "$2"
bin=$(realpath "$1")
out=$(realpath "$2")
for f in quorvel png.spi qvpdfpage.qvp; do
    [ -e "$bin/$f" ] || { echo "FAIL: $f is not built in $bin"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The page's paper comes from PAPERSIZE or the locale; the cases set it themselves.
unset PAPERSIZE LC_ALL LC_PAPER
export LANG=C

printf 'Quorvel keeps a small file on paper.\n' > small
# A name in Japanese: the label must print it in a face that has its letters.
printf 'Quorvel keeps a small file on paper.\n' > 秘密のメモ.txt
# About 3 KB of text: a chain of nearly 3900 units, too fine for a 300-dpi scan of the page.
awk 'BEGIN { s = ""; i = 0
             while (length(s) < 3000) s = s sprintf("line %05d of a test file for paper\n", i++)
             printf "%s", substr(s, 1, 3000) }' > large

fail() { echo "FAIL: $*"; exit 1; }

# Reads picture back in a fresh folder and compares with the data file.
read_back() {  # DATA PICTURE
    rm -rf back && mkdir back
    (cd back && "$bin/quorvel" "../$2") > read.log 2>&1 || true
    cmp -s "$1" "back/$1" || { cat read.log; fail "$1: $2 does not read back"; }
    echo "$1: $2 reads back"
}

# case: data file, PAPERSIZE, page size in points (width x height), scan line's resolution, resolutions to read
while read -r data papersize points dpi reads; do
    rm -f "$data.pdf"
    PAPERSIZE=$papersize "$bin/quorvel" -write PDF "$data" > result 2>&1
    [ "$(tail -n 1 result)" = "-> $data.pdf" ] || fail "$data: $(cat result)"
    size=$(pdfinfo "$data.pdf" | sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1x\2/p')
    [ "$size" = "$points" ] || fail "$data: page of $size points, not $points"

    # The label: name, size, digest, date, dot unit and how to read it back.
    pdftotext "$data.pdf" label.txt
    bytes=$(wc -c < "$data" | tr -d ' ')
    digest=$(sha256sum "$data" | cut -c 1-16)
    grep -qx "$data" label.txt || fail "$data: no name line in the label"
    grep -qx "$bytes bytes, SHA-256 $digest, [0-9]\{4\}-[0-9][0-9]-[0-9][0-9]" label.txt ||
        fail "$data: size and digest line: $(cat label.txt)"
    grep -q "^Dot unit 0\.[0-9]\{4\} mm" label.txt || fail "$data: no dot unit in the label"
    grep -qx "Scan at $dpi dpi or more, grey, then: quorvel scan.png" label.txt ||
        fail "$data: scan line: $(cat label.txt)"
    # The version and the way back by hand, on every page.
    grep -qx "Written by Quorvel [0-9][0-9.]*\. To read the dots without it:" label.txt ||
        fail "$data: no version line: $(cat label.txt)"
    grep -q "^start at the largest dot" label.txt && grep -q "big 1, small 0" label.txt &&
        grep -q "^bytes: 0x0A, sum of all later bytes mod 256" label.txt ||
        fail "$data: no recovery recipe: $(cat label.txt)"
    # Every letter of the name drawn from a font that has it: a Japanese name brings an IPA
    # face into the page, where cairo's own text left empty boxes.
    case "$data" in
        *[!\ -~]*) pdffonts "$data.pdf" | grep -q IPA || fail "$data: no Japanese face: $(pdffonts "$data.pdf")" ;;
    esac

    for r in $reads; do
        gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r"$r" -sOutputFile="$data-$r.png" \
            "$data.pdf"
        if [ "$r" -gt 300 ]; then
            # The whole page at 600 dpi is over the reader's 4096 pixels a side; the label asks
            # for the scan to be cropped to the dots, whose box stays within 4096 pixels.
            convert "$data-$r.png" -trim +repage -gravity North -crop 4096x4096+0+0 +repage \
                "$data-$r-dots.png"
            read_back "$data" "$data-$r-dots.png"
        else
            read_back "$data" "$data-$r.png"
            cp "$data-$r.png" "$out/page-$data-$papersize.png"
        fi
    done
done <<'CASES'
small a4 595.276x841.89 300 300 600
small letter 612x792 300 300
秘密のメモ.txt a4 595.276x841.89 300 300
large a4 595.276x841.89 568 600
CASES

# Without PAPERSIZE the locale's paper decides: C prints on A4, a locale of the United States
# on Letter. The latter is compiled from the locales package into a folder of the test's own.
rm -f small.pdf
"$bin/quorvel" -write PDF small > /dev/null 2>&1
pdfinfo small.pdf | grep -q "^Page size: *595.276 x 841.89 pts" || fail "C locale: not A4"
mkdir locales
localedef -i en_US -f UTF-8 locales/en_US.UTF-8 > /dev/null 2>&1 || fail "localedef en_US"
for variable in LC_PAPER LANG; do
    rm -f small.pdf
    env LOCPATH="$work/locales" "$variable=en_US.UTF-8" "$bin/quorvel" -write PDF small \
        > /dev/null 2>&1
    pdfinfo small.pdf | grep -q "^Page size: *612 x 792 pts" || fail "$variable=en_US: not Letter"
    echo "$variable=en_US.UTF-8: Letter"
done
# A locale that is not generated (an empty LOCPATH) still prints on its country's paper, and
# LC_ALL goes before LC_PAPER and LANG.
mkdir none
while IFS='|' read -r settings paper points; do
    rm -f small.pdf
    env LOCPATH="$work/none" $settings "$bin/quorvel" -write PDF small > /dev/null 2>&1
    pdfinfo small.pdf | grep -q "^Page size: *$points pts" || fail "$settings: not $paper"
    echo "$settings (not generated): $paper"
done <<'LOCALES'
LANG=fr_CA.UTF-8|Letter|612 x 792
LC_PAPER=es_MX.UTF-8|Letter|612 x 792
LC_ALL=en_CA LANG=en_GB.UTF-8|Letter|612 x 792
LC_ALL=en_GB.UTF-8 LC_PAPER=en_US.UTF-8|A4|595.276 x 841.89
LANG=de_DE.UTF-8|A4|595.276 x 841.89
LOCALES
# PAPERSIZE goes before the locale.
rm -f small.pdf
env LOCPATH="$work/locales" LC_PAPER=en_US.UTF-8 PAPERSIZE=A4 "$bin/quorvel" -write PDF small \
    > /dev/null 2>&1
pdfinfo small.pdf | grep -q "^Page size: *595.276 x 841.89 pts" || fail "PAPERSIZE=A4: not A4"
