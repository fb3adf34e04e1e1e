#!/usr/bin/env bash
# build.sh FLAVOUR: configures and builds build/FLAVOUR.
#   release  optimised, warnings as errors
#   sanitize AddressSanitizer + UndefinedBehaviorSanitizer, warnings as errors;
#            -O1 and line tables only: compiles in well under half the time
#            of -O2 -g, and reports still name files and lines
#   thread   the tests labelled "threads" (the module's jobs, the host's
#            threads, lcms2 transforms, the table cache) under ThreadSanitizer,
#            at -O1 with line tables as the sanitize build
#   (both sanitizer builds compile the test programs and the inkband
#   command's option handling unoptimised: see tests/CMakeLists.txt)
#   windows  inkband.dll and its Wine host, cross-built with mingw-w64
# Extra arguments go to cmake's configure step. INKBAND_BUILD_TARGETS, when
# set, names the targets to build (default: all).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
shift || true
case "$flavour" in
  release)  args=(-DCMAKE_BUILD_TYPE=Release -DINKBAND_TESTS_IN_ALL=ON) ;;
  sanitize) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKBAND_SANITIZE=ON -DINKBAND_BENCH=OFF
                  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG") ;;
  thread)   args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DINKBAND_TSAN=ON -DINKBAND_BENCH=OFF
                  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG") ;;
  windows)  args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake) ;;
  *) echo "build.sh: unknown flavour '$flavour'" >&2; exit 2 ;;
esac
cmake -S . -B "build/$flavour" -G Ninja -DINKBAND_WERROR=ON "${args[@]}" "$@" >/dev/null
targets=()
for target in ${INKBAND_BUILD_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "build/$flavour" -j "$(nproc)" "${targets[@]}"
