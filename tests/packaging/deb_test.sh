#!/usr/bin/env bash
# The Debian packages: built with CPack from the build folder, their contents
# and dependencies read back with dpkg-deb, and lintian finds no error.
#   deb_test.sh BUILD_DIR PAPPL
# PAPPL is "patched" when the printer app carries its own build of PAPPL
# (then it must not need Debian's libpappl, and ships PAPPL's licence), or
# "system" when it links Debian's.
set -euo pipefail
build=$(cd "$1" && pwd)
pappl=${2:?usage: deb_test.sh BUILD_DIR patched|system}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "deb_test: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }

deb_of() { compgen -G "$tmp/$1_*.deb" | head -n 1 || true; }

# package : files it must hold : what its Depends must name
checks=(
  "libinkband0:usr/lib/libinkband.so.0 usr/share/doc/libinkband0/copyright:libc6"
  "libinkband-dev:usr/include/inkband/output.h usr/lib/libinkband.so usr/lib/pkgconfig/inkband.pc usr/lib/cmake/inkband/inkbandConfig.cmake usr/share/man/man3/libinkband.3.gz:libinkband0"
  "inkband:usr/bin/inkband usr/share/man/man1/inkband.1.gz usr/share/doc/inkband/copyright:libinkband0 inkband-data libpng16-16 libfreetype6 liblcms2-2 fonts-dejavu-core"
  "printer-driver-inkband:usr/lib/cups/filter/rastertoinkband usr/bin/inkband-ppd usr/share/ppd/inkband/inkband-c0.ppd usr/share/man/man8/rastertoinkband.8.gz:libinkband0 inkband-data libcups2 liblcms2-2 cups-filters ghostscript"
)
checks+=("inkband-data:usr/share/inkband/colour-tables.ibt usr/share/doc/inkband-data/copyright:")
app_files="usr/bin/inkband-printer-app usr/lib/systemd/system/inkband-printer-app.service usr/share/man/man1/inkband-printer-app.1.gz"
case $pappl in
  patched) checks+=("inkband-printer-app:$app_files usr/share/doc/inkband-printer-app/pappl/LICENSE:libinkband0 inkband-data libcups2 ghostscript") ;;
  system) checks+=("inkband-printer-app:$app_files:libinkband0 inkband-data libpappl1 ghostscript") ;;
  *) fail "PAPPL is 'patched' or 'system', not '$pappl'" ;;
esac
debs=()
for check in "${checks[@]}"; do
  IFS=: read -r package files depends <<<"$check"
  deb=$(deb_of "$package")
  [ -n "$deb" ] || fail "no package $package (built: $(cd "$tmp" && ls ./*.deb 2>/dev/null))"
  debs+=("$deb")
  contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
  for file in $files; do
    grep -qx "./$file" <<<"$contents" || fail "$package lacks /$file"
  done
  grep -q '^\./usr/local' <<<"$contents" && fail "$package installs under /usr/local"
  field=$(dpkg-deb --field "$deb" Depends)
  for name in $depends; do
    grep -qE "(^|, )$name( |,|$)" <<<"$field" || fail "$package: Depends '$field' lacks $name"
  done
  if [ "$package" = inkband-printer-app ] && [ "$pappl" = patched ] && grep -qE "(^|, )libpappl" <<<"$field"; then
    fail "$package carries its own PAPPL but Depends '$field' names libpappl"
  fi
  if [ "$package" = inkband-printer-app ]; then
    dpkg-deb -x "$deb" "$tmp/app"
    "$(dirname "$0")/service_test.sh" "$tmp/app/usr/lib/systemd/system/inkband-printer-app.service" ||
      fail "$package: its systemd unit is not confined enough"
  fi
  echo "$package: $(dpkg-deb --field "$deb" Version), Depends: $field"
done

# lintian: warnings are printed, errors fail the test.
lintian --no-tag-display-limit "${debs[@]}" >"$tmp/lintian.log" 2>&1 || true
cat "$tmp/lintian.log"
if grep -q '^E: ' "$tmp/lintian.log"; then fail "lintian reports errors"; fi
echo "deb_test: six packages, contents, dependencies and lintian: ok"
