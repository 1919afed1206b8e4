#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing: all of
# them, or with --demo only those marked "demo" (what scripts/demo.sh needs).
# Needs root (or sudo) only when something is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
only=
[ "${1:-}" = --demo ] && only=demo
missing=()
while read -r pkg tag; do
  case "$pkg" in ''|'#'*) continue ;; esac
  [ -z "$only" ] || [ "$tag" = "$only" ] || continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$here/packages.txt"
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "missing packages (${missing[*]}) and no root to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
