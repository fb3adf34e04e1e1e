#!/usr/bin/env bash
# The DLL under Wine and the Linux library print the same digest for the same jobs.
#   compare.sh WINE_SH PREFIX STREAM_DIGEST DLL_HOST_EXE INKBAND_DLL
set -euo pipefail
wine_sh=$1 prefix=$2 linux=$3 host=$4 dll=$5
expected=$("$linux")
actual=$("$wine_sh" "$prefix" run "$host" "$dll" | tr -d '\r')
if [ "$expected" != "$actual" ]; then
  echo "streams differ between the Linux library and the DLL:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$actual"
echo "DLL streams equal the Linux library's ($(echo "$actual" | wc -l) jobs)"
