/*
 * Shows the grid's rows as records and its mapped columns as fields, and walks both. A record
 * keeps only its row and SubIndex and asks the grid on each call, so it shows whatever now stands
 * at that row. Create goes through Built, whose call of Build lists the records at that moment;
 * rows added later are not in the walk. Iterators start before their first element, so First must
 * come before any reading. The field iterator keeps no list and has the grid advance its cursor.
 */
#include "VEGRecords.h"

#include <algorithm>

#include "GridAssert.h"
#include "ListIndexError.h"
#include "VelaText.h"
#include "VelaExcelGrid.h"

namespace {

constexpr std::int64_t kRecordsPerRow = 65536;

}  // namespace

// ---------------------------------------------------------------- records

std::int32_t TVEGRecord::GetRowNo() { return Row - Grid.HeaderRow; }

std::string TVEGRecord::GetRecordTypeCode() {
    const std::string* code = FindRecordTypeCode();
    return code ? *code : std::string();
}

const std::string* TVEGRecord::FindRecordTypeCode() const { return CodeOfTypeName(Grid, RecordTypeNameView()); }

const std::string* TVEGRecord::CodeOfTypeName(const TVelaExcelGrid& grid, std::string_view name) {
    const std::string* code = nullptr;
    // The loop runs to the end, so the last of several types with the same name wins. The result
    // points into that type and lives no longer than it.
    for (const TMappedRecord* type : grid.Records)
        if (SameTextAscii(type->Name(), name)) code = &type->Code;
    return code;
}

// The records of one row share its tick, but one of them can be unticked
// alone (the grid sets it aside), so that unticking an invalid record keeps
// the valid records of the same row.
bool TVEGRecord::GetSelected() { return Grid.IsRecordSelected(Row, SubIndex); }

void TVEGRecord::SetSelected(bool selected) { Grid.SetRecordSelected(Row, SubIndex, selected); }

std::string TVEGRecord::GetRecordTypeName() { return std::string(RecordTypeNameView()); }

std::string_view TVEGRecord::RecordTypeNameView() const {
    if (Row <= Grid.HeaderRow) return {};
    // A row whose cell lost its other types since the walk began still
    // names its one type for each of its records.
    const std::string_view text = Grid.InnerGrid->CellText(TVelaExcelGrid::kRecordTypeCol, Row);
    if (text.find(',') == std::string_view::npos) return text;
    if (SubIndex < 0) return {};
    // For "Title,Item" and SubIndex 1, the comma at 5 moves start to 6. No further comma follows,
    // and npos - 6 is more than what is left, so substr gives "Item". A SubIndex past the last
    // part gives the empty text.
    std::string_view::size_type start = 0;
    for (int i = 0; i < SubIndex; ++i) {
        const std::string_view::size_type comma = text.find(',', start);
        if (comma == std::string_view::npos) return {};
        start = comma + 1;
    }
    return text.substr(start, text.find(',', start) - start);
}

void TVEGRecord::SetRecordTypeName(const std::string& name) { Grid.SetRowRecordType(Row, name); }

std::int64_t TVEGRecord::GetID() {
    // With HeaderRow 2, row 5 and SubIndex 1 give (5 - 2 - 1) * 65536 + 1 = 131073. Ids of
    // different rows stay apart while SubIndex is below 65536.
    return static_cast<std::int64_t>(Row - Grid.HeaderRow - 1) * kRecordsPerRow + SubIndex;
}

std::string TVEGRecord::GetValue(const std::string& fieldCode) {
    if (Row <= Grid.HeaderRow) return std::string();
    const int col = Grid.FindCodeColumn(fieldCode);
    if (col < 0) {
        // A code without a column is reported to the handler, if one is set, and then reads as
        // empty text, just like an empty cell.
        if (Grid.OnGetValueError) Grid.OnGetValueError(&Grid, fieldCode);
        return std::string();
    }
    return Grid.InnerGrid->GetCell(col, Row);
}

std::string_view TVEGRecord::ValueAt(int col) const {
    if (Row <= Grid.HeaderRow || col < 0) return {};
    return Grid.InnerGrid->CellText(col, Row);
}

std::string TVEGOriginRecord::GetRecordTypeName() { return Grid.GetRowTypeText(Row); }

std::string_view TVEGOriginRecord::RecordTypeNameView() const {
    if (Row <= Grid.HeaderRow) return {};
    return Grid.InnerGrid->CellText(TVelaExcelGrid::kRecordTypeCol, Row);
}

// These ids start at 1 below the header, while those of TVEGRecord start at 0, so the two kinds
// must not be mixed.
std::int64_t TVEGOriginRecord::GetID() { return GetRowNo(); }

bool TVEGOriginRecord::GetSelected() { return Grid.IsRecordSelected(Row, -1); }

void TVEGOriginRecord::SetSelected(bool selected) { Grid.SetRecordSelected(Row, -1, selected); }

// ---------------------------------------------------------------- record iterators

ComPtr<IVEGRecord> TVEGIterator::CurrentItem() {
    if (IsDone()) throw EListIndexError(Index);
    return Items[static_cast<std::size_t>(Index)];
}

bool TVEGIterator::IsDone() { return Index < 0 || Index >= Count(); }

