#!/usr/bin/env bash
# build_and_run.sh SECONDS: builds the fuzzers with clang in build/fuzz and runs
# each for SECONDS seconds from its seed corpus and dictionary. New inputs go
# to build/fuzz/corpus/NAME, crashes to build/fuzz/artifacts/. Exits non-zero
# when a fuzzer finds a fault. Fuzzers run side by side, one per core (each
# is one process), each with its own log, printed when it ends.
# build_and_run.sh --build-only: the build alone (scripts/test.sh makes it
# while tests run).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/build_and_run.sh SECONDS|--build-only}

# fuzzer binary : its sources under fuzz/
fuzzers=("decode_fuzzer:stream" "api_fuzzer:api" "image_fuzzer:host" "document_fuzzer:printerapp"
         "requests_fuzzer:printerapp-requests")

# Only the fuzzers: the libraries they use are built as their dependencies
# (the module's shared library cannot link with libFuzzer's instrumentation).
# -O1 with line tables: reports name files and lines, and the build takes
# much less time than at -O2 -g for little fewer runs a second.
CC=clang CXX=clang++ cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" >/dev/null
cmake --build build/fuzz -j 2 --target "${fuzzers[@]%%:*}"
[ "$seconds" = --build-only ] && exit 0
mkdir -p build/fuzz/artifacts

run_fuzzer() {
  local name=$1 dir=$2
  mkdir -p "build/fuzz/corpus/$name"
  local extra=()
  # libcups callocs a row buffer of the header's cupsBytesPerLine (up to 4 GB)
  # while it reads a header, before our checks see it; the pages are never
  # touched, so only the size of one allocation is lifted, not the RSS limit.
  [ "$name" = document_fuzzer ] && extra=(-malloc_limit_mb=4200)
  # A job of the printer application builds its colour table when no table
  # file has it: seconds under the sanitizers, past -timeout. The release
  # build's table file, where there is one, saves that.
  local tables=$PWD/build/release/share/inkband
  [ -f "$tables/colour-tables.ibt" ] && export INKBAND_DATA_DIR=$tables
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 "${extra[@]}" \
      -print_final_stats=1 $(ls "$dir"/*.dict 2>/dev/null | sed 's/^/-dict=/') \
      -artifact_prefix=build/fuzz/artifacts/ \
      "build/fuzz/corpus/$name" "$dir/corpus"
}

# Waits for the oldest running fuzzer, prints its log and notes a failure.
failed=()
running=()
wait_oldest() {
  local entry=${running[0]}
  running=("${running[@]:1}")
  local pid=${entry%%:*} name=${entry#*:}
  local status=0
  wait "$pid" || status=$?
  echo "== $name: ${seconds}s (exit status $status)"
  cat "build/fuzz/$name.log"
  [ "$status" -eq 0 ] || failed+=("$name")
}

parallel=$(nproc)
for entry in "${fuzzers[@]}"; do
  name=${entry%%:*}
  [ "${#running[@]}" -lt "$parallel" ] || wait_oldest
  run_fuzzer "$name" "fuzz/${entry#*:}" >"build/fuzz/$name.log" 2>&1 &
  running+=("$!:$name")
done
while [ "${#running[@]}" -gt 0 ]; do wait_oldest; done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzers that found a fault: ${failed[*]} (inputs in build/fuzz/artifacts/)" >&2
  exit 1
fi
