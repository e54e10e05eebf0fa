#!/bin/sh
# Checks the export table of every built plug-in: exactly the interface's names at its
# ordinals, nothing more, no decorated name; the two calls of a plug-in that reads several
# pictures of a file only where it does. exports_check.sh OBJDUMP FOLDER...
objdump="$1"; shift
status=0
checked=0
# The table as "ordinal name" lines: objdump lists each name with its index into the address
# table, which is its ordinal less the ordinal base.
exports() {
  "$objdump" -p "$1" | awk '
    /^Ordinal Base/ { base = $NF }
    /^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
    names && /^[[:space:]]*$/ { names = 0 }
    names { gsub(/[][]/, " "); print $1 + base, $2 }'
}
for folder in "$@"; do
  for file in "$folder"/*.qvp "$folder"/*.spi; do
    [ -f "$file" ] || continue
    name=$(basename "$file")
    case "$name" in
      tp_single.qvp) want="1 qvinfo" ;;  # the fake that lacks qvplot
      *.qvp) want="1 qvinfo
2 qvplot" ;;
      ti_partial.spi) want="1 GetPluginInfo
3 GetPicture" ;;  # the fake that lacks IsSupported
      tiff.spi) want="1 GetPluginInfo
2 IsSupported
3 GetPicture
4 GetPictureCount
5 GetPictureAt" ;;  # reads every page of a file
      *.spi) want="1 GetPluginInfo
2 IsSupported
3 GetPicture" ;;
    esac
    got=$(exports "$file" | sort -n)
    if [ "$got" != "$want" ]; then
      printf '%s exports\n%s\ninstead of\n%s\n' "$name" "$got" "$want" >&2
      status=1
    fi
    checked=$((checked + 1))
  done
done
[ "$checked" -gt 0 ] || { echo "no plug-in found" >&2; exit 1; }
echo "$checked plug-ins checked"
exit $status
