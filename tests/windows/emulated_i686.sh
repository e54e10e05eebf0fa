#!/usr/bin/env bash
# The 32-bit Windows build run for real: 32-bit Wine under qemu-user, since this kind of machine
# cannot execute i386 code. The console program writes bitmaps that must equal the Linux
# build's byte for byte and reads them back; then every unit test runs in one process.
#   emulated_i686.sh I686_BUILD_DIR LINUX_QUORVEL [round-trips]
# With "round-trips" (what CI runs) only the console's round trips of the 13-byte example and
# of a 3000-byte file: the unit tests add some 20 minutes under emulation.
# Emulated Wine is slow to start and its helper processes crash now and then, so a run that
# dies without a verdict is tried again (three times at most).
set -uo pipefail
build=$(realpath "$1")
linux_quorvel=$(realpath "$2")
mode="${3:-all}"
bin="$build/bin"
tests="$build/tests"
say() { echo "windows-i686: $*" >&2; }
fail() { say "FAIL: $*"; exit 1; }

# i386 programs go to qemu only while this runs: a 64-bit Wine on the same machine would
# otherwise set up 32-bit parts of its prefixes through the emulator, slowly and unreliably.
binfmt=/proc/sys/fs/binfmt_misc
root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
put() { printf '%s' "$2" | root tee "$1" >/dev/null; }  # file, text
[ -f "$binfmt/register" ] || root mount -t binfmt_misc binfmt_misc "$binfmt" || fail "no binfmt_misc"
entry="$binfmt/qemu-i386"
if [ ! -e "$entry" ]; then
  # The kernel reads the \x escapes of the ELF header's magic and mask itself.
  put "$binfmt/register" \
    ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' ||
    fail "cannot register qemu-i386-static for i386 programs"
  restore="-1"
elif head -n 1 "$entry" | grep -qx disabled; then
  restore=0
else
  restore=""
fi
[ -z "$restore" ] || put "$entry" 1

