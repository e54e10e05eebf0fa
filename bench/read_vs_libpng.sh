#!/usr/bin/env bash
# The whole read of the clean 3000-byte picture as a process (the console on a grey PNG, its
# plug-ins loaded as for any read) against a plain libpng decode of the same file as a process:
# user + system seconds of each, the median of the runs, and their ratio.
#   bench/read_vs_libpng.sh [build folder, default build/release] [runs, default 9]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
runs=${2:-9}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# 3000 bytes of a fixed seed, drawn by the bitmap plug-in, stored as an 8-bit grey PNG.
python3 -c "import random, sys; random.seed(3000); sys.stdout.buffer.write(bytes(random.randrange(256) for _ in range(3000)))" >data.bin
"$build/bin/quorvel" -write Windows data.bin >/dev/null
python3 - data.bin.bmp data.png <<'PY'
import struct, sys, zlib
bmp = open(sys.argv[1], 'rb').read()
offset, = struct.unpack_from('<I', bmp, 10)
width, height = struct.unpack_from('<ii', bmp, 18)
stride = ((width + 31) // 32) * 4
header, = struct.unpack_from('<I', bmp, 14)
grey = [bmp[14 + header + 4 * i] for i in (0, 1)]  # each index's blue, grey in these pictures
rows = []
for y in range(abs(height)):
    row = bmp[offset + (abs(height) - 1 - y) * stride:][:stride] if height > 0 else bmp[offset + y * stride:][:stride]
    bits = ''.join(f'{b:08b}' for b in row)[:width]
    rows.append(b'\0' + bytes(grey[int(c)] for c in bits))
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, abs(height), 8, 0, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(b''.join(rows), 6)) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
PY
rm data.bin data.bin.bmp
# Seconds of processor time (user + system) of one run of a command.
cpu() {
  /usr/bin/time -f '%U %S' -o time.txt "$@" >/dev/null 2>&1 || true
  awk '{ print $1 + $2 }' time.txt
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
: >read.txt
: >png.txt
for _ in $(seq "$runs"); do
  cpu "$build/bin/quorvel" -o - data.png >>read.txt
  cpu "$build/bench/png_decode" data.png >>png.txt
done
"$build/bin/quorvel" -o - data.png | cmp -s - <(python3 -c "import random, sys; random.seed(3000); sys.stdout.buffer.write(bytes(random.randrange(256) for _ in range(3000)))") ||
  { echo "read_vs_libpng: the read did not give the file back" >&2; exit 1; }
read=$(median <read.txt)
png=$(median <png.txt)
awk -v r="$read" -v p="$png" 'BEGIN { printf "whole read %.3f s, libpng decode %.3f s: %.2f x\n", r, p, r / p }'
