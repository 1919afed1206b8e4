#!/bin/sh
# usage: check_module_linkage.sh MODULE uses-libm(yes|no)
# A module exports mexFunction alone, as mexFunction@@MEX, and needs libmx, libmex
# and libpthread (and libm only if it calls the math library).
set -eu
module=$1
uses_libm=$2
status=0

# GNU ld also lists the version node MEX itself as an absolute symbol, and on
# AArch64 local section symbols, which are not exports.
exports=$(readelf --dyn-syms -W "$module" | awk 'NR>3 && $5!="LOCAL" && $7!="UND" && $7!="ABS" {print $8}' | sort -u)
if [ "$exports" != "mexFunction@@MEX" ]; then
  echo "FAIL: exports are: $exports"
  status=1
fi

needed=$(readelf -d -W "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in libmx.so libmex.so libpthread.so.0; do
  if ! echo "$needed" | grep -qx "$lib"; then
    echo "FAIL: $lib not among the needed libraries: $needed"
    status=1
  fi
done
if [ "$uses_libm" = yes ]; then
  echo "$needed" | grep -qx libm.so.6 || { echo "FAIL: libm.so.6 not needed"; status=1; }
else
  if echo "$needed" | grep -qx libm.so.6; then echo "FAIL: libm.so.6 needed but unused"; status=1; fi
fi
[ $status -eq 0 ] && echo "ok: $module exports mexFunction@@MEX; needs $(echo $needed)"
exit $status
