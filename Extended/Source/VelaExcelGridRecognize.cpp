// Column and row recognition of the mapping grid: which data columns hold
// which fields, and which data rows are of which record types.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GridAssert.h"
#include "VEGRecords.h"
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

using TColumnAnswers = std::vector<TFieldMapKeyValue>;

// Highest score first; among equal scores the field that comes first.
TColumnAnswers Ranked(TColumnAnswers answers) {
    std::stable_sort(answers.begin(), answers.end(),
                     [](const TFieldMapKeyValue& a, const TFieldMapKeyValue& b) { return a.Key > b.Key; });
    return answers;
}

// The first line of the header block, as an index among the data cells: the
// line that holds the header cells of the most columns (each column counted
// with the field it would take), the upper one among equals; 0 when no
// column has a field. Lines above it (the table's title, the project line
// with its labels such as "单位工程：") are no header, whatever they hold.
int HeaderBlockTop(const std::vector<TColumnAnswers>& columns) {
    std::map<int, int> columnsByLine;
    for (const TColumnAnswers& answers : columns) {
        const TColumnAnswers ranked = Ranked(answers);
        if (!ranked.empty() && ranked.front().Key >= kFieldScoreThreshold && ranked.front().Row >= 0)
            ++columnsByLine[ranked.front().Row];
    }
    int top = 0;
    int most = 0;
    for (const auto& [line, count] : columnsByLine)
        if (count > most) {
            top = line;
            most = count;
        }
    return top;
}

// The grid's data rows for the record rules, one row at a time; values are
// read as a record of the row reads them.
class TGridRuleRows final : public TRecordRuleRows {
public:
    explicit TGridRuleRows(TVelaExcelGrid& grid) : grid_(grid) {}
    void SetRow(int row) { row_ = row; }

    int ColumnOf(const std::string& fieldCode) const override { return grid_.FindCodeColumn(fieldCode); }

    std::string_view Value(int column, const std::string& fieldCode) override {
        if (row_ <= grid_.HeaderRow) return {};
        if (column < 0) {
            if (grid_.OnGetValueError) grid_.OnGetValueError(&grid_, fieldCode);
            return {};
        }
        return grid_.InnerGrid->CellText(column, row_);
    }

private:
    TVelaExcelGrid& grid_;
    int row_ = -1;
};

// One record type's rule over the rows: its row matcher, made when a row
// first asks the rule (as a record's first Match would find the rule), or,
// for a rule without one, the rule asked record by record.
class TRecordTypeMatcher {
public:
    explicit TRecordTypeMatcher(const TMappedRecord& recordType) : recordType_(recordType) {}

    const std::string& Name() const { return recordType_.Name(); }

    // Whether the rule reads the rows through a row matcher only, which
    // reads nothing but the data columns; false once it is known to ask
    // record by record.
    bool ReadsDataColumnsOnly() const {
        IMapRecordRule* rule = recordType_.Rule();
        if (!rule || matcher_) return true;
        return !asked_ && ComPtr<IMapRecordRule>(rule).As<IMapRecordRowsRule>();
    }

    // beforeRecord runs before the rule is asked with a record of the row.
    template <class BeforeRecord>
    bool Match(TVelaExcelGrid& grid, TGridRuleRows& rows, int row, BeforeRecord&& beforeRecord) {
        IMapRecordRule* rule = recordType_.Rule();
        if (!rule) return false;
        if (!asked_) {
            asked_ = true;
            if (ComPtr<IMapRecordRowsRule> rowsRule = ComPtr<IMapRecordRule>(rule).As<IMapRecordRowsRule>())
                matcher_ = rowsRule->ForRows(rows);
        }
        if (matcher_) return matcher_->Match();
        beforeRecord();
        ComPtr<IVEGRecord> record(new TVEGOriginRecord(grid, row));
        return rule->Match(record.Get(), record->GetID());
    }

private:
    const TMappedRecord& recordType_;
    bool asked_ = false;
    std::unique_ptr<TRecordRowMatcher> matcher_;
};

}  // namespace

TFieldRuleCells TVelaExcelGrid::ColumnCells(int col, int fromRow) const {
    const int rowCount = InnerGrid->RowCount();
    std::vector<std::string_view> texts;
    if (fromRow >= rowCount) return TFieldRuleCells(std::move(texts));
    // A column out of the grid raises the list index error, as each cell's
    // read does; the rows are read straight down the storage.
    if (fromRow < 0) (void)InnerGrid->CellText(col, fromRow);
    texts.resize(static_cast<std::size_t>(rowCount - fromRow));
    std::string_view* const out = texts.data();
    InnerGrid->Storage().VisitColumn(col, fromRow, rowCount, [out, fromRow](int row, std::string_view text) {
        out[row - fromRow] = text;
        return true;
    });
    return TFieldRuleCells(std::move(texts));
}

