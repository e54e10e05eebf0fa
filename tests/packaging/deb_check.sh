#!/usr/bin/env bash
# The Debian package as a user meets it. Installs into this machine's system (root or sudo;
# CI runs it, after scripts/package):   deb_check.sh build/packages/quorvel_<version>_<arch>.deb
# 1. Depends names the package of every library a packaged program or plug-in needs (NEEDED).
# 2. In a fresh Debian made by debootstrap, where none of those libraries is present,
#    `apt-get install ./….deb` brings them all: every binary resolves, and the installed
#    console program writes and reads back. Skipped, saying so, when the archive is unreachable.
# 3. On this machine: apt-get install, the installed quorvel run from another folder (write,
#    read back, its manual page), then removed with nothing of it left.
set -euo pipefail
deb=$(realpath "$1")
say() { echo "deb_check: $*" >&2; }
fail() { say "FAIL: $*"; exit 1; }
root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
work=$(mktemp -d)
chroot_dir=""
cleanup() {
  if [ -n "$chroot_dir" ]; then
    root umount "$chroot_dir/proc" 2>/dev/null || true
    root rm -rf "$chroot_dir"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive

# The round trip of a short note through an installed console program; $1 runs a command
# where that program is installed (here, or inside the chroot), $2 is the folder it sees as $3.
round_trip() {  # runner, folder seen by the runner, the same folder here
  local run="$1" seen="$2" here="$3"
  mkdir -p "$here/write" "$here/read"
  printf 'the paper remembers\n' >"$here/write/notes.txt"
  $run sh -c "cd '$seen/write' && quorvel -write Windows notes.txt" >"$here/write.log" 2>&1 ||
    { cat "$here/write.log" >&2; fail "the installed quorvel wrote no picture"; }
  cp "$here/write/notes.txt.bmp" "$here/read/"
  $run sh -c "cd '$seen/read' && quorvel notes.txt.bmp" >"$here/read.log" 2>&1 ||
    { cat "$here/read.log" >&2; fail "the installed quorvel read nothing back"; }
  cmp -s "$here/write/notes.txt" "$here/read/notes.txt" || fail "the file read back differs"
}

# 1. Depends against NEEDED. Each library is looked up on this machine, where the package was
# built, and its package must be among the dependencies.
dpkg-deb -x "$deb" "$work/tree"
depends=$(dpkg-deb -f "$deb" Depends)
say "Depends: $depends"
[ -n "$depends" ] || fail "the package depends on nothing"
names=$(printf '%s\n' "$depends" | tr ',|' '\n\n' | sed 's/^ *//; s/[ (:].*//' | sort -u)
for f in quorvel quorvelw qvbmp.qvp qvtpic.qvp qvpdfpage.qvp qvpdfpic.qvp bmp.spi png.spi jpeg.spi \
  tiff.spi pnm.spi; do
  [ -f "$work/tree/usr/lib/quorvel/$f" ] || fail "no /usr/lib/quorvel/$f in the package"
done
needed=$(find "$work/tree" -type f -exec sh -c 'head -c 4 "$1" | grep -q "^.ELF"' sh {} \; \
  -exec objdump -p {} \; | awk '$1 == "NEEDED" { print $2 }' | sort -u)
for lib in $needed; do
  path=$(ldconfig -p | awk -v l="$lib" '$1 == l && p == "" { p = $NF } END { print p }')
  [ -n "$path" ] || fail "a packaged file needs $lib, which this machine does not have"
  # The package owns the library under its real name, or (merged /usr) only under the link's.
  owner=$( (dpkg -S "$(realpath "$path")" || dpkg -S "$path") 2>/dev/null |
    awk -F: 'NR == 1 { print $1 }')
  printf '%s\n' "$names" | grep -qx "$owner" ||
    fail "a packaged file needs $lib from ${owner:-no package}, which Depends does not name"
done
say "Depends covers the $(echo $needed | wc -w) libraries the programs and plug-ins need"

# 2. A fresh system. The archive is the one this machine installs from.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  sed -n 's/^URIs: *\(http[^ ]*\/debian\)\/\?$/\1/p; s/^deb \(http[^ ]*\/debian\)\/\? .*/\1/p' |
  awk 'NR == 1' || true)
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
if ! command -v debootstrap >/dev/null; then
  say "no debootstrap: the fresh system is left out"
