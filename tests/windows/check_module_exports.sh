#!/bin/sh
# usage: check_module_exports.sh OBJDUMP MODULE.mexw64
# A Windows module exports mexFunction alone, imports libmx.dll and libmex.dll, and
# otherwise only DLLs every Windows has: MATLAB ships no MinGW runtime DLLs.
set -eu
objdump=$1
module=$2
status=0
dump=$("$objdump" -p "$module")

# The export table lists each name as "[ordinal] name" under the name pointer table.
exports=$(printf '%s\n' "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^[[:space:]]*$/{on=0} on{print $NF}' | sort -u)
if [ "$exports" != "mexFunction" ]; then
  echo "FAIL: exports are: $(echo $exports)"
  status=1
fi

imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
for lib in libmx.dll libmex.dll; do
  printf '%s\n' "$imports" | grep -qx "$lib" || { echo "FAIL: $lib not imported: $(echo $imports)"; status=1; }
done
for lib in $imports; do
  case "$lib" in
    libmx.dll|libmex.dll|KERNEL32.dll|msvcrt.dll|api-ms-win-crt-*.dll) ;;
    *) echo "FAIL: imports $lib, which a MATLAB installation does not provide"; status=1 ;;
  esac
done
[ $status -eq 0 ] && echo "ok: $module exports mexFunction alone; imports $(echo $imports)"
exit $status
