#!/bin/sh
# Writes the golden dumps the xlsdump test compares with: one file per
# corpus workbook below, named after its path with "/" as "__", ending in
# ".dump" (the plain dump) or ".values.dump" (with --values).
#
#   tests/workbook/golden/make_golden.sh [XLSDUMP]   (default build/out/bin/xlsdump)
#
# Run it from the project root after a change that is meant to alter what the
# reader gives for these files, and commit the new dumps with the change. The
# corpus is the setting LUMO4_CORPUS_DIR: the environment variable, else what
# the build in build/ resolved (cmake/Lumo4Corpus.cmake).
set -eu
here=$(dirname "$0")
xlsdump=${1:-build/out/bin/xlsdump}
corpus=${LUMO4_CORPUS_DIR:-$(cat build/lumo4-corpus-dir 2>/dev/null || true)}
[ -d "$corpus" ] || { echo "the corpus folder \"$corpus\" is missing (set LUMO4_CORPUS_DIR)" >&2; exit 1; }
for spec in boq/boq-1.xls sheetjs/1904/1904.xls sheetjs/ErrorTypes.xls sheetjs/biff5/rich_text_stress.xls \
            xlrd/Formate.xls xlrd/biff4_no_format_no_window2.xls values:boq/boq-1-biff5.xls values:xlrd/ragged.xls; do
  case $spec in
    values:*) file=${spec#values:}; suffix=.values.dump; flag=--values ;;
    *) file=$spec; suffix=.dump; flag= ;;
  esac
  name=$(echo "$file" | sed 's|/|__|g')
  "$xlsdump" "$corpus/$file" $flag > "$here/$name$suffix"
done
