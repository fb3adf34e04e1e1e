#!/usr/bin/env bash
# test.sh: the full run, as CI does it. Sets up, builds and runs every test:
# the release build (with the Windows DLL under Wine), then the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the thread test
# under ThreadSanitizer, valgrind on the print command, and the fuzzers.
#
# test.sh --quick: the edit-build-test loop. Builds build/release and runs its
# tests, nothing else: no package installs, no Windows build, no sanitizers.
# Extra arguments go to ctest (e.g. -R 'Produce|CallState').
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  --quick)
    shift
    bash scripts/build.sh release
    echo "== tests (release)"
    exec ctest --test-dir build/release --output-on-failure -j "$(nproc)" "$@" ;;
  "") ;;
  *) echo "test.sh: unknown argument '$1' (the only one is --quick)" >&2; exit 2 ;;
esac

bash scripts/setup.sh --windows
bash scripts/build.sh windows
for flavour in release sanitize; do
  extra=()
  [ "$flavour" = release ] && extra=(-DINKBAND_WINDOWS_BUILD="$PWD/build/windows")
  bash scripts/build.sh "$flavour" "${extra[@]}"
  echo "== tests ($flavour)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "build/$flavour" --output-on-failure -j "$(nproc)"
done
bash scripts/build.sh thread
echo "== tests (thread)"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/thread --output-on-failure -R '^Threads\.'

echo "== valgrind memcheck: inkband print of the test page"
for mode in c0-a0-b0-d0-l10 c51-a0-b0-d0-l0; do
  valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
    build/release/tools/inkband/inkband print --resolution 150 --mode "$mode" -o build/valgrind.prn
done
echo "valgrind: no errors"

echo "== fuzzers"
bash fuzz/build_and_run.sh 60
