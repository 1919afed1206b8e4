#!/usr/bin/env bash
# Fails, naming each file, when a C++ source in the checked folders differs from
# what clang-format makes of it under .clang-format. Formatting them:
#   scripts/check-format.sh --fix
# The version is pinned: another major version formats some constructs otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
# The folders checked, separated by spaces.
folders="core mex"
clang_format=${CLANG_FORMAT:-clang-format}
version=$("$clang_format" --version)
case "$version" in
  *" version 14."*) ;;
  *) echo "check-format: needs clang-format 14, found: $version" >&2; exit 1 ;;
esac
mapfile -t files < <(find $folders -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
if [ "${1:-}" = --fix ]; then
  "$clang_format" -i "${files[@]}"
  exit 0
fi
bad=0
for f in "${files[@]}"; do
  if ! "$clang_format" "$f" | cmp -s - "$f"; then
    echo "not formatted: $f (scripts/check-format.sh --fix)" >&2
    bad=1
  fi
done
[ "$bad" -eq 0 ] && echo "check-format: ${#files[@]} files in $folders formatted"
exit "$bad"
