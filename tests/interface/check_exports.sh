#!/usr/bin/env bash
# The library's dynamic symbol table holds exactly the fourteen exports.
set -euo pipefail
lib=$1
expected="OutputClose OutputComplete OutputCompleteThree OutputFlush OutputFlushThree
OutputFormFeed OutputFormFeedThree OutputInit OutputInitPart OutputInitTwo OutputOpen
OutputProduce OutputProduceThree OutputProduceTwo"
# Defined dynamic symbols, less what the toolchain adds to every object
# (sanitizer runtime hooks, init/fini markers).
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' \
  | grep -v -E '^(_init|_fini|_edata|_end|__bss_start|__asan_.*|__odr_asan.*|__sancov.*|___asan.*)$' | sort)
want=$(echo $expected | tr ' ' '\n' | sort)
if [ "$actual" != "$want" ]; then
  echo "exported symbols differ:"; diff <(echo "$want") <(echo "$actual") || true; exit 1
fi
# The six legacy names are one function.
legacy=$(nm -D --defined-only "$lib" | awk '$3 ~ /^Output(Init|Produce|ProduceTwo|Flush|FormFeed|Complete)$/ {print $1}' | sort -u | wc -l)
[ "$legacy" -eq 1 ] || { echo "legacy entries are $legacy functions, not one"; exit 1; }
echo "14 exports, legacy entries share one address"
