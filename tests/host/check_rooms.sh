#!/bin/bash
# The host's rooms include only themselves and the rooms below them:
#   print -> pages -> colour -> raster -> image -> output
# and no two parts of the host (a header with its source file) include each
# other, directly or round a longer loop. Every file of the host lives in a
# room.
# Usage: check_rooms.sh HOST_DIR
set -u
host=$1
rooms=(print pages colour raster image output)
rank() {
    local i
    for i in "${!rooms[@]}"; do [[ ${rooms[$i]} == "$1" ]] && { echo "$i"; return; }; done
    echo -1
}
status=0

# Every source file is in a room (the build file and the README may stay at
# the top).
while read -r file; do
    relative=${file#"$host"/}
    room=${relative%%/*}
    if [[ $relative != "$room"/* || ${relative#*/} == */* ]] || (( $(rank "$room") < 0 )); then
        echo "$relative is in no room"
        status=1
    fi
done < <(find "$host" -type f \( -name '*.h' -o -name '*.cpp' \))

# Upward includes; each include also becomes an edge "part included-part".
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for dir in "${rooms[@]}"; do
    own=$(rank "$dir")
    for file in "$host/$dir"/*.h "$host/$dir"/*.cpp; do
        [[ -e $file ]] || continue
        part="$dir/$(basename "${file%.*}")"
        while read -r room name; do
            other=$(rank "$room")
            if (( other < 0 )); then
                echo "${file#"$host"/} includes host/$room/, which is no room"
                status=1
            elif (( other < own )); then
                echo "${file#"$host"/} includes host/$room/$name.h, a room above $dir/"
                status=1
            fi
            [[ $room/$name != "$part" ]] && echo "$part $room/$name" >>"$edges"
        done < <(sed -n 's|^#include "host/\([a-z]*\)/\([a-z_]*\)\.h".*|\1 \2|p' "$file")
        if grep -q '^#include "host/[a-z_]*\.h"' "$file"; then
            echo "${file#"$host"/} includes a header outside the rooms"
            status=1
        fi
    done
done

# A loop between parts: tsort names it.
if ! tsort "$edges" >/dev/null 2>"$edges.loop"; then
    echo "the host's parts include each other in a loop:"
    grep -v 'input contains a loop' "$edges.loop" | sed 's/^tsort: /  /'
    status=1
fi
rm -f "$edges.loop"
exit $status
