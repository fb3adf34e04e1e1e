#!/usr/bin/env bash
# Sets up, builds, and prints the built-in test page: the printer stream goes
# to out/testpage.prn and the decoded preview of it to out/testpage.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
mkdir -p out
build/release/tools/inkband/inkband print -o out/testpage.prn --preview out/testpage.png "$@"
build/release/tools/inkband/inkband inspect out/testpage.prn
