#!/usr/bin/env bash
# Builds the data platform's fuzz targets with clang (libFuzzer, ASan, UBSan)
# in build-fuzz-platform/ and runs each for a short time: the model-file
# loader, seeded with the template models, and the unpacking of packed
# projects, seeded with zips of them.
#   scripts/fuzz-platform.sh [SECONDS]   (default 20, per target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=build-fuzz-platform
cmake -S tests/platform/kiro/fuzz -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" kiro_file_fuzz zip_unpack_fuzz kiro-template-builder

# Seeds: every template model, and packed projects holding one.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/kiro" "$seeds/zip" "$build/corpus/kiro" "$build/corpus/zip"
for source in module-data/templates/*.kiroschema; do
  "$build/kiro-template-builder" "$source" "$seeds/kiro/$(basename "$source" .kiroschema).Kiro"
done
python3 - "$seeds" <<'PY'
import sys, zipfile, pathlib
seeds = pathlib.Path(sys.argv[1])
model = (seeds / "kiro" / "Project.Kiro").read_bytes()
with zipfile.ZipFile(seeds / "zip" / "project.Lumo4", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("LumoIntf.Kiro", model)
with zipfile.ZipFile(seeds / "zip" / "folders.Lumo4", "w", zipfile.ZIP_STORED) as z:
    z.writestr("Data/", b"")
    z.writestr("Data/LumoIntf.Kiro", model[:2048])
    z.writestr("Data/Notes/readme.txt", b"notes")
PY

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
status=0
for target in kiro_file_fuzz:kiro zip_unpack_fuzz:zip; do
  name=${target%%:*}; kind=${target##*:}
  log="$build/$name.log"
  if "$build/$name" -max_total_time="$seconds" -max_len=200000 -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$build/$name-" "$build/corpus/$kind" "$seeds/$kind" >"$log" 2>&1; then
    echo "$name: $(grep -E '^#[0-9]+.*DONE' "$log" | tail -n 1)"
  else
    tail -n 60 "$log"
    echo "$name failed; the input is in $build/"
    status=1
  fi
done
exit $status
