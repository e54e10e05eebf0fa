#!/bin/sh
# Peak memory of whole reads by the console program (/usr/bin/time -f %M): pictures of a few
# bytes or kilobytes that declare 8192 x 8192 pixels (at most 300 MiB each) and a 4000 x 3000
# colour JPEG as a phone takes it (at most 100 MiB). The pictures come from make_bombs; four of
# the bombs (bmp, jpg, png, tif) are the ones kept under tests/crashers/read-path/.
#   bench/import_memory.sh [BUILD_DIR]      (build/default by default; make_bombs in its bench/)
set -eu
build=$(realpath "${1:-build/default}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/make_bombs" "$work"
cd "$work"
over=0
echo "| picture | file | peak | goal | time | the console's words |"
echo "|---|---|---|---|---|---|"
for name in bomb.bmp bomb.jpg bomb-420.jpg bomb.png bomb-rgba.png bomb.tif bomb-lzw.tif \
    photo.jpg; do
    case $name in photo.jpg) goal=100 ;; *) goal=300 ;; esac
    /usr/bin/time -f '%M %e' -o time "$build/bin/quorvel" -q "$name" > out 2>&1 || true
    # time puts a line about the exit status first when the read failed.
    set -- $(tail -n 1 time)
    mib=$(( $1 / 1024 ))
    [ "$mib" -le "$goal" ] || over=1
    echo "| $name | $(wc -c < "$name") bytes | $mib MiB | $goal MiB | $2 s | $(head -n 1 out) |"
done
exit $over
