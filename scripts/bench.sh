#!/usr/bin/env bash
# bench.sh: builds and runs the benchmarks, then tabulates and plots them.
#   coder_bench  the per-row hot path, the fast and the plain coder, memcpy and
#                libtiff's PackBits on the same rows
#   page_bench   whole pages through the shared library's exports, memcpy and
#                libtiff's PackBits on the same pages
# Each program runs once, with its benchmarks in random interleaved order and
# repeated, so that the ratios between them come from one run on one machine.
# Writes build/bench-results.json (both programs' JSON, merged),
# build/bench-table.md (ratios and target verdicts) and
# docs/benchmark-throughput.png.
#
# Environment: BENCH_BUILD (build directory, default build/release),
# BENCH_REPETITIONS (default 5), BENCH_MIN_TIME (seconds per repetition,
# default 0.5), BENCH_FILTER (benchmark regex, default all), BENCH_JOBS
# (compile jobs, default 2). Extra arguments go to both programs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD:-build/release}
repetitions=${BENCH_REPETITIONS:-5}
min_time=${BENCH_MIN_TIME:-0.5}
filter=${BENCH_FILTER:-.}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DINKBAND_WERROR=ON >/dev/null
cmake --build "$build" -j "${BENCH_JOBS:-2}" --target coder_bench page_bench

mkdir -p build docs
common=(--benchmark_enable_random_interleaving=true
        --benchmark_repetitions="$repetitions"
        --benchmark_min_time="$min_time"
        --benchmark_filter="$filter"
        --benchmark_out_format=json)
"$build/bench/coder/coder_bench" "${common[@]}" --benchmark_out=build/bench-coder.json "$@"
"$build/bench/module/page_bench" "${common[@]}" --benchmark_out=build/bench-page.json "$@"

# Debian's interpreter, which has python3-matplotlib.
/usr/bin/python3 scripts/plot_bench.py \
  --inputs build/bench-coder.json build/bench-page.json \
  --results build/bench-results.json \
  --table build/bench-table.md \
  --png docs/benchmark-throughput.png
