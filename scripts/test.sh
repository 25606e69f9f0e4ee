#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests.
#   scripts/test.sh             the ordinary build (build/)
#   scripts/test.sh --sanitize  with AddressSanitizer and UBSan (build-asan/)
# LUMO4_WERROR=1 builds with warnings as errors (as .ci/run does);
# CMAKE_BUILD_PARALLEL_LEVEL caps the parallel jobs of the build and the
# tests (default: the processor count).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
werror=OFF
case "${LUMO4_WERROR:-}" in 1|ON|on|yes) werror=ON ;; esac
if [ "${1:-}" = "--sanitize" ]; then
  export BUILD_DIR=build-asan
  bash scripts/build.sh -DCMAKE_BUILD_TYPE=Debug -DLUMO4_SANITIZE=ON -DLUMO4_BUILD_BENCH=OFF -DLUMO4_WERROR=$werror
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
  export BUILD_DIR=build
  bash scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMO4_WERROR=$werror
fi
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$jobs" --timeout 600
