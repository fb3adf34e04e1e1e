#!/usr/bin/env bash
# A staged install under a prefix outside the system's folders, then a
# downstream C project built against it twice (find_package, pkg-config):
# each build runs one job whose stream the installed inkband reads back.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

prefix=/opt/inkband
DESTDIR=$tmp/root cmake --install "$build" --prefix "$prefix" >/dev/null
stage=$tmp/root$prefix

# Everything lands under the prefix: nothing in the system's folders.
outside=$(cd "$tmp/root" && find . -mindepth 1 -maxdepth 2 ! -path ./opt ! -path ./opt/inkband)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
for file in include/inkband/output.h lib/libinkband.so lib/libinkband.so.0 \
            lib/pkgconfig/inkband.pc lib/cmake/inkband/inkbandConfig.cmake \
            lib/cmake/inkband/inkbandConfigVersion.cmake lib/cmake/inkband/inkbandTargets.cmake \
            bin/inkband bin/inkband-ppd lib/cups/filter/rastertoinkband \
            share/ppd/inkband/inkband-c0.ppd share/man/man1/inkband.1.gz share/man/man1/inkband-ppd.1.gz \
            share/man/man3/libinkband.3.gz share/man/man8/rastertoinkband.8.gz \
            bin/inkband-printer-app share/man/man1/inkband-printer-app.1.gz \
            lib/systemd/system/inkband-printer-app.service share/inkband/colour-tables.ibt; do
  [ -e "$stage/$file" ] || fail "missing $file"
done
[ "$(readlink "$stage/lib/libinkband.so")" = libinkband.so.0 ] || fail "libinkband.so does not link to the soname"

run_installed() { LD_LIBRARY_PATH=$stage/lib "$@"; }
version=$(run_installed "$stage/bin/inkband" --version)
[ "$version" = "inkband $(sed -n 's/^#define INKBAND_VERSION_STRING "\(.*\)"/\1/p' "$stage/include/inkband/output.h")" ] ||
  fail "inkband --version says '$version'"

# The installed command finds its colour tables (no warning, nothing built)
# and cannot reach the build's.
HOME=$tmp run_installed "$stage/bin/inkband" print --resolution 20 --mode c51-a0-b0-d0-l0 -o "$tmp/colour.prn" \
  2>"$tmp/colour.err"
[ ! -s "$tmp/colour.err" ] || fail "the installed inkband did not find its colour tables: $(cat "$tmp/colour.err")"

# A job of the downstream program: the stream has one page and decodes.
check_stream() {
  local prn=$1 json
  json=$(run_installed "$stage/bin/inkband" inspect "$prn" --json)
  python3 -c 'import json,sys; d=json.load(sys.stdin); assert len(d["pages"]) == 1, d' <<<"$json" ||
    fail "$prn: not one page"
  run_installed "$stage/bin/inkband" decode "$prn" -o "$tmp/decoded.png" >/dev/null
  [ -s "$tmp/decoded.png" ] || fail "$prn: nothing decoded"
}

cmake -S "$source/tests/packaging/downstream" -B "$tmp/with-cmake" -G Ninja \
      -DCMAKE_PREFIX_PATH="$stage" >/dev/null
cmake --build "$tmp/with-cmake" >/dev/null
"$tmp/with-cmake/downstream" "$tmp/cmake.prn"   # finds the library through its build RUNPATH
check_stream "$tmp/cmake.prn"

flags=$(PKG_CONFIG_PATH=$stage/lib/pkgconfig pkg-config --cflags --libs inkband)
cc -std=c11 -Wall -Wextra -Werror -pedantic "$source/tests/packaging/downstream/main.c" $flags \
   -o "$tmp/with-pkg-config"
run_installed "$tmp/with-pkg-config" "$tmp/pkg-config.prn"
check_stream "$tmp/pkg-config.prn"
cmp "$tmp/cmake.prn" "$tmp/pkg-config.prn" || fail "the two builds printed different streams"

# The man pages render without a warning.
for page in "$stage"/share/man/man*/*; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
echo "install_test: staged install, find_package and pkg-config builds, man pages: ok"
