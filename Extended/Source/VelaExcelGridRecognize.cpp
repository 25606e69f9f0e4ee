// Column and row recognition of the mapping grid: which data columns hold
// which fields, and which data rows are of which record types.

#include <algorithm>
#include <vector>

#include "GridAssert.h"
#include "VelaExcelGrid.h"
#include "VelaExcelGridRules.h"

namespace {

// A field maps to a column only with a score of at least this (of 100).
constexpr int kFieldScoreThreshold = 34;

// One field's answer for one column.
struct TFieldMapKeyValue {
    int Key = 0;        // the score
    int Row = -1;       // index of the header cell among the data cells
    int FieldIndex = -1;
};

}  // namespace

void TVelaExcelGrid::RecognizeFields() {
    HeaderBottomRow = HeaderRow;
    const int firstDataRow = HeaderRow + 1;
    std::vector<TFieldMapKeyValue> items(static_cast<std::size_t>(Fields.Count()));
    std::vector<std::string> cells;
    for (int col = FirstDataCol(); col < InnerGrid->ColCount(); ++col) {
        // The column's caption goes with its list: a column that ends without
        // a field must not go on showing the one it had.
        if (TRefMappedFields* list = ColumnFields(col)) {
            list->Clear();
            InnerGrid->SetCell(col, 0, "");
        }

        cells.clear();
        for (int row = firstDataRow; row < InnerGrid->RowCount(); ++row)
            cells.emplace_back(InnerGrid->CellText(col, row));

        for (int i = 0; i < Fields.Count(); ++i) {
            TFieldMapKeyValue& item = items[static_cast<std::size_t>(i)];
            item = TFieldMapKeyValue{};
            const TMappedField* field = Fields.Items(i);
            if (!field->Visible) continue;
            std::int32_t row = -1;
            item.Key = field->Rule()->Match(cells, row) & 0x7F;
            item.Row = row;
            item.FieldIndex = i;
        }
        // Highest score first; among equal scores the field that comes first.
        std::vector<TFieldMapKeyValue> ranked = items;
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const TFieldMapKeyValue& a, const TFieldMapKeyValue& b) { return a.Key > b.Key; });
        for (const TFieldMapKeyValue& item : ranked) {
            if (item.Key < kFieldScoreThreshold) break;
            VELA_GRID_ASSERT(item.Row != -1, "a field rule scored without a header row");
            HeaderBottomRow = std::max(HeaderBottomRow, firstDataRow + item.Row);
            MapFieldToColumn(col, Fields.Items(item.FieldIndex));
            if (!AllowMultiFields) break;
        }
    }
    InnerGrid->SetRowSuitHeight(0);
    BuildCodeIndex();
}

void TVelaExcelGrid::RecognizeRecords() {
    ComPtr<IVEGRecordIterator> records = GetOriginRecords();
    for (records->First(); !records->IsDone(); records->Next()) {
        ComPtr<IVEGRecord> record = records->CurrentItem();
        record->SetSelected(false);
        record->SetRecordTypeName("");
        for (const TMappedRecord* recordType : Records) {
            IMapRecordRule* rule = recordType->Rule();
            if (!rule || !rule->Match(record.Get(), record->GetID())) continue;
            // Names hold no "," and, as the rule loader ensures, nothing the
            // delimited form of the cell would quote or split at, so the
            // plain join is that form.
            const std::string names = record->GetRecordTypeName();
            if (names.empty()) {
                record->SetRecordTypeName(recordType->Name());
                record->SetSelected(true);
            } else {
                record->SetRecordTypeName(names + "," + recordType->Name());
            }
            if (!AllowMultiRecords) break;
        }
    }
    InnerGrid->InvalidateCol(1);
    InnerGrid->InvalidateCol(2);
}
