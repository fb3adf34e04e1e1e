#!/usr/bin/env bash
# test.sh: the full run, as CI does it. Sets up, builds and runs every test
# once, in the build that catches its faults (labels: tests/CMakeLists.txt):
#   release   colour accuracy, the packages, the Windows DLL under Wine and
#             the service tests with large jobs (labels colour, package,
#             windows, large); builds no other test program, and writes the
#             built-in colour tables the other builds copy
#   sanitize  AddressSanitizer and UndefinedBehaviorSanitizer: every other
#             test (memory faults show on small inputs as on large ones)
#   thread    the tests labelled "threads" under ThreadSanitizer
# then valgrind on the print command, and the fuzzers' bounded runs. The
# sanitize, thread and fuzzer builds run at a lower priority while tests run.
#
# test.sh --quick: the edit-build-test loop. Builds build/release and runs its
# tests but the slow colour-accuracy, service, browser, large and package
# ones: no package installs, no Windows build, no sanitizers.
# Extra arguments go to ctest (e.g. -R 'Produce|CallState').
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
# Each phase line gives the wall-clock time and the CPU time (user + system)
# of the run's finished commands so far: on a machine shared with other work
# the wall-clock figures alone mislead.
phase() {
  local ticks
  ticks=$(awk '{ print $16 + $17 }' "/proc/$$/stat")
  echo "== $1 (at $((SECONDS - start)) s, $((ticks / $(getconf CLK_TCK))) s of CPU)"
}

case "${1:-}" in
  --quick)
    shift
    bash scripts/build.sh release
    phase "tests (release, quick)"
    exec ctest --test-dir build/release --output-on-failure -j "$(nproc)" -LE 'colour|service|browser|large|package|windows' "$@" ;;
  "") ;;
  *) echo "test.sh: unknown argument '$1' (the only one is --quick)" >&2; exit 2 ;;
esac

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       TSAN_OPTIONS=halt_on_error=1
tables=$PWD/build/release/share/inkband/colour-tables.ibt

# Every compile goes through ccache (scripts/setup.sh installs it), so that a
# later run, from a clone anywhere, compiles only what changed: paths are
# taken relative to the clone, also in the debug information, which ccache
# then hashes in place of the build folder.
export CCACHE_BASEDIR=$PWD CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
# Precompiled headers are cached too; the clone's files are all new.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CFLAGS="${CFLAGS:-} -fdebug-prefix-map=$PWD=." CXXFLAGS="${CXXFLAGS:-} -fdebug-prefix-map=$PWD=."

# Builds that run while tests do, each in a process group of its own (so
# that a failed run stops it whole) with its output in build/NAME.log.
declare -A background_pids=()
stop_background() {
  local pid
  for pid in "${background_pids[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
}
trap stop_background EXIT
# in_background NAME NICENESS COMMAND...
in_background() {
  local name=$1 niceness=$2
  shift 2
  set -m
  nice -n "$niceness" "$@" </dev/null >"build/$name.log" 2>&1 &
  background_pids[$name]=$!
  set +m
}
# finish_background NAME: waits for it, prints its log, stops on a failure.
# Waited for, it is what the run waits on: back to the tests' priority (where
# the user may raise it), not left behind other work on a shared machine.
finish_background() {
  local name=$1 status=0
  renice -n 0 -g "${background_pids[$name]}" >/dev/null 2>&1 || true
  wait "${background_pids[$name]}" || status=$?
  unset "background_pids[$name]"
  cat "build/$name.log"
  if [ "$status" -ne 0 ]; then
    echo "test.sh: $name failed (exit status $status)" >&2
    exit "$status"
  fi
}

phase "set-up"
bash scripts/setup.sh --windows
phase "build (windows)"
bash scripts/build.sh windows
release_only='colour|package|windows|large'
phase "build (release)"
# The library, the tools and the programs of the release-only tests: the
# other test programs are built (and run) under the sanitizers.
INKBAND_BUILD_TARGETS="all release_tests" \
  bash scripts/build.sh release -DINKBAND_WINDOWS_BUILD="$PWD/build/windows" \
  -DINKBAND_TESTS_IN_ALL=OFF -DINKBAND_RELEASE_LABELS="$release_only"

# The release tests leave cores idle while they wait on their servers: the
# other builds take them up, at a lower priority than the tests, so that the
# tests keep their pace. The sanitize build, needed first, comes before the
# thread build and the fuzzers' (nice 10 has seven times the share of 19).
in_background build-sanitize 10 bash scripts/build.sh sanitize -DINKBAND_TABLES_FROM="$tables"
in_background build-thread 19 env INKBAND_BUILD_TARGETS="thread_tests host_thread_tests inkband_colour_tables" \
  bash scripts/build.sh thread -DINKBAND_TABLES_FROM="$tables"
in_background build-fuzz 19 bash fuzz/build_and_run.sh --build-only

phase "tests (release: $release_only)"
ctest --test-dir build/release --output-on-failure -j "$(nproc)" -L "$release_only"

phase "build (sanitize): the rest"
finish_background build-sanitize
phase "tests (sanitize)"
ctest --test-dir build/sanitize --output-on-failure -j "$(nproc)" -LE "$release_only"

phase "builds (thread, fuzzers): the rest"
finish_background build-thread
finish_background build-fuzz
phase "tests (thread)"
ctest --test-dir build/thread --output-on-failure -j "$(nproc)" -L threads

phase "valgrind memcheck: inkband print of the test page"
for mode in c0-a0-b0-d0-l10 c51-a0-b0-d0-l0; do
  valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
    build/release/tools/inkband/inkband print --resolution 150 --mode "$mode" -o build/valgrind.prn
done
echo "valgrind: no errors"

phase "fuzzers"
bash fuzz/build_and_run.sh 30
phase "done"
