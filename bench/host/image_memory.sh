#!/usr/bin/env bash
# image_memory.sh INKBAND BIGIMAGE FOLDER: peak resident memory and CPU time of
# `inkband print` of large images on A4 at 300 and 600 dpi, one line each:
# upright, then turned (EXIF orientation, --landscape, --auto-rotate).
# The images (a 50 MP and a 6 MP JPEG, a 50 MP JPEG whose EXIF says to turn
# it, a 12 MP 16-bit PNG, a 50 MP TIFF in strips, in tiles and in planes) are
# written by BIGIMAGE into FOLDER when missing. INKBAND_BENCH_ARGS adds options to every print.
set -euo pipefail
inkband=$1 bigimage=$2 folder=$3
mkdir -p "$folder"
cd "$folder"
images=(
  "jpeg 8660 5773 50mp.jpg"
  "jpeg 3000 2000 6mp.jpg"
  "jpeg-turned 8660 5773 50mp-exif6.jpg"
  "png16 4240 2832 12mp-16bit.png"
  "tiff 8660 5773 50mp.tif"
  "tiff-tiled 8660 5773 50mp-tiled.tif"
  "tiff-planar 8660 5773 50mp-planar.tif"
)
# An image and the options it is printed with.
prints=(
  "50mp.jpg"
  "6mp.jpg"
  "12mp-16bit.png"
  "50mp.tif"
  "50mp-tiled.tif"
  "50mp-planar.tif"
  "50mp-exif6.jpg"
  "50mp.jpg --landscape"
  "50mp.jpg --auto-rotate"
  "12mp-16bit.png --landscape"
  "50mp.tif --landscape"
  "50mp-tiled.tif --landscape"
  "50mp-planar.tif --landscape"
)
for entry in "${images[@]}"; do
  read -r format width height name <<<"$entry"
  [[ -s $name ]] || "$bigimage" "$format" "$width" "$height" "$name"
done
printf '%-32s %5s %10s %8s\n' print dpi "peak MiB" "cpu s"
for entry in "${prints[@]}"; do
  read -r name options <<<"$entry"
  for dpi in 300 600; do
    # shellcheck disable=SC2086  # the options are words
    /usr/bin/time -f '%M %U %S' -o time.txt "$inkband" print "$name" --resolution "$dpi" $options \
      ${INKBAND_BENCH_ARGS:-} -o print.prn 2>/dev/null
    awk -v name="$entry" -v dpi="$dpi" '{ printf "%-32s %5s %10.1f %8.2f\n", name, dpi, $1 / 1024, $2 + $3 }' time.txt
  done
done
