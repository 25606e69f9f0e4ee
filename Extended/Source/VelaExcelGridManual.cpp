// Manual mapping and row selection of the mapping grid: a click on "列识别"
// over a data column opens the menu of the fields, a click on "行识别" of a
// data row the menu of the record types; ticks in them map fields to the
// column and record types to the row, and the row's tick follows its types.

#include <algorithm>
#include <cstdint>

#include "GridAssert.h"
#include "VelaText.h"
#include "MapRuleText.h"
#include "VelaActions.h"
#include "VelaExcelGrid.h"

namespace {

// A press on an underlined cell builds the matching menu and records the cell, and a release on
// the same cell shows the menu. The item handlers run later and find their column or row in
// ClickedCell, so it has to keep its value after the release. A field change ends with a rebuild
// of the code index, while a record-type change sets the row's types first and its tick second.
// Records unticked singly are kept beside the grid in setAsideRecords_ and count only while the
// row's type text is the one they were stored with.
constexpr const char* kFieldMenuLabel = "请选择合适的字段匹配";
constexpr const char* kClearFieldsCaption = "清除已匹配字段";
constexpr const char* kRecordTypeMenuLabel = "请选择合适的记录类型匹配";
constexpr const char* kClearRecordTypesCaption = "清除已匹配的记录类型";


bool ContainsIgnoringCase(const std::vector<std::string>& parts, const std::string& name) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](const std::string& part) { return SameTextIgnoringCase(part, name); });
}

}  // namespace

// ---------------------------------------------------------------- mouse

void TVelaExcelGrid::HookManualMapping() {
    InnerGrid->OnMouseDown = [this](TObject*, TMouseButton button, TShiftState, int x, int y) {
        InnerMouseDown(button, x, y);
    };
    InnerGrid->OnMouseMove = [this](TObject*, TShiftState, int x, int y) { InnerMouseMove(x, y); };
    InnerGrid->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int x, int y) { InnerMouseUp(x, y); };
    // A tick the user toggles in the selection cell is the whole row's.
    InnerGrid->OnCellChanged = [this](TVelaCustomViewGrid*, int col, int row) {
        if (col == kSelectCol) setAsideRecords_.erase(row);
    };
}

// A link is known by its underline and its text, not by its position, so the callers still tell
// row 1 from column 3. The bounds come first because the mouse can be outside the cells and
// reading a cell out of the grid raises.
bool TVelaExcelGrid::IsLinkCell(int col, int row) const {
    if (col < 0 || row < 0 || col >= InnerGrid->ColCount() || row >= InnerGrid->RowCount()) return false;
    if ((InnerGrid->CellAttrs(col, row, 1u << caFontStyle).FontStyle & fsUnderline) == 0) return false;
    return !InnerGrid->CellText(col, row).empty();
}

void TVelaExcelGrid::InnerMouseDown(TMouseButton button, int x, int y) {
    if (button != mbLeft) return;
    const TGridCoord cell = InnerGrid->MouseCoord(x, y);
    if (!IsLinkCell(cell.X, cell.Y)) return;
    // The row is tested before the column; InnerMouseUp makes the same choice, so the menu it
    // shows is the one built here.
    if (cell.Y == kFieldLinkRow)
        BuildFieldMenu(cell.X);
    else if (cell.X == kRecordLinkCol)
        BuildRecordTypeMenu(cell.Y);
    else
        VELA_GRID_ASSERT(false, "VelaExcelGrid: a link cell outside row 1 and column 3");
    ClickedCell = cell;
    ClickPending = true;
}

void TVelaExcelGrid::InnerMouseMove(int x, int y) {
    const TGridCoord cell = InnerGrid->MouseCoord(x, y);
    InnerGrid->SetCursor(IsLinkCell(cell.X, cell.Y) ? crHandPoint : crDefault);
}

void TVelaExcelGrid::InnerMouseUp(int x, int y) {
    if (!ClickPending) return;
    // Cleared before the cells are compared, so a release over another cell also ends the click.
    ClickPending = false;
    if (InnerGrid->MouseCoord(x, y) != ClickedCell) return;
    const TRect rect = InnerGrid->CellRect(ClickedCell.X, ClickedCell.Y);
    if (ClickedCell.X == kRecordLinkCol && ClickedCell.Y != kFieldLinkRow) {
        // The record-type menu opens at the right edge of its link, level with the top: a cell at
        // left 200 and 40 wide gives x 240. The field menu opens below its link instead.
        const TPoint at = InnerGrid->ClientToScreen({rect.Left + InnerGrid->ColWidths(ClickedCell.X), rect.Top});
        RecordTypeMenu->Popup(at.X, at.Y);
    } else {
        const TPoint at = InnerGrid->ClientToScreen({rect.Left, rect.Top + InnerGrid->DefaultRowHeight()});
        FieldMenu->Popup(at.X, at.Y);
    }
}

