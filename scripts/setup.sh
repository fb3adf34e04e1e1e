#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; only what is missing.
#   setup.sh            what the build, the tools and the tests need
#   setup.sh --windows  also the mingw-w64 cross compiler and Wine for the DLL
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config clang libclang-rt-14-dev
          libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
          libpng-dev libstb-dev libtiff-dev valgrind python3-matplotlib
          cups cups-client cups-daemon cups-filters ghostscript libcups2-dev
          scdoc man-db dpkg-dev file lintian libpappl-dev cups-ipp-utils curl liblcms2-dev zlib1g-dev)
[ "${1:-}" = "--windows" ] && packages+=(g++-mingw-w64-x86-64 wine wine64)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
