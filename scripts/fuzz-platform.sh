#!/usr/bin/env bash
# Builds the platform's fuzz targets with clang (libFuzzer, ASan, UBSan) in
# build-fuzz-platform/ and runs each for a short time: the model-file loader,
# seeded with the template models and models holding the largest
# identifiers; the unpacking of packed projects, seeded with zips of them;
# the filter parser, seeded with filter texts, deep ones among them; the
# takeoff server, seeded with small takeoff projects; and the data packets,
# seeded with the packets the server hands out for them and with values at
# the edges of their types.
#   scripts/fuzz-platform.sh [SECONDS]   (default 20, per target)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
build=build-fuzz-platform
cmake -S tests/platform/kiro/fuzz -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" kiro_file_fuzz zip_unpack_fuzz kiro_filter_fuzz tofa_server_fuzz data_packet_fuzz \
  kiro-template-builder data-packet-seeds

# Seeds: every template model, and packed projects holding one.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/kiro" "$seeds/zip" "$seeds/filter" "$seeds/tofa" "$seeds/packet"
for kind in kiro zip filter tofa packet; do mkdir -p "$build/corpus/$kind"; done
for source in module-data/templates/*.kiroschema; do
  "$build/kiro-template-builder" "$source" "$seeds/kiro/$(basename "$source" .kiroschema).Kiro"
done
python3 - "$seeds" <<'PY'
import sys, zipfile, pathlib, shutil, sqlite3
seeds = pathlib.Path(sys.argv[1])
# The largest identifier a table numbers on from, and the one beyond it.
for name, largest in (("last-id.Kiro", 2**63 - 2), ("beyond-last-id.Kiro", 2**63 - 1)):
    shutil.copy(seeds / "kiro" / "Project.Kiro", seeds / "kiro" / name)
    with sqlite3.connect(seeds / "kiro" / name) as db:
        db.execute('UPDATE "BusinessDB/FBFX:BQItemTitle" SET ID = ? WHERE ID = 0', (largest,))
    db.close()
model = (seeds / "kiro" / "Project.Kiro").read_bytes()
with zipfile.ZipFile(seeds / "zip" / "project.Lumo4", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("LumoIntf.Kiro", model)
with zipfile.ZipFile(seeds / "zip" / "beyond-last-id.Lumo4", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("LumoIntf.Kiro", (seeds / "kiro" / "beyond-last-id.Kiro").read_bytes())
filters = [
    "IsChecked", "UpdateMode <> 0", "(Length(Code)=12) and (Pos('010101001', Code) > 0)", "Description='it''s'",
    "ID in [1,3]", "not IsChecked", "QuantityExpr * 2 - -1 > 5 / 2", "~BQItemID.IsMeasureItem",
    "~NormItemID.~BQItemID.Code = 'ABC' or Amount >= 1.5",
    "(" * 99999 + "ID = 1" + ")" * 99999,  # far beyond the nesting the parser takes
    "ID = 1" + " or ID = 1" * 19000,       # a chain far beyond the one it takes
]
for i, text in enumerate(filters):
    (seeds / "filter" / f"filter-{i}.txt").write_text(text, encoding="utf-8")
with zipfile.ZipFile(seeds / "zip" / "folders.Lumo4", "w", zipfile.ZIP_STORED) as z:
    z.writestr("Data/", b"")
    z.writestr("Data/LumoIntf.Kiro", model[:2048])
    z.writestr("Data/Notes/readme.txt", b"notes")
PY

# Takeoff projects on small pages: the sample in each bid mode, one in WAL
# mode, one with the extreme ids, one whose bill items are a view.
takeoff() {
  { echo "PRAGMA page_size = 512;"; cat tests/support/tofa/project.sql; echo "$2"; } | sqlite3 "$seeds/tofa/$1.Tofa" >/dev/null
}
for mode in 0 1 2 3; do takeoff "mode$mode" "UPDATE \"Project\" SET \"BidMode\" = $mode;"; done
takeoff wal "PRAGMA journal_mode = WAL;"
takeoff extreme-ids "UPDATE \"BillItem\" SET \"ID\" = 9223372036854775807 WHERE \"ID\" = 1;
UPDATE \"BillItem\" SET \"ID\" = -9223372036854775808 WHERE \"ID\" = 2;
UPDATE \"WorkItemNormItemSum\" SET \"BillItemID\" = 9223372036854775807, \"WorkItemID\" = 9223372036854775807;
UPDATE \"Project\" SET \"BidMode\" = 2147483648;"
takeoff view "ALTER TABLE \"BillItem\" RENAME TO \"b\"; CREATE VIEW \"BillItem\" AS SELECT * FROM \"b\";"
"$build/data-packet-seeds" "$seeds/packet" "$seeds"/tofa/mode*.Tofa "$seeds/tofa/extreme-ids.Tofa" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
status=0
for target in kiro_file_fuzz:kiro zip_unpack_fuzz:zip kiro_filter_fuzz:filter tofa_server_fuzz:tofa \
    data_packet_fuzz:packet; do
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
