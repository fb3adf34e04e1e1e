#!/usr/bin/env bash
# inkband.dll imports only system DLLs: its runtimes are linked in.
set -euo pipefail
dlls=$(x86_64-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
echo "imports:" $dlls
for dll in $dlls; do
  case "$dll" in
    kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll|api-ms-win-*) ;;
    *) echo "unexpected import: $dll"; exit 1 ;;
  esac
done
