#!/usr/bin/env bash
# Sets up, builds, and prints the built-in test page: the printer stream goes
# to out/testpage.prn, the page decoded from it and seen from reading distance
# (100 dpi) to out/testpage.png, and the picture of its dots, one pixel each,
# to out/testpage-dots.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
mkdir -p out
build/release/tools/inkband/inkband print -o out/testpage.prn --preview out/testpage.png \
  --preview-dots out/testpage-dots.png "$@"
build/release/tools/inkband/inkband inspect out/testpage.prn
