#!/bin/sh
# The PDF picture on a display: one console run writes two pictures, each size dialog (caption
# "Qvpdfpic") answered from outside with Enter, then a LaTeX picture in the same process. The
# plug-ins bring GTK and cairo in and are unloaded after every call; both must survive being
# loaded again. Run under xvfb-run.   picture_display.sh BIN_DIR
set -eu
bin=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'first\n' > a
printf 'second\n' > b

"$bin/quorvel" -write "Picture for documents" a b -write LaTeX a > results 2> errors &
pid=$!
# No window manager gives the focus, so each dialog is given it before the key is sent.
waited=0
while kill -0 "$pid" 2>/dev/null; do
    for window in $(xdotool search --onlyvisible --name '^(Qvpdfpic|Qvtpic)$' 2>/dev/null); do
        xdotool windowfocus "$window" key Return 2>/dev/null || true
    done
    waited=$((waited + 1))
    if [ "$waited" -gt 300 ]; then
        kill "$pid"
        echo "FAIL: the size dialogs did not end"
        exit 1
    fi
    sleep 0.2
done
status=0
wait "$pid" || status=$?
expected="-> a.pic.pdf
-> b.pic.pdf
-> a.tpic"
if [ "$status" -ne 0 ] || [ "$(grep '^->' results)" != "$expected" ]; then
    echo "FAIL: status $status, results:"
    cat results errors
    exit 1
fi
# The size the dialog proposes, 4000 thousandths of an inch, is the longer side: 288 points.
for f in a.pic.pdf b.pic.pdf; do
    pdfinfo "$f" | grep -Eq '^Page size: *(288 x [0-9.]+|[0-9.]+ x 288) pts' || {
        echo "FAIL: $f: $(pdfinfo "$f" | grep 'Page size')"
        exit 1
    }
done
echo "three dialogs answered, two PDF pictures and a LaTeX picture written"
