#!/usr/bin/env bash
# What scripts/quorvel does before it runs the program, in a copy of the source tree whose
# install-deps, cmake and program only record their calls:
# - with the program built and no source newer, it runs the program at once: no package check,
#   no cmake;
# - after a source changed, it checks the programs' packages (not the tests'), says what it
#   does, builds the "programs" target alone and starts at once again afterwards;
# - on a first run it configures without the tests and benchmarks.
#   scripts_check.sh <source folder>
set -euo pipefail
source="$1"
root="$(mktemp -d)"  # the copy of the tree
aside="$(mktemp -d)"  # the fake cmake and what the runs leave, outside the tree
trap 'rm -rf "$root" "$aside"' EXIT
mkdir -p "$root/scripts" "$root/engine" "$root/tests" "$aside/bin" "$root/build/default/bin"
cp "$source/scripts/quorvel" "$root/scripts/"
log="$aside/calls.log"
printf '#!/bin/sh\necho "install-deps $*" >>"%s"\n' "$log" >"$root/scripts/install-deps"
printf '#!/bin/sh\necho "cmake $*" >>"%s"\n' "$log" >"$aside/bin/cmake"
printf '#!/bin/sh\necho "quorvel $*" >>"%s"\n' "$log" >"$root/build/default/bin/quorvel"
chmod +x "$root/scripts/install-deps" "$aside/bin/cmake" "$root/build/default/bin/quorvel"
echo 'int x;' >"$root/engine/gray.cpp"
echo 'project(x)' >"$root/CMakeLists.txt"
export PATH="$aside/bin:$PATH"

fail=0
expect() {  # expect <what> <expected calls>
  local calls
  calls="$(cat "$log" 2>/dev/null || true)"
  if [ "$calls" != "$2" ]; then
    printf 'FAILED: %s\n  calls:\n%s\n  expected:\n%s\n' "$1" "$calls" "$2" >&2
    fail=1
  fi
  rm -f "$log"
}
old() { touch -d '2020-01-01' "$@"; }

# First run: no cache, no stamp.
"$root/scripts/quorvel" -q a.bmp 2>"$aside/err"
expect "first run" "install-deps 
cmake --preset default -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF
cmake --build $root/build/default --target programs -j $(nproc)
quorvel -q a.bmp"
grep -q '^quorvel: building the programs and plug-ins' "$aside/err" ||
  { echo "FAILED: no word before the build" >&2; fail=1; }

# Nothing changed since: the program at once.
touch "$root/build/default/CMakeCache.txt"
old "$root/engine/gray.cpp" "$root/CMakeLists.txt" "$root/scripts/quorvel" "$root/scripts/install-deps"
"$root/scripts/quorvel" b.bmp 2>"$aside/err"
expect "nothing to do" "quorvel b.bmp"
[ ! -s "$aside/err" ] || { echo "FAILED: words when nothing was done" >&2; fail=1; }

# A changed test or a README does not rebuild the programs, nor a data file and its picture
# written inside the clone; a changed source does.
echo x >"$root/tests/t.cpp"
echo x >"$root/README.md"
echo x >"$root/notes.txt"
echo x >"$root/notes.txt.bmp"
"$root/scripts/quorvel" c.bmp 2>/dev/null
expect "tests changed" "quorvel c.bmp"
touch "$root/engine/gray.cpp"
"$root/scripts/quorvel" d.bmp 2>/dev/null
expect "source changed" "install-deps 
cmake --build $root/build/default --target programs -j $(nproc)
quorvel d.bmp"

# A changed build file configures again first: a new target is unknown until then.
sleep 1
touch "$root/CMakeLists.txt"
"$root/scripts/quorvel" e.bmp 2>/dev/null
expect "build files changed" "install-deps 
cmake $root/build/default
cmake --build $root/build/default --target programs -j $(nproc)
quorvel e.bmp"

[ $fail -eq 0 ] && echo "scripts/quorvel: ok"
exit $fail
