# What the PDF page's peer scripts share, sourced with bin (the console
# program that reads back, with its image-import plug-ins), out (where the 300-dpi pages are
# kept for a person to look at) and shots (the kept pages' names begin with it) set.

fail() { echo "FAIL: $*"; exit 1; }

# A work folder of the run's own, removed at its end, in the C locale with no paper set: the
# cases set it themselves.
enter_work() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cd "$work"
    unset PAPERSIZE LC_ALL LC_PAPER
    export LANG=C
}

# The data files: a small one, and about 3 KB of text, a chain of nearly 3900 units, too fine
# for a 300-dpi scan of the page.
make_data() {
    printf 'Quorvel keeps a small file on paper.\n' > small
    awk 'BEGIN { s = ""; i = 0
                 while (length(s) < 3000) s = s sprintf("line %05d of a test file for paper\n", i++)
                 printf "%s", substr(s, 1, 3000) }' > large
}

# Reads picture back in a fresh folder and compares with the data file.
read_back() {  # DATA PICTURE
    rm -rf back && mkdir back
    (cd back && "$bin/quorvel" "../$2") > read.log 2>&1 || true
    cmp -s "$1" "back/$1" || { cat read.log; fail "$1: $2 does not read back"; }
    echo "$1: $2 reads back"
}

# The page of DATA written by the console program in WRITER_DIR on PAPERSIZE: its size in
# points, its label (the name line as SHOWN, size, digest, date, dot unit, the scan line's
# resolution, the version and the way back by hand), then rendered by Ghostscript in grey at
# each of READS dpi and read back. The label is left in label.txt.
check_page() {  # WRITER_DIR DATA PAPERSIZE POINTS SHOWN DPI READS
    data=$2 papersize=$3
    rm -f "$data.pdf"
    PAPERSIZE=$papersize "$1/quorvel" -write PDF "$data" > result 2>&1
    [ "$(tail -n 1 result)" = "-> $data.pdf" ] || fail "$data: $(cat result)"
    size=$(pdfinfo "$data.pdf" | sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1x\2/p')
    [ "$size" = "$4" ] || fail "$data: page of $size points, not $4"

    pdftotext "$data.pdf" label.txt
    bytes=$(wc -c < "$data" | tr -d ' ')
    digest=$(sha256sum "$data" | cut -c 1-16)
    grep -qx "$5" label.txt || fail "$data: no name line \"$5\": $(cat label.txt)"
    grep -qx "$bytes bytes, SHA-256 $digest, [0-9]\{4\}-[0-9][0-9]-[0-9][0-9]" label.txt ||
        fail "$data: size and digest line: $(cat label.txt)"
    grep -q "^Dot unit 0\.[0-9]\{4\} mm" label.txt || fail "$data: no dot unit in the label"
    grep -qx "Scan at $6 dpi or more, grey, then: quorvel scan.png" label.txt ||
        fail "$data: scan line: $(cat label.txt)"
    # The version and the way back by hand, on every page.
    grep -qx "Written by Quorvel [0-9][0-9.]*\. To read the dots without it:" label.txt ||
        fail "$data: no version line: $(cat label.txt)"
    grep -q "^start at the largest dot" label.txt && grep -q "big 1, small 0" label.txt &&
        grep -q "^bytes: 0x0A, sum of all later bytes mod 256" label.txt ||
        fail "$data: no recovery recipe: $(cat label.txt)"

    for r in $7; do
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
            cp "$data-$r.png" "$out/$shots-$data-$papersize.png"
        fi
    done
}
