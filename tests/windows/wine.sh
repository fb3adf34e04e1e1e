#!/usr/bin/env bash
# Runs Windows programs under Wine with a prefix of the build's own.
#   wine.sh PREFIX start          create the prefix and start the wine server
#   wine.sh PREFIX stop           stop the wine server
#   wine.sh PREFIX run EXE ARGS   run a program
# The server and its helpers outlive the commands that start them, so their
# output goes to /dev/null: they must not hold the test runner's pipes.
set -euo pipefail
prefix=$1
action=$2
shift 2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
server=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
case "$action" in
  start)
    mkdir -p "$prefix"
    "$server" -p </dev/null >/dev/null 2>&1
    "$wine" wineboot -i </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$server" -k </dev/null >/dev/null 2>&1 || true
    ;;
  run)
    exec "$wine" "$@" </dev/null 2>/dev/null
    ;;
  *) echo "wine.sh: unknown action $action" >&2; exit 2 ;;
esac
