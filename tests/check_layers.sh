#!/bin/bash
# Each layer of the module includes only itself and the layers below it:
#   interface -> intake -> encoding -> modes -> context
# Usage: check_layers.sh SRC_DIR
set -u
layers=(interface intake encoding modes context)
rank() {
    local i
    for i in "${!layers[@]}"; do [[ ${layers[$i]} == "$1" ]] && { echo "$i"; return; }; done
    echo -1
}
status=0
for dir in "${layers[@]}"; do
    own=$(rank "$dir")
    for file in "$1/$dir"/*; do
        while read -r included; do
            other=$(rank "$included")
            if (( other >= 0 && other < own )); then
                echo "${file#"$1"/} includes $included/, a layer above $dir/"
                status=1
            fi
        done < <(sed -n 's|^#include "\([a-z]*\)/.*|\1|p' "$file")
    done
done
exit $status