// ---------------------------------------------------------------- menus

void TVelaExcelGrid::BuildFieldMenu(int col) {
    if (!FieldMenu) FieldMenu = new TPopupMenu(this);
    // The menu object is reused, but its items are made anew on each press, so the ticks show the
    // column's present mapping.
    FieldMenu->Items().Clear();
    FieldMenu->AddLabel(kFieldMenuLabel);
    FieldMenu->AddSeparator();
    // Null for a column without a field list; every item then starts unticked.
    const TRefMappedFields* mapped = ColumnFields(col);
    for (TMappedField* field : Fields) {
        if (!field->Visible) continue;
        TMenuItem* item = FieldMenu->AddItem(field->Name, [this](TObject* sender) {
            FieldItemClick(*static_cast<TMenuItem*>(sender));
        });
        item->SetAutoCheck(true);
        item->SetChecked(mapped && mapped->Contains(field));
        // The tag is the field's bare address, which FieldItemClick casts back, so the field must
        // live as long as the item.
        item->SetTag(reinterpret_cast<std::intptr_t>(field));
    }
    FieldMenu->AddSeparator();
    FieldMenu->AddItem(kClearFieldsCaption, [this](TObject*) { ClearColumnClick(); });
}

void TVelaExcelGrid::BuildRecordTypeMenu(int row) {
    if (!RecordTypeMenu) RecordTypeMenu = new TPopupMenu(this);
    RecordTypeMenu->Items().Clear();
    RecordTypeMenu->AddLabel(kRecordTypeMenuLabel);
    RecordTypeMenu->AddSeparator();
    const std::vector<std::string> parts = SplitRecordTypes(GetRowTypeText(row));
    for (TMappedRecord* recordType : Records) {
        TMenuItem* item = RecordTypeMenu->AddItem(recordType->Name(), [this](TObject* sender) {
            RecordTypeItemClick(*static_cast<TMenuItem*>(sender));
        });
        item->SetAutoCheck(true);
        item->SetChecked(ContainsIgnoringCase(parts, recordType->Name()));
        item->SetTag(reinterpret_cast<std::intptr_t>(recordType));
    }
    RecordTypeMenu->AddSeparator();
    RecordTypeMenu->AddItem(kClearRecordTypesCaption, [this](TObject*) { ClearRowClick(); });
}

void TVelaExcelGrid::FieldItemClick(TMenuItem& item) {
    const int col = ClickedCell.X;
    auto* field = reinterpret_cast<TMappedField*>(item.Tag());
    // With auto-check the item has already flipped, so Checked() is the state the user wants, not
    // the one before the click.
    if (item.Checked())
        MapFieldToColumn(col, field);
    else
        UnmapField(col, field);
    // A mapping made by hand drops the header depth RecognizeFields had found; the header ends at
    // the grid's own header row again.
    HeaderBottomRow = HeaderRow;
    // Comes after the mapping change, since FindCodeColumn would otherwise go on answering with
    // the old columns.
    BuildCodeIndex();
}

void TVelaExcelGrid::ClearColumnClick() {
    const int col = ClickedCell.X;
    InnerGrid->SetCell(col, 0, "");
    if (TRefMappedFields* list = ColumnFields(col)) list->Clear();
    InnerGrid->SetRowSuitHeight(0);
    InnerGrid->InvalidateRow(0);
    BuildCodeIndex();
    HeaderBottomRow = HeaderRow;
}

void TVelaExcelGrid::RecordTypeItemClick(TMenuItem& item) {
    const int row = ClickedCell.Y;
    const std::string& name = item.Caption();
    if (item.Checked()) {
        // With "A" in the row, ticking "B" gives both types when AllowMultiRecords is set and "B"
        // alone when it is not.
        if (!GetRowTypeText(row).empty() && AllowMultiRecords)
            AppendRowRecordType(row, name);
        else
            SetRowRecordType(row, name);
    } else {
        RemoveRowRecordType(row, name);
    }
    // The types are written first because ticking an untyped row raises. Removing the last type
    // leaves an empty text, which unticks the row.
    SetRowSelected(row, !GetRowTypeText(row).empty());
    InvalidateRowCells(row);
}

void TVelaExcelGrid::ClearRowClick() {
    const int row = ClickedCell.Y;
    SetRowRecordType(row, "");
    SetRowSelected(row, false);
    InvalidateRowCells(row);
}

