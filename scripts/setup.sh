#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; only what is missing.
#   setup.sh            what the build, the tools and the tests need
#   setup.sh --windows  also the mingw-w64 cross compiler and Wine for the DLL
# It also adds a deb-src entry for the machine's Debian mirror, for
# scripts/pappl.sh to fetch Debian's source of PAPPL with `apt-get source`.
set -euo pipefail
packages=(cmake ninja-build ccache g++ pkg-config clang libclang-rt-14-dev
          libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
          libpng-dev libstb-dev libtiff-dev valgrind python3-matplotlib
          cups cups-client cups-daemon cups-filters ghostscript libcups2-dev
          scdoc man-db dpkg-dev file lintian libpappl-dev cups-ipp-utils curl liblcms2-dev
          libfreetype-dev fonts-dejavu-core
          make patch libavahi-client-dev libgnutls28-dev libjpeg-dev libpam0g-dev
          libusb-1.0-0-dev zlib1g-dev argyll chromium)
[ "${1:-}" = "--windows" ] && packages+=(g++-mingw-w64-x86-64 wine wine64)
sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# The Debian mirror's deb entries again as deb-src, unless apt has a deb-src
# entry already.
add_deb_src() {
  local lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list) sources=(/etc/apt/sources.list.d/*.sources)
  if cat "${lists[@]}" 2>/dev/null | grep -q '^[[:space:]]*deb-src[[:space:]]' ||
     cat "${sources[@]}" 2>/dev/null | grep -qi '^Types:.*deb-src'; then
    return 1
  fi
  local dir=/etc/apt/sources.list.d
  cat "${sources[@]}" 2>/dev/null | awk -v RS= -v ORS='\n\n' \
    'tolower($0) ~ /(^|\n)types:[^\n]*deb([ \t]|\n|$)/ && $0 ~ /\/debian/ { sub(/[Tt]ypes:[^\n]*/, "Types: deb-src"); print }' |
    "${sudo_cmd[@]}" tee "$dir/inkband-deb-src.sources" >/dev/null
  cat "${lists[@]}" 2>/dev/null | sed -n 's/^[[:space:]]*deb\([[:space:]].*\/debian.*\)/deb-src\1/p' |
    "${sudo_cmd[@]}" tee "$dir/inkband-deb-src.list" >/dev/null
  local file
  for file in "$dir/inkband-deb-src.sources" "$dir/inkband-deb-src.list"; do
    [ -s "$file" ] || "${sudo_cmd[@]}" rm -f "$file"
  done
  echo "setup: added deb-src entries for Debian's mirror in $dir/inkband-deb-src.*" >&2
}

update=false
add_deb_src && update=true
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) && update=true
if $update; then "${sudo_cmd[@]}" apt-get update -qq; fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  # Only what the packages depend on: their recommendations (desktop audio and
  # video for Wine, printer discovery daemons for CUPS) are not used here.
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
