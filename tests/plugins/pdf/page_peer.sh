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
shots=page
for f in quorvel png.spi qvpdfpage.qvp; do
    [ -e "$bin/$f" ] || { echo "FAIL: $f is not built in $bin"; exit 1; }
done
. "$(dirname "$0")/page_checks.sh"
# The page's paper comes from PAPERSIZE or the locale; the cases set it themselves.
enter_work

make_data
# A name in Japanese: the label must print it in a face that has its letters.
printf 'Quorvel keeps a small file on paper.\n' > 秘密のメモ.txt

# case: data file, PAPERSIZE, page size in points (width x height), scan line's resolution, resolutions to read
while read -r data papersize points dpi reads; do
    check_page "$bin" "$data" "$papersize" "$points" "$data" "$dpi" "$reads"
    # Every letter of the name drawn from a font that has it: a Japanese name brings an IPA
    # face into the page, where cairo's own text left empty boxes.
    case "$data" in
        *[!\ -~]*) pdffonts "$data.pdf" | grep -q IPA || fail "$data: no Japanese face: $(pdffonts "$data.pdf")" ;;
    esac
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
