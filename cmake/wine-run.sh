#!/bin/sh
# usage: wine-run.sh WINE PREFIX DLLDIRS PROGRAM [ARGS...]
# Runs a Windows program under Wine without a display, in the given prefix, with the
# colon-separated Unix directories DLLDIRS on the DLL search path. The first caller
# makes the prefix; callers started alongside it wait until it is complete.
set -eu
wine=$1 prefix=$2 dlldirs=$3
shift 3
WINEDEBUG=-all
WINEPREFIX=$prefix
WINEARCH=win64
# No Mono or Gecko installers: nothing here needs .NET or a browser engine.
WINEDLLOVERRIDES='mscoree=;mshtml='
WINEPATH=$(printf '%s' "$dlldirs" | tr ':' ';')
export WINEDEBUG WINEPREFIX WINEARCH WINEDLLOVERRIDES WINEPATH
unset DISPLAY WAYLAND_DISPLAY

ready=$prefix/.prefix-ready
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      # The registry is complete only once the server has written it and exited.
      wineserver -w
      touch "$ready"
    fi
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