export WINEARCH=win32 WINEPREFIX="$build/wine" WINEDEBUG=-all
# Wine needs the address space below 4 GiB reserved for it; 64 KiB pages cut each process
# start from some 40 s of CPU to some 5 s.
export QEMU_RESERVED_VA=0xffff0000 QEMU_PAGESIZE=65536
work=$(mktemp -d)
cleanup() {
  wineserver -k 2>/dev/null
  [ -z "$restore" ] || put "$entry" "$restore"
  rm -rf "$work"
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "making the 32-bit Wine prefix (a few minutes under emulation)"
  xvfb-run -a wine wineboot -i >/dev/null 2>&1
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || fail "no Wine prefix in $WINEPREFIX"
fi
wineserver -p  # one server for every run below

# Runs a command in a folder up to three times, until the check after it holds.
attempt() {  # what, folder, check, command...
  local what="$1" dir="$2" check="$3"; shift 3
  for try in 1 2 3; do
    (cd "$dir" && timeout 600 "$@") >"$work/run.log" 2>&1
    if eval "$check"; then say "$what: passed (try $try)"; return 0; fi
    say "$what: try $try gave no sound result"
  done
  cat "$work/run.log" >&2
  fail "$what"
}

# The console round trip of one file, against the Linux build: the i686 program writes the Linux
# build's bitmap byte for byte, and reads the file back from it.
round_trip() {  # file in $work, what it is
  local name="$1" what="$2" d="$work/trip-$1"
  mkdir -p "$d/linux" "$d/write" "$d/read"
  cp "$work/$name" "$d/linux/"
  cp "$work/$name" "$d/write/"
  (cd "$d/linux" && "$linux_quorvel" -write Windows "$name" >/dev/null) ||
    fail "the Linux build wrote no bitmap of $what"
  attempt "i686 console writes the Linux build's bitmap of $what" "$d/write" \
    "cmp -s '$d/write/$name.bmp' '$d/linux/$name.bmp'" wine "$bin/quorvel.exe" -write Windows "$name"
  cp "$d/linux/$name.bmp" "$d/read/"
  attempt "i686 console reads $what back" "$d/read" \
    "cmp -s '$d/read/$name' '$d/linux/$name'" wine "$bin/quorvel.exe" "$name.bmp"
}
printf abc >"$work/a.txt"  # with its name, the 13-byte payload of the examples
# The same 3000 bytes every run: the largest size the README promises.
LC_ALL=C awk 'BEGIN { srand(22); for (i = 0; i < 3000; i++) printf "%c", int(rand() * 256) }' \
  >"$work/k3000.bin"
round_trip a.txt "the 13-byte example"
round_trip k3000.bin "a 3000-byte file"
[ "$mode" = round-trips ] && exit 0
head -c 700 /dev/urandom >"$work/key.bin"
round_trip key.bin "700 random bytes"

# Every unit test in one process. Should the emulated process die or stall (no output for five
# minutes), the run goes on after the test it stopped in, which counts as skipped or failed by
# what it printed; one that stops three times without a word counts as failed.
mkdir "$work/unit"
passed=0 skipped=0 failed=() done_tests=() crashed=() crashes=0
while :; do
  filter="*"
  [ ${#done_tests[@]} -eq 0 ] || filter="*-$(IFS=:; echo "${done_tests[*]}")"
  (cd "$work/unit" && exec wine "$tests/unit_tests.exe" --gtest_filter="$filter") \
    >"$work/unit.log" 2>&1 &
  runner=$!
  size=-1 still=0
  while kill -0 "$runner" 2>/dev/null; do
    sleep 10
    now=$(stat -c %s "$work/unit.log")
    if [ "$now" = "$size" ]; then still=$((still + 10)); else still=0 size=$now; fi
    if [ "$still" -ge 300 ]; then
      say "unit tests: no output for five minutes; stopping the run"
      kill "$runner" 2>/dev/null; pkill -f "$tests/unit_tests.exe"; break
    fi
  done
  wait "$runner" 2>/dev/null
  current="" state=""
  while IFS= read -r line; do
    line="${line%$'\r'}"  # the Windows console ends its lines with CR LF
    case "$line" in
      "[ RUN      ] "*) current="${line#\[ RUN      \] }"; state="" ;;
      *": Skipped") state=skipped ;;
      *": Failure") state=failed ;;
      "[       OK ] "*) passed=$((passed + 1)); done_tests+=("$current"); current="" ;;
      "[  SKIPPED ] "*" ms)") skipped=$((skipped + 1)); done_tests+=("$current"); current="" ;;
      "[  FAILED  ] "*" ms)") failed+=("$current"); done_tests+=("$current"); current="" ;;
    esac
  done <"$work/unit.log"
  grep -q '^\[==========\] .* ran\.' "$work/unit.log" && break
  crashes=$((crashes + 1))
  case "$state" in
    skipped) skipped=$((skipped + 1)); done_tests+=("$current") ;;
    failed)
      failed+=("$current"); done_tests+=("$current")
      awk -v t="[ RUN      ] $current" '$0 == t { p = 1 } p' "$work/unit.log" >&2 ;;
    *)
      # Outside a test (at the start or the end) counts against the empty name.
      crashed+=("$current")
      if [ "$(printf '%s\n' "${crashed[@]}" | grep -cxF -- "$current")" -ge 3 ]; then
        cat "$work/unit.log" >&2
        [ -n "$current" ] || fail "the unit-test program stopped three times outside any test"
        failed+=("$current (stopped three times)"); done_tests+=("$current")
      fi ;;
  esac
  say "unit tests: $passed passed, $skipped skipped, ${#failed[@]} failed so far; going on after ${current:-a stop}"
done
say "unit tests: $passed passed, $skipped skipped, ${#failed[@]} failed; the process stopped early $crashes times"
[ ${#failed[@]} -eq 0 ] || fail "failed: ${failed[*]}"