elif [ -z "$mirror" ] || ! timeout 30 wget -q -O /dev/null "$mirror/dists/$suite/Release"; then
  say "the archive (${mirror:-none found}) is out of reach: the fresh system is left out"
else
  chroot_dir=$(mktemp -d /var/tmp/quorvel-chroot.XXXXXX)
  say "making a fresh $suite system from $mirror"
  root debootstrap --variant=minbase "$suite" "$chroot_dir" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log" >&2; fail "debootstrap"; }
  root mount -t proc proc "$chroot_dir/proc"
  in_chroot() { root chroot "$chroot_dir" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
  root cp "$deb" "$chroot_dir/tmp/"
  in_chroot apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" \
    >"$work/chroot-install.log" 2>&1 ||
    { tail -n 20 "$work/chroot-install.log" >&2; fail "apt-get install in the fresh system"; }
  for f in $(dpkg-deb -c "$deb" | awk '$1 !~ /^[dl]/ { print substr($6, 2) }'); do
    head -c 4 "$chroot_dir$f" | grep -q $'^\x7fELF' || continue
    missing=$(in_chroot ldd "$f" | grep 'not found' || true)
    [ -z "$missing" ] || fail "$f in the fresh system: $missing"
  done
  root mkdir -p "$chroot_dir/tmp/trip"
  round_trip in_chroot /tmp/trip "$chroot_dir/tmp/trip"
  listed=$(in_chroot quorvel)
  grep -q '"PDF page' <<<"$listed" || fail "the PDF page plug-in does not load in the fresh system"
  say "fresh system: apt installed what the package needs, and the round trip holds"
fi

# 3. Here, as a user does.
dpkg -s quorvel >/dev/null 2>&1 && fail "quorvel is installed already; remove it first"
root apt-get install -y -qq "$deb" >"$work/install.log" 2>&1 ||
  { tail -n 20 "$work/install.log" >&2; fail "apt-get install $deb"; }
on_this_machine() { "$@"; }
[ "$(command -v quorvel)" = /usr/bin/quorvel ] || fail "quorvel is not /usr/bin/quorvel"
round_trip on_this_machine "$work/trip" "$work/trip"
# Through the link in /usr/bin the program finds its plug-ins beside itself, in /usr/lib/quorvel.
listed=$(quorvel)
grep -q '"PDF page' <<<"$listed" || fail "the installed quorvel lists no PDF page plug-in"
[ "$(man -w quorvel)" = /usr/share/man/man1/quorvel.1 ] || fail "man -w quorvel: $(man -w quorvel 2>&1)"
man -w quorvelw >/dev/null || fail "no manual page for quorvelw"
[ -x /usr/bin/quorvelw ] && [ -f /usr/share/applications/quorvelw.desktop ] &&
  [ -f /usr/share/icons/hicolor/32x32/apps/quorvel.png ] || fail "the dialog program's files"
files=$(dpkg -L quorvel)
root apt-get remove --purge -y -qq quorvel >"$work/remove.log" 2>&1 ||
  { tail -n 20 "$work/remove.log" >&2; fail "apt-get remove quorvel"; }
dpkg -s quorvel >/dev/null 2>&1 && fail "quorvel is still installed"
for f in $files; do
  case "$f" in /usr/lib/quorvel* | /usr/bin/quorvel* | /usr/share/*/quorvel*) ;; *) continue ;; esac
  [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f is left after the removal"
done
say "installed, used from another folder and removed cleanly"
