#!/usr/bin/env bash
# Builds the workbook reader's fuzz target with clang (libFuzzer, ASan,
# UBSan) in build-fuzz/ and runs it for a short time, seeded with the real
# workbooks of the corpus (the setting LUMO4_CORPUS_DIR: the environment
# variable, else what the fuzz build resolved, cmake/Lumo4Corpus.cmake). A
# missing seed folder is left out with a message, or fails the run under
# LUMO4_REQUIRE_CORPUS=1 (as CI runs it).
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
corpus_dir=${LUMO4_CORPUS_DIR:-$(cat "$build/lumo4-corpus-dir")}
for dir in "$corpus_dir"/sheetjs "$corpus_dir"/sheetjs/biff5 "$corpus_dir"/sheetjs/crlf \
           "$corpus_dir"/xlrd "$corpus_dir"/boq; do
  if [ -d "$dir" ]; then
    seeds+=("$dir")
  elif [ "${LUMO4_REQUIRE_CORPUS:-}" = 1 ]; then
    echo "the seed folder \"$dir\" is missing (LUMO4_REQUIRE_CORPUS=1)" >&2
    exit 1
  else
    echo "the seed folder \"$dir\" is missing: fuzzing without it (set LUMO4_CORPUS_DIR)"
  fi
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
