#!/usr/bin/env bash
# A JPEG and a tiled TIFF larger decoded than the memory the print may use
# print: their rows are decoded as the page goes down, never the whole image;
# turned too.
#   streaming_test.sh path/to/inkband path/to/bigimage
set -euo pipefail
inkband=$1 bigimage=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# 6000 x 4000 pixels: 72 MB decoded at 8 bits, 144 MB as 16-bit RGB; the
# print is given 64 MiB of address space, libraries and stacks included.
"$bigimage" jpeg 6000 4000 "$dir/photo.jpg"
budget_kib=$((64 * 1024))
for dpi in 300 600; do
  (ulimit -v "$budget_kib"; exec "$inkband" print "$dir/photo.jpg" --resolution "$dpi" -o "$dir/photo.prn") \
    || fail "the photo did not print at $dpi dpi within $budget_kib KiB"
  # The photo fills the printable width (about 7.9 inches), two thirds of it high.
  rows=$("$inkband" inspect "$dir/photo.prn" --json | grep -o '"rows": [0-9]*' | head -1 | grep -o '[0-9]*$')
  [ "$rows" -gt $((dpi * 5)) ] || fail "$rows rows printed at $dpi dpi"
done
# Turned onto the page, it is held at its placed size a band at a time: the
# photo's width becomes the page's height (about 11.3 inches printable).
(ulimit -v "$budget_kib"; exec "$inkband" print "$dir/photo.jpg" --resolution 300 --landscape -o "$dir/turned.prn") \
  || fail "the photo did not print turned within $budget_kib KiB"
rows=$("$inkband" inspect "$dir/turned.prn" --json | grep -o '"rows": [0-9]*' | head -1 | grep -o '[0-9]*$')
[ "$rows" -gt $((300 * 11)) ] || fail "$rows rows printed turned at 300 dpi"
# The same size in tiles of 256 x 256, read a row of tiles at a time.
"$bigimage" tiff-tiled 6000 4000 "$dir/tiles.tif"
for options in "" "--landscape"; do
  # shellcheck disable=SC2086  # the options are words
  (ulimit -v "$budget_kib"; exec "$inkband" print "$dir/tiles.tif" --resolution 300 $options -o "$dir/tiles.prn") \
    || fail "the tiled TIFF did not print ${options:-upright} within $budget_kib KiB"
  rows=$("$inkband" inspect "$dir/tiles.prn" --json | grep -o '"rows": [0-9]*' | head -1 | grep -o '[0-9]*$')
  [ "$rows" -gt $((300 * 5)) ] || fail "$rows rows of the tiled TIFF printed ${options:-upright}"
done
echo "streaming: printed within $budget_kib KiB"
