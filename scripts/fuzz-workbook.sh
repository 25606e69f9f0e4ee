#!/usr/bin/env bash
# Builds the workbook reader's fuzz target with clang (libFuzzer, ASan,
# UBSan) in build-fuzz/ and runs it for a short time over the real
# workbooks of ../shared/corpus and small generated ones.
#   scripts/fuzz-workbook.sh [SECONDS]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=build-fuzz
cmake -S tests/workbook/fuzz -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" workbook_fuzz
corpus="$build/corpus"
mkdir -p "$corpus"
seeds=()
for dir in ../shared/corpus/sheetjs ../shared/corpus/sheetjs/biff5 ../shared/corpus/sheetjs/crlf \
           ../shared/corpus/xlrd ../shared/corpus/boq; do
  [ -d "$dir" ] && seeds+=("$dir")
done
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
log="$build/fuzz.log"
if ! "$build/workbook_fuzz" -max_total_time="$seconds" -max_len=200000 -rss_limit_mb=2048 \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$build/" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "workbook fuzzing failed; the input is in $build/"
  exit 1
fi
tail -n 6 "$log"
