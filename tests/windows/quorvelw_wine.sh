#!/bin/sh
# The dialog program under Wine on a virtual display in the Japanese locale: a data file chosen
# in the open-file dialog is written as a picture with Write, the picture read back with Read,
# each reported in a message box; reading it again over a changed file asks first, keeps the file
# by default (and ends without a message) and replaces it on Yes. Screenshots of the main dialog, the About box and the
# messages are kept for a person to look at.
# quorvelw_wine.sh WINE-RUN QUORVELW-EXE SCREENSHOT-DIR   (under xvfb-run)
set -u
wine_run="$1"; program="$2"; shots="$3"
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
mkdir -p "$shots"
work=$(mktemp -d)
trap 'rm -rf "$work"; WINEPREFIX="$display_prefix" wineserver -k 2>/dev/null' EXIT
# Wine keeps one server and one desktop per prefix, made with the display of whoever came
# first: runs on this display get a prefix of their own, and its server goes with the display.
display_prefix="$(dirname "$shots")/wine-display"
on_display() { WINEPREFIX="$display_prefix" "$wine_run" "$@"; }

fail() { echo "quorvelw_wine: $*" >&2; exit 1; }

# A window named "Quorvel" other than the ones given; empty after 60 s.
new_window() {
  for _ in $(seq 120); do
    for w in $(xdotool search --name '^Quorvel$' 2>/dev/null); do
      case " $* " in *" $w "*) ;; *) echo "$w"; return ;; esac
    done
    sleep 0.5
  done
}
press() {  # window, keys...
  w="$1"; shift
  xdotool windowfocus "$w"; sleep 0.5; xdotool key "$@"
}

# One run: choose file, then keys for the main dialog; the message box is shot and closed.
# With an answer, a question before replacing must come first and is answered so.
run() {  # file, key, name of the shots[, answer]
  on_display "$program" >/dev/null 2>&1 &
  pid=$!
  chooser=$(new_window)
  [ -n "$chooser" ] || { kill "$pid"; fail "no open-file dialog"; }
  sleep 1
  xdotool windowfocus "$chooser"; sleep 0.5
  xdotool type "Z:$(echo "$1" | tr / '\\')"
  xdotool key Return
  main=$(new_window "$chooser")
  [ -n "$main" ] || { kill "$pid"; fail "no main dialog for $1"; }
  sleep 1
  import -window root "$shots/quorvelw_$3_main_win32.png"
  if [ "$3" = write ]; then  # the About box from the menu bar, once
    press "$main" alt+a
    sleep 2
    import -window root "$shots/quorvelw_about_win32.png"
    xdotool key alt+F4
    sleep 1
  fi
  press "$main" "$2"
  question=""
  if [ $# -ge 4 ]; then
    question=$(new_window "$chooser" "$main")
    [ -n "$question" ] || { kill "$pid"; fail "no question before replacing ($3)"; }
    sleep 1
    import -window root "$shots/quorvelw_$3_question_win32.png"
    press "$question" "$4"
  fi
  if [ "$3" = keep ]; then  # No keeps the file and ends the program without a message
    for _ in $(seq 120); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
    kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "the program went on after No"; }
    wait "$pid"
    return
  fi
  message=$(new_window "$chooser" "$main" $question)
  [ -n "$message" ] || { kill "$pid"; fail "no message after $2"; }
  sleep 1
  import -window root "$shots/quorvelw_$3_message_win32.png"
  press "$message" Return
  wait "$pid"
}

printf 'notes\r\n\0\377' >"$work/notes.txt"
cp "$work/notes.txt" "$work/original"
run "$work/notes.txt" alt+w write
[ -s "$work/notes.txt.bmp" ] || fail "Write drew no picture"
rm "$work/notes.txt"
run "$work/notes.txt.bmp" alt+r read
cmp -s "$work/original" "$work/notes.txt" || fail "Read did not give the data file back"
printf 'changed' >"$work/notes.txt"
run "$work/notes.txt.bmp" alt+r keep Return
[ "$(cat "$work/notes.txt")" = changed ] || fail "the file was replaced though the default keeps it"
run "$work/notes.txt.bmp" alt+r replace y
cmp -s "$work/original" "$work/notes.txt" || fail "Yes did not replace the file"
echo "written, read back, kept and replaced through the dialogs; screenshots in $shots"
