#!/bin/sh
# The PDF picture through its real peers: written by the console program (the size typed at the
# size prompt), placed with \includegraphics by pdflatex, lualatex, and latex with dvipdfmx,
# rendered by Ghostscript at 300 dpi in grey and read back by the console program.
#   picture_peer.sh BIN_DIR OUTPUT_DIR
set -eu
mkdir -p "$2"
bin=$(realpath "$1")
out=$(realpath "$2")
for f in quorvel png.spi qvpdfpic.qvp; do
    [ -e "$bin/$f" ] || { echo "FAIL: $f is not built in $bin"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'Quorvel keeps a small file on paper.\n' > d
fail() { echo "FAIL: $*"; exit 1; }

# size in thousandths of an inch, the longer side in points, engine
while read -r size points engine; do
    rm -f d.pic.pdf doc.pdf doc.dvi
    printf '%s\n' "$size" | env -u DISPLAY -u WAYLAND_DISPLAY "$bin/quorvel" \
        -write "Picture for documents" d > result 2> /dev/null
    [ "$(tail -n 1 result)" = "-> d.pic.pdf" ] || fail "size $size: $(cat result)"
    box=$(pdfinfo d.pic.pdf | sed -n 's/^Page size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1 \2/p')
    longer=$(echo "$box" | awk '{ print ($1 > $2) ? $1 : $2 }')
    [ "$longer" = "$points" ] || fail "size $size: picture of $box points, longer side not $points"

    option=""
    [ "$engine" = latex ] && option="[dvipdfmx]"
    cat > doc.tex <<TEX
\\documentclass{article}
\\usepackage$option{graphicx}
\\pagestyle{empty}
\\begin{document}
\\includegraphics{d.pic.pdf}
\\end{document}
TEX
    "$engine" -interaction=nonstopmode -halt-on-error doc.tex > tex.log 2>&1 ||
        { cat tex.log; fail "$engine"; }
    [ "$engine" = latex ] && dvipdfmx -q doc.dvi > /dev/null 2>&1
    if grep -q "Non-PDF special ignored" doc.log; then fail "$engine ignored specials"; fi
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r300 -sOutputFile=page.png doc.pdf
    cp page.png "$out/picture-$engine-$size.png"
    rm -rf back && mkdir back
    (cd back && "$bin/quorvel" ../page.png) > read.log 2>&1 || true
    cmp -s d back/d || { cat read.log; fail "$engine, size $size: does not read back"; }
    echo "$engine, size $size: read back equal"
done <<'CASES'
4000 288 pdflatex
2000 144 pdflatex
4000 288 lualatex
4000 288 latex
CASES
