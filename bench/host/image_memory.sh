#!/usr/bin/env bash
# image_memory.sh INKBAND BIGIMAGE FOLDER: peak resident memory and CPU time of
# `inkband print` of large images on A4 at 300 and 600 dpi, one line each.
# The images (a 50 MP and a 6 MP JPEG, a 12 MP 16-bit PNG, a 50 MP TIFF) are
# written by BIGIMAGE into FOLDER when missing. INKBAND_BENCH_ARGS adds
# options to every print (e.g. --auto-rotate).
set -euo pipefail
inkband=$1 bigimage=$2 folder=$3
mkdir -p "$folder"
cd "$folder"
images=(
  "jpeg 8660 5773 50mp.jpg"
  "jpeg 3000 2000 6mp.jpg"
  "png16 4240 2832 12mp-16bit.png"
  "tiff 8660 5773 50mp.tif"
)
for entry in "${images[@]}"; do
  read -r format width height name <<<"$entry"
  [[ -s $name ]] || "$bigimage" "$format" "$width" "$height" "$name"
done
printf '%-16s %5s %10s %8s\n' image dpi "peak MiB" "cpu s"
for entry in "${images[@]}"; do
  read -r _ _ _ name <<<"$entry"
  for dpi in 300 600; do
    # shellcheck disable=SC2086  # the extra options are words
    /usr/bin/time -f '%M %U %S' -o time.txt "$inkband" print "$name" --resolution "$dpi" ${INKBAND_BENCH_ARGS:-} \
      -o print.prn 2>/dev/null
    awk -v name="$name" -v dpi="$dpi" '{ printf "%-16s %5s %10.1f %8.2f\n", name, dpi, $1 / 1024, $2 + $3 }' time.txt
  done
done
