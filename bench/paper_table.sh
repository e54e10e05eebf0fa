#!/bin/sh
# The README's paper table, measured with the PDF page plug-in: for files of base64 text (as a
# PEM key is) of growing size, the chain's size in dot units, its smallest printed width for a
# 300-dpi and a 600-dpi scan (one pixel per unit), and the dot unit and scan resolution the
# page chooses on A4 and on Letter.   bench/paper_table.sh [BIN_DIR]
set -eu
bin=$(realpath "${1:-build/default/bin}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# A fixed stream of pseudo-random bytes: the digests of 0, 1, 2, ... laid end to end.
i=0
while [ "$i" -lt 140 ]; do printf '%s' "$i" | sha256sum | cut -c 1-64; i=$((i + 1)); done |
    xxd -r -p | base64 -w 64 > stream

echo "| file (bytes) | dots | dot units | width at 300 dpi | width at 600 dpi | A4 page: dot unit, scan | Letter page: dot unit, scan |"
echo "|---|---|---|---|---|---|---|"
for size in 64 256 512 1024 1536 2048 2560 3000 3200 3300 3500; do
    head -c "$size" stream > notes.txt
    row=""
    units=""
    for paper in A4 Letter; do
        rm -f notes.txt.pdf
        if ! PAPERSIZE=$paper "$bin/quorvel" -write PDF notes.txt > /dev/null 2>&1 ||
            [ ! -f notes.txt.pdf ]; then
            row="$row | -"
            continue
        fi
        pdftotext notes.txt.pdf label.txt
        units=$(sed -n 's/.*(\([0-9]*\) x \([0-9]*\) units).*/\1 \2/p' label.txt)
        unit=$(sed -n 's/^Dot unit \([0-9.]*\) mm.*/\1/p' label.txt)
        dpi=$(sed -n 's/^Scan at \([0-9]*\) dpi.*/\1/p' label.txt)
        row="$row | $unit mm, $dpi dpi"
    done
    dots=$((2 + 8 * (4 + 10 + size)))
    if [ -z "$units" ]; then
        # The PDF picture draws any chain the layout makes: it tells a chain over 4096 units
        # (no page) from a spiral that closed before the end (no chain at all).
        rm -f notes.txt.pic.pdf
        printf '4000\n' | env -u DISPLAY -u WAYLAND_DISPLAY "$bin/quorvel" -write "PDF picture" \
            notes.txt > /dev/null 2>&1 || true
        if [ -f notes.txt.pic.pdf ]; then
            echo "| $size | $dots | over 4096 | | | no page | no page |"
        else
            echo "| $size | $dots | the spiral closes | | | no page | no page |"
        fi
        continue
    fi
    set -- $units
    longer=$(( $1 > $2 ? $1 : $2 ))
    w300=$(awk -v u="$longer" 'BEGIN { printf "%.0f", u * 25.4 / 300 }')
    w600=$(awk -v u="$longer" 'BEGIN { printf "%.0f", u * 25.4 / 600 }')
    echo "| $size | $dots | $1 x $2 | $w300 mm | $w600 mm$row |"
done
