#!/bin/sh
# Runs a Windows program under wine, quietly, in a prefix of its own.
set -e
: "${WINEPREFIX:=${TMPDIR:-/tmp}/meps-wine-$(id -u)}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
exec "$wine" "$@"
