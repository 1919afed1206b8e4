#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing: all of
# them, or with --demo only those marked "demo" (what scripts/demo.sh needs).
# Needs root (or sudo) only when something is missing. Prints one line when it
# installs, nothing otherwise; apt's and dpkg's progress goes to a log file
# (--log FILE, else build/install-deps.log), whose path it prints on failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
only=
log=$here/../build/install-deps.log
while [ $# -gt 0 ]; do
  case "$1" in
    --demo) only=demo ;;
    --log) log=$2; shift ;;
    *) echo "usage: $0 [--demo] [--log FILE]" >&2; exit 2 ;;
  esac
  shift
done
missing=()
while read -r pkg tag; do
  case "$pkg" in ''|'#'*) continue ;; esac
  [ -z "$only" ] || [ "$tag" = "$only" ] || continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < "$here/packages.txt"
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null; then
  sudo=(sudo)
else
  echo "missing packages (${missing[*]}) and no root to install them" >&2
  exit 1
fi
mkdir -p "$(dirname "$log")"
log=$(cd "$(dirname "$log")" && pwd)/$(basename "$log")
echo "installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! { "${sudo[@]}" apt-get update -q &&
       "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; } >>"$log" 2>&1; then
  echo "installing failed; apt's and dpkg's output: $log" >&2
  exit 1
fi