template <class T>
ComPtr<IVEGRecordIterator> TVEGRecordIterator::Built(TVelaExcelGrid& grid) {
    ComPtr<T> iterator(new T(grid));
    // Build is a step of its own because a virtual call from a base constructor would not reach
    // the override in T.
    iterator->Build();
    return ComPtr<IVEGRecordIterator>(iterator.Get());
}

ComPtr<IVEGRecordIterator> TVEGRecordIterator::Create(TVelaExcelGrid& grid) {
    return Built<TVEGRecordIterator>(grid);
}

void TVEGRecordIterator::Build() {
    const std::vector<TPlace> places = Places(Grid);
    Items.reserve(places.size());
    for (const TPlace& place : places) Items.push_back(ComPtr<IVEGRecord>(new TVEGRecord(Grid, place.Row, place.SubIndex)));
}

void TVEGRecordIterator::BuildCodeIndexOf(TVelaExcelGrid& grid) { grid.BuildCodeIndex(); }

std::vector<TVEGRecordIterator::TPlace> TVEGRecordIterator::Places(TVelaExcelGrid& grid) {
    std::vector<TPlace> places;
    const TSplitStringGrid& cells = *grid.InnerGrid;
    const int rowCount = cells.RowCount();
    // Only the leading rows with tag 0 are skipped. From the first tagged row on, every row gives
    // records, whatever its tag.
    int row = grid.HeaderBottomRow + 1;
    while (row < rowCount && cells.RowTags(row) == 0) ++row;
    if (row >= rowCount) return places;
    places.reserve(static_cast<std::size_t>(rowCount - row));
    // A row stands for one record more than its record-type cell has commas.
    const auto extraRecords = [&](int r) {
        const std::string_view text = r > grid.HeaderRow ? cells.CellText(TVelaExcelGrid::kRecordTypeCol, r) : std::string_view();
        return static_cast<int>(std::count(text.begin(), text.end(), ','));
    };
    int sub = 0;
    // If row 5 holds "Title,Item" and row 6 is empty, the places are (5,0), (5,1) and (6,0): a row
    // without a type still gives one record.
    while (row > grid.HeaderRow && row < rowCount) {
        places.push_back(TPlace{row, sub});
        if (sub < extraRecords(row)) {
            ++sub;
        } else if (row == rowCount - 1) {
            break;
        } else {
            ++row;
            sub = 0;
        }
    }
    return places;
}

ComPtr<IVEGRecordIterator> TVEGOriginRecordIterator::Create(TVelaExcelGrid& grid) {
    return Built<TVEGOriginRecordIterator>(grid);
}

// Counts from HeaderRow, not from HeaderBottomRow as Places does, and Build looks at no row tags,
// so this walk can hold rows that the other leaves out.
int TVEGOriginRecordIterator::FirstOriginRow(const TVelaExcelGrid& grid) { return grid.HeaderRow + 1; }

int TVEGOriginRecordIterator::OriginRowCount(const TVelaExcelGrid& grid) { return grid.InnerGrid->RowCount(); }

void TVEGOriginRecordIterator::Build() {
    const int rowCount = OriginRowCount(Grid);
    const int first = FirstOriginRow(Grid);
    if (rowCount > first) Items.reserve(static_cast<std::size_t>(rowCount - first));
    for (int row = first; row < rowCount; ++row) Items.push_back(ComPtr<IVEGRecord>(new TVEGOriginRecord(Grid, row)));
}

// ---------------------------------------------------------------- field iterator

TVEGFieldIterator::TVEGFieldIterator(TVelaExcelGrid& grid) : grid_(grid), cursorCol_(grid.RowNoCol + 1) {}

ComPtr<IVEGFieldIterator> TVEGFieldIterator::Create(TVelaExcelGrid& grid) {
    return ComPtr<IVEGFieldIterator>(static_cast<IVEGFieldIterator*>(new TVEGFieldIterator(grid)));
}

// The field is the iterator itself, so a field obtained earlier changes with each Next; read what
// is needed before moving on.
ComPtr<IVEGField> TVEGFieldIterator::CurrentItem() { return ComPtr<IVEGField>(static_cast<IVEGField*>(this)); }

bool TVEGFieldIterator::IsDone() {
    // Before First the walk is done.
    if (cursorIndex_ < 0) return true;
    return grid_.FieldCursorDone(TFieldCursor{cursorCol_, cursorIndex_});
}

bool TVEGFieldIterator::HasField(const std::string& name) { return grid_.ColumnOfField(name) >= 0; }

void TVEGFieldIterator::First() {
    const TFieldCursor cursor = grid_.FirstFieldCursor();
    cursorCol_ = cursor.Col;
    cursorIndex_ = cursor.Index;
}

void TVEGFieldIterator::Next() {
    const TFieldCursor cursor = grid_.NextFieldCursor(TFieldCursor{cursorCol_, cursorIndex_});
    cursorCol_ = cursor.Col;
    cursorIndex_ = cursor.Index;
}

// The field under the cursor is used without a null check, here and in the next two getters, so
// call them only while IsDone is false.
std::string TVEGFieldIterator::GetCode() { return grid_.FieldAtCursor(TFieldCursor{cursorCol_, cursorIndex_})->Code; }

std::string TVEGFieldIterator::GetName() { return grid_.FieldAtCursor(TFieldCursor{cursorCol_, cursorIndex_})->Name; }

std::uint8_t TVEGFieldIterator::GetDataKind() {
    return grid_.FieldAtCursor(TFieldCursor{cursorCol_, cursorIndex_})->DataKind;
}