void TVelaExcelGrid::InvalidateRowCells(int row) {
    InnerGrid->InvalidateCell(kSelectCol, row);
    InnerGrid->InvalidateCell(kRecordTypeCol, row);
}

// ---------------------------------------------------------------- row cells

void TVelaExcelGrid::AppendRowRecordType(int row, const std::string& name) {
    std::vector<std::string> parts = ReadDelimitedText(GetRowTypeText(row));
    parts.push_back(name);
    // The rule file's order, each type once; names of no record type drop out.
    std::vector<std::string> result;
    // Walking Records rather than the parts gives the order and drops duplicates: with Records A,
    // B, C, a row "B" that gains "A" becomes "A,B".
    for (const TMappedRecord* recordType : Records)
        if (ContainsIgnoringCase(parts, recordType->Name())) result.push_back(recordType->Name());
    SetRowRecordType(row, TrimText(WriteDelimitedText(result)));
}

void TVelaExcelGrid::RemoveRowRecordType(int row, const std::string& name) {
    std::vector<std::string> parts = ReadDelimitedText(GetRowTypeText(row));
    const auto it = std::find_if(parts.begin(), parts.end(),
                                 [&](const std::string& part) { return SameTextIgnoringCase(part, name); });
    // Only the first match goes and the rest keep their order; a name that is not there leaves the
    // list as it was.
    if (it != parts.end()) parts.erase(it);
    SetRowRecordType(row, TrimText(WriteDelimitedText(parts)));
}

// A row with several record types has one tick for all of them. When one of
// its records is unticked (a check found it invalid), the others stay ticked:
// the row keeps "T" and the unticked records are set aside, for as long as
// the row keeps these types and its tick is not set again as a whole.
bool TVelaExcelGrid::IsRecordSelected(int row, int subIndex) const {
    if (row <= HeaderRow || row >= InnerGrid->RowCount()) return false;
    if (!SameTextAscii(InnerGrid->CellText(kSelectCol, row), "T")) return false;
    const auto it = setAsideRecords_.find(row);
    // A type text that has changed since makes the stored flags stale, as their indexes belong to
    // the old list; the row's tick then holds for all its records.
    if (it == setAsideRecords_.end() || it->second.TypeText != GetRowTypeText(row)) return true;
    const std::vector<bool>& unticked = it->second.Unticked;
    return subIndex < 0 || subIndex >= static_cast<int>(unticked.size()) ||
           !unticked[static_cast<std::size_t>(subIndex)];
}

void TVelaExcelGrid::SetRecordSelected(int row, int subIndex, bool selected) {
    if (row <= HeaderRow) return;
    const std::string typeText = GetRowTypeText(row);
    const int count = RecordTypeCount(typeText);
    // With no single record to address, the call acts on the whole row.
    if (subIndex < 0 || count <= 1 || subIndex >= count) return SetRowSelected(row, selected);

    std::vector<bool> unticked(static_cast<std::size_t>(count));
    // Starts from what each record answers now, so earlier exceptions survive. In an unticked row
    // "A,B,C", ticking index 1 turns {true, true, true} into {true, false, true}: the row gets its
    // tick, and A and C are set aside.
    for (int i = 0; i < count; ++i) unticked[static_cast<std::size_t>(i)] = !IsRecordSelected(row, i);
    unticked[static_cast<std::size_t>(subIndex)] = !selected;
    const auto untickedCount = std::count(unticked.begin(), unticked.end(), true);
    // When the last ticked record goes, the row itself is unticked and needs no flags.
    if (untickedCount == count) return SetRowSelected(row, false);
    // The tick is set before the flags are stored, because setting it for the whole row ends
    // whatever was set aside.
    SetRowSelected(row, true);
    if (untickedCount > 0) setAsideRecords_[row] = TSetAsideRecords{typeText, std::move(unticked)};
}

void TVelaExcelGrid::HideSelectedRows() {
    // Goes by the row's tick alone, so a row with some records set aside is hidden too.
    for (int row = FirstDataRow(); row < InnerGrid->RowCount(); ++row)
        if (SameTextAscii(InnerGrid->CellText(kSelectCol, row), "T")) InnerGrid->SetRowHeights(row, 0);
}

void TVelaExcelGrid::ShowAllRows() {
    // Height 0 is the only mark of a hidden row. Such a row comes back at the default height,
    // whatever it had before; other rows keep theirs.
    for (int row = FirstDataRow(); row < InnerGrid->RowCount(); ++row)
        if (InnerGrid->RowHeights(row) == 0) InnerGrid->SetRowHeights(row, InnerGrid->DefaultRowHeight());
}
