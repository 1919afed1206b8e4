#!/bin/sh
# usage: [OBJDUMP=target-objdump] check_no_fma.sh LIBHMMCORE.a MODULE...
# Fused multiply-adds change results, so only the exact division may use them,
# explicitly: no member of the core library but the exact-division targets'
# (core/targets/*_fma: exact_division_*_fma.cpp.o), and no function of a module
# outside their namespaces (avx2_fma, avx2vl_fma, avx512_fma), may contain one.
# OBJDUMP must read the target's machine code (a cross build passes its own).
set -eu
objdump=${OBJDUMP:-objdump}
# x86-64 (vfmadd231pd, vfnmsub132sd, ...) and AArch64 (fmadd, fnmsub, fmla, fmls).
fma='[[:space:]](v?fn?m(add|sub)(sub|add)?([0-9][0-9][0-9])?[ps][sd]|fn?m(add|sub)|fml[as])[[:space:]]'
status=0
lib=$1
shift

# Per archive member: objdump prints "NAME.o:  file format ..." before each one.
"$objdump" -d --no-show-raw-insn "$lib" | awk -v re="$fma" '
  /file format/ { member = $1; sub(":$", "", member); next }
  $0 ~ re { count[member]++ }
  END { for (m in count) print count[m], m }' | while read -r n member; do
  case $member in
    exact_division_*_fma.*) echo "ok: $member has $n fused multiply-adds (the exact division)" ;;
    *) echo "FAIL: $member contains $n fused multiply-add instructions"; echo fail >>"${TMPDIR:-/tmp}/check_no_fma.$$" ;;
  esac
done

# Per function of each linked module: FMAs only inside the exact division.
for module in "$@"; do
  report=$("$objdump" -d --no-show-raw-insn -C "$module" | awk -v re="$fma" '
    /^[0-9a-f]+ <.*>:$/ { fn = $0; next }
    $0 ~ re { if (fn ~ /(avx2|avx2vl|avx512)_fma::/) allowed++; else bad[fn]++ }
    END { for (f in bad) print "outside:", f; print "allowed", allowed + 0 }')
  if echo "$report" | grep -q '^outside:'; then
    echo "FAIL: $module has fused multiply-adds outside the exact division:"
    echo "$report" | grep '^outside:'
    status=1
  else
    echo "ok: $module ($(echo "$report" | sed -n 's/^allowed //p') fused multiply-adds, all in the exact division)"
  fi
done

if [ -e "${TMPDIR:-/tmp}/check_no_fma.$$" ]; then
  rm -f "${TMPDIR:-/tmp}/check_no_fma.$$"
  status=1
fi
exit $status
