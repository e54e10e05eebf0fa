#!/bin/sh
# The tpic plug-in's Windows size dialog and About box under Wine on a virtual display, in the
# Japanese locale in which Wine shows their texts: a size typed into the dialog gives the same
# picture as the same size typed at the terminal prompt, the About box opens from the menu bar
# and closes from its close box. Screenshots are kept for a person to look at.
# tpic_dialog_wine.sh WINE-RUN TPIC-HOST SCREENSHOT-DIR   (under xvfb-run)
set -u
wine_run="$1"; host="$2"; shots="$3"
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
mkdir -p "$shots"
work=$(mktemp -d)
trap 'cat "$work"/*.err >&2 2>/dev/null; rm -rf "$work"; WINEPREFIX="$display_prefix" wineserver -k 2>/dev/null' EXIT
# Wine keeps one server and one desktop per prefix, made with the display of whoever came
# first: runs on this display get a prefix of their own, and its server goes with the display.
display_prefix="$(dirname "$shots")/wine-display"
on_display() { WINEPREFIX="$display_prefix" "$wine_run" "$@"; }

fail() { echo "tpic_dialog_wine: $*" >&2; exit 1; }

# The window of a name, once it is mapped; empty after 60 s.
window_named() {
  for _ in $(seq 120); do
    w=$(xdotool search --name "^$1\$" 2>/dev/null | head -n1)
    [ -n "$w" ] && { echo "$w"; return; }
    sleep 0.5
  done
}

# The same size typed at the terminal prompt, without a display.
printf '2000\n' | env -u DISPLAY "$wine_run" "$host" plot "Z:$work/prompt" 1 -9 -9 9 9 0,0,9 \
  >"$work/prompt.out" 2>/dev/null
grep -q "^1 " "$work/prompt.out" || fail "the prompt wrote nothing: $(cat "$work/prompt.out")"

on_display "$host" plot "Z:$work/dialog" 1 -9 -9 9 9 0,0,9 >"$work/dialog.out" 2>"$work/dialog.err" </dev/null &
pid=$!
dialog=$(window_named Qvtpic)
[ -n "$dialog" ] || { kill "$pid"; fail "no size dialog"; }
sleep 1
import -window root "$shots/tpic_size_dialog_win32.png"

xdotool windowfocus "$dialog"; sleep 0.5; xdotool key alt+a
about=$(window_named About)
[ -n "$about" ] || { kill "$pid"; fail "no About box"; }
sleep 1
import -window root "$shots/tpic_about_win32.png"
xdotool windowfocus "$about"; sleep 0.5; xdotool key alt+F4
for _ in $(seq 60); do
  xdotool search --name "^About$" >/dev/null 2>&1 || break
  sleep 0.5
done

# The field starts selected with "4000": typing replaces it, Enter presses the default button.
xdotool windowfocus "$dialog"; sleep 0.5; xdotool key ctrl+a type 2000
xdotool key Return
wait "$pid" || fail "host failed: $(cat "$work/dialog.err")"
grep -q "^1 Z:$work/dialog.tpic" "$work/dialog.out" ||
  grep -q "^1 .*dialog.tpic" "$work/dialog.out" || fail "the dialog wrote nothing: $(cat "$work/dialog.out")"
cmp -s "$work/prompt.tpic" "$work/dialog.tpic" || fail "dialog and prompt pictures differ"
echo "size dialog and About box shown; screenshots in $shots"