void TVelaExcelGrid::RecognizeFields() {
    HeaderBottomRow = HeaderRow;
    const int firstDataRow = HeaderRow + 1;
    const int firstCol = FirstDataCol();
    const int colCount = std::max(0, InnerGrid->ColCount() - firstCol);

    // Every visible field's answer for every column, over the whole column.
    // No cell changes before the last rule has scored: the captions of the
    // columns are written at the end.
    std::vector<TColumnAnswers> columns(static_cast<std::size_t>(colCount));
    for (int c = 0; c < colCount; ++c) {
        const TFieldRuleCells cells = ColumnCells(firstCol + c, firstDataRow);
        TColumnAnswers& answers = columns[static_cast<std::size_t>(c)];
        answers.resize(static_cast<std::size_t>(Fields.Count()));
        for (int i = 0; i < Fields.Count(); ++i) {
            TFieldMapKeyValue& item = answers[static_cast<std::size_t>(i)];
            const TMappedField* field = Fields.Items(i);
            if (!field->Visible) continue;
            std::int32_t row = -1;
            item.Key = field->Rule()->Match(cells, row) & 0x7F;
            item.Row = row;
            item.FieldIndex = i;
        }
    }

    // An answer found above the header block is asked again of the block
    // alone: the field may have its header cell further down, or none.
    const int top = HeaderBlockTop(columns);
    for (int c = 0; c < colCount && top > 0; ++c) {
        TFieldRuleCells block;
        for (TFieldMapKeyValue& item : columns[static_cast<std::size_t>(c)]) {
            if (item.Row < 0 || item.Row >= top) continue;
            if (block.empty()) block = ColumnCells(firstCol + c, firstDataRow + top);
            std::int32_t row = -1;
            item.Key = Fields.Items(item.FieldIndex)->Rule()->Match(block, row) & 0x7F;
            item.Row = row < 0 ? -1 : top + row;
        }
    }

    for (int c = 0; c < colCount; ++c) {
        const int col = firstCol + c;
        // The column's caption goes with its list: a column that ends without
        // a field must not go on showing the one it had.
        if (TRefMappedFields* list = ColumnFields(col)) {
            list->Clear();
            InnerGrid->SetCell(col, 0, "");
        }
        for (const TFieldMapKeyValue& item : Ranked(columns[static_cast<std::size_t>(c)])) {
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
    TGridRuleRows rows(*this);
    std::vector<TRecordTypeMatcher> types;
    types.reserve(Records.Count());
    for (const TMappedRecord* recordType : Records) types.emplace_back(*recordType);

    // Each data row as its origin record: unticked and untyped, then typed
    // by the rules in the order of Records. The cells are written as the
    // record would write them; the two columns are repainted once, at the end.
    const int rowCount = InnerGrid->RowCount();
    // The records a row set aside go with its new type; with none set aside
    // anywhere there is nothing to look up.
    const auto dropSetAside = [this](int row) {
        if (!setAsideRecords_.empty()) setAsideRecords_.erase(row);
    };
    // While no rule can read a row's tick and types (every rule reads the
    // data columns through its row matcher, and no handler of a value error
    // may look at the grid), the two cells are written once, with what the
    // row's types so far make of them, when its last type is asked or a
    // rule raises. A rule asked with a record of the row, or a tick refused,
    // has them written first and the rest of the row written as it goes.
    std::string names;
    bool matched = false;
    bool shown = true;
    const auto show = [&](int row) {
        if (shown) return;
        shown = true;
        InnerGrid->SetCell(kSelectCol, row, matched ? "T" : "F");
        InnerGrid->SetCell(kRecordTypeCol, row, matched ? std::string_view(names) : std::string_view());
    };
    for (int row = HeaderRow + 1; row < rowCount; ++row) {
        rows.SetRow(row);
        dropSetAside(row);
        names.clear();
        matched = false;
        shown = OnGetValueError || !std::all_of(types.begin(), types.end(), [](const TRecordTypeMatcher& type) {
                    return type.ReadsDataColumnsOnly();
                });
        if (shown) {
            InnerGrid->SetCell(kSelectCol, row, "F");
            InnerGrid->SetCell(kRecordTypeCol, row, "");
        }
        try {
            for (TRecordTypeMatcher& type : types) {
                if (!type.Match(*this, rows, row, [&] { show(row); })) continue;
                // Names hold no "," and, as the rule loader ensures, nothing the
                // delimited form of the cell would quote or split at, so the
                // plain join is that form.
                const std::string& name = type.Name();
                if (!matched) {
                    if (name.empty()) show(row);  // the tick is refused as the cells show the row
                    matched = true;
                    names = name;
                    if (shown) {
                        InnerGrid->SetCell(kRecordTypeCol, row, names);
                        if (names.empty()) SetRowSelected(row, true);  // refuses a tick without a type
                        dropSetAside(row);
                        InnerGrid->SetCell(kSelectCol, row, "T");
                    }
                } else {
                    names += "," + name;
                    if (shown) InnerGrid->SetCell(kRecordTypeCol, row, names);
                }
                if (!AllowMultiRecords) break;
            }
        } catch (...) {
            show(row);
            throw;
        }
        show(row);
    }
    InnerGrid->InvalidateCol(kSelectCol);
    InnerGrid->InvalidateCol(kRecordTypeCol);
}
