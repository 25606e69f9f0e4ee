#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: a fresh project
# under build/sample, the sample bill (a workbook the project makes itself)
# imported into it by the Excel import command, driven headless by
# scripts/sample-import.txt, and the imported bill items printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=build bash scripts/build.sh -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Debian's python3 carries xlwt (python3-xlwt); prefer it to another one first in PATH.
PYTHON=python3
[ -x /usr/bin/python3 ] && PYTHON=/usr/bin/python3
rm -rf build/sample
mkdir -p build/sample
"$PYTHON" scripts/make-sample-workbooks.py build/sample
./build/out/bin/lumo4-host new build/sample/sample.Lumo4
./build/out/bin/lumo4-host --project build/sample/sample.Lumo4 --program-folder build/sample \
  --script scripts/sample-import.txt import-excel
sqlite3 -header -column build/sample/sample.Lumo4 \
  'SELECT t.Code AS chapter, i.Code, i.Description, i.Unit, i.QuantityExpr
     FROM "BusinessDB/FBFX:BQItem" i LEFT JOIN "BusinessDB/FBFX:BQItemTitle" t ON t.ID = i.BQItemTitleID
     ORDER BY i.ID;'
