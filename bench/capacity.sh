#!/usr/bin/env bash
# How large a data file the console program still writes as one bitmap, by kind of content:
# the largest size that writes, found by halving, for a few seeds each.
#   bench/capacity.sh [build folder]   (default: build/default)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
quorvel="${1:-$root/build/default}/bin/quorvel"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# make KIND SEED SIZE: writes "data" (the name is part of the payload: 4 bytes and a zero).
make() {
  python3 - "$1" "$2" "$3" <<'EOF'
import base64, random, sys
kind, seed, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
r = random.Random(seed)
if kind == "random":
    data = bytes(r.getrandbits(8) for _ in range(size))
elif kind == "base64":  # the body of a PEM key: 64 characters a line
    raw = base64.b64encode(bytes(r.getrandbits(8) for _ in range(size)))
    data = b"\n".join(raw[i:i + 64] for i in range(0, len(raw), 64))[:size]
elif kind == "text":  # lower-case words and blanks, a line end every 60 or so
    words = ["the", "key", "note", "value", "port", "host", "user", "name", "path", "data"]
    out = b""
    while len(out) < size:
        out += (" ".join(r.choice(words) for _ in range(10)) + "\n").encode()
    data = out[:size]
else:  # zeros
    data = bytes(size)
open("data", "wb").write(data)
EOF
}

writes() {
  make "$1" "$2" "$3"
  rm -f data.bmp
  "$quorvel" -q -write Windows data >/dev/null 2>&1
}

printf '%-8s %s\n' kind "largest file written (bytes), seeds 1 2 3"
for kind in random base64 text zeros; do
  line=""
  for seed in 1 2 3; do
    lo=1000 hi=8000  # writes at lo, fails at hi
    while [ $((hi - lo)) -gt 1 ]; do
      mid=$(((lo + hi) / 2))
      if writes "$kind" "$seed" "$mid"; then lo=$mid; else hi=$mid; fi
    done
    line="$line $lo"
  done
  printf '%-8s%s\n' "$kind" "$line"
done
