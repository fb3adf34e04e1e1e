#!/usr/bin/env bash
# pappl.sh PREFIX [CC FLAGS]: builds Debian's source of PAPPL with
# packaging/pappl/*.patch applied into PREFIX (a static libpappl.a, its
# headers, pappl.pc, and PAPPL's LICENSE and NOTICE), for inkband-printer-app
# to link. CMake runs it when INKBAND_PATCHED_PAPPL is on; PREFIX is then a
# folder of the build cache that is named after the patches and this script
# (and CC and FLAGS when given), so a change of any rebuilds. CC and FLAGS
# build an instrumented library (the fuzzers'): that compiler, and FLAGS after
# Debian's compile and link flags.
#
# The source comes from `apt-get source` (scripts/setup.sh adds the deb-src
# entry). apt checks the signed Release file, the Sources index against it,
# and each downloaded file against the index. A mirror that lacks Debian's
# patch archive makes apt-get fail after the .dsc and the original tarball
# were fetched: the script then checks both again against the signed index
# itself and builds the original source (with a warning), since Debian's
# patch archive is then nowhere to be had.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:?usage: pappl.sh PREFIX [CC FLAGS]}
compiler=${2:-cc}
extra_flags=${3:-}
source_package=pappl
upstream_version=1.3.1  # the patches are made for it

say() { echo "pappl.sh: $*" >&2; }
die() { say "$*"; exit 1; }

[ -f "$prefix/.complete" ] && exit 0
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9  # one build at a time, for builds configured side by side
[ -f "$prefix/.complete" ] && exit 0

work=$(mktemp -d "$prefix.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/build.log

# The source files apt names for the package, with their SHA256 from the
# signed index: "name hash" lines.
indexed_hashes() {
  apt-get source --print-uris "$source_package" 2>/dev/null |
    awk '$1 ~ /^\x27/ { sub(/^SHA256:/, "", $4); print $2, $4 }'
}

fetch() {
  local hashes
  hashes=$(indexed_hashes || true)
  [ -n "$hashes" ] || die "apt knows no source of '$source_package': run scripts/setup.sh (it adds the deb-src entry and updates apt's lists)"
  (cd "$work" && apt-get source --download-only "$source_package" >>"$log" 2>&1) ||
    say "apt-get source did not fetch every file; checking what it fetched"
  local name hash
  while read -r name hash; do
    if [ -f "$work/$name" ]; then
      echo "$hash  $work/$name" | sha256sum --quiet -c - || die "$name does not match apt's signed index"
    elif [[ $name == *.debian.tar.* ]]; then
      say "WARNING: the mirror has no $name: building the original source without Debian's changes"
    else
      tail -n 5 "$log" >&2
      die "apt-get source did not fetch $name"
    fi
  done <<<"$hashes"
}

unpack() {
  local dsc orig
  dsc=$(echo "$work"/*.dsc)
  grep -q "^Version: $upstream_version-" "$dsc" || die "$(basename "$dsc") is not PAPPL $upstream_version: the patches are made for $upstream_version"
  if ls "$work"/*.debian.tar.* >/dev/null 2>&1; then
    (cd "$work" && dpkg-source --no-copy -x "$dsc" src >>"$log" 2>&1) || die "dpkg-source could not unpack $dsc"
  else
    orig=$(echo "$work"/*.orig.tar.*)
    # dpkg-source checks this against the .dsc; do the same without it.
    awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on { print $1 "  " $3 }' "$dsc" |
      grep " $(basename "$orig")\$" | (cd "$work" && sha256sum --quiet -c -) || die "$(basename "$orig") does not match the .dsc"
    mkdir "$work/src"
    tar -xf "$orig" -C "$work/src" --strip-components=1
  fi
}

apply_patches() {
  local patch
  for patch in "$repo"/packaging/pappl/*.patch; do
    say "applying $(basename "$patch")"
    patch -d "$work/src" -p1 --forward --batch <"$patch" >>"$log" 2>&1 || die "$(basename "$patch") does not apply (see $log)"
  done
}

# Only the library, with the features of Debian's libpappl1 (DNS-SD with
# avahi, TLS with GnuTLS, JPEG, PNG, USB, PAM) and Debian's build flags.
build() {
  local staged=$work/prefix
  say "building libpappl with $compiler $extra_flags (about a minute)"
  (
    cd "$work/src"
    CC=$compiler CFLAGS="$(dpkg-buildflags --get CFLAGS) $extra_flags" CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS) \
      LDFLAGS="$(dpkg-buildflags --get LDFLAGS) $extra_flags" \
      ./configure --prefix="$prefix" --disable-shared --with-dnssd=avahi --with-tls=gnutls \
      --enable-libjpeg --enable-libpng --enable-libusb --enable-libpam
    make -C pappl -j "$(nproc)"
    make -C pappl install BUILDROOT="$staged"
  ) >>"$log" 2>&1 || { tail -n 20 "$log" >&2; die "the build of libpappl failed"; }
  mkdir -p "$staged$prefix/share/doc/pappl"
  cp "$work/src/LICENSE" "$work/src/NOTICE" "$staged$prefix/share/doc/pappl/"
  cp "$log" "$staged$prefix/share/doc/pappl/build.log"
  rm -rf "$prefix"
  mv "$staged$prefix" "$prefix"
  touch "$prefix/.complete"
}

fetch
unpack
apply_patches
build
say "done: $prefix"
