// Manual mapping through the mouse and the two menus, row ticks, hiding
// rows, and rows whose record types are ticked apart.

#include <gmock/gmock.h>

#include "KiroExcelDataAdapter.h"
#include "MappingGridFixture.h"
#include "VelaActions.h"

namespace {

using ::testing::ElementsAre;

constexpr int kColCode = 5, kColName = 6, kColQuantity = 7;
// The first table row lands in grid row 4, so sheet row n sits in grid row n + 3 and kItemRow is
// sheet row 3. A HeaderBottomRow of 3 therefore means that no sheet row is taken as header.
constexpr int kHeaderRow = 4, kTitleRow = 5, kItemRow = 6, kSecondItemRow = 7;

const MappingGridTest::TTable kBill = {
    {"编码", "名称", "数量"},
    {"A.1", "土石方工程", ""},
    {"010101001", "挖土方", "10"},
    {"010101002", "填土", "20"},
};

// The order of the record types matters: a row with several types lists them in this order,
// however they were added. No code in kBill begins with L or M, so 人工 and 材料 reach a row only when
// a test puts them there. The field 隐藏 is there to be left out of the field menu.
std::string BillRules(bool multiRecords) {
    return RuleElement(AliasField("编码", "Code", "编码") + AliasField("名称", "Description", "名称") +
                           AliasField("数量", "Quantity", "数量", 1) + AliasField("隐藏", "Hidden", "隐藏", 0, false),
                       RegExprRecord("分部", "Title", "Code", "^[A-Z]\\.") +
                           RegExprRecord("清单项", "Item", "Code", "^\\d{9}$") +
                           RegExprRecord("人工", "Item_Lab", "Code", "^L") +
                           RegExprRecord("材料", "Item_Mat", "Code", "^M"),
                       false, multiRecords);
}

// Captions of a menu's entries: labels in [], separators as "-", ticked items with "*".
std::vector<std::string> Entries(TPopupMenu& menu) {
    std::vector<std::string> entries;
    for (int i = 0; i < menu.Items().Count(); ++i) {
        const TMenuItem* item = menu.Items().Items(i);
        if (item->Kind() == mkSeparator)
            entries.push_back("-");
        else if (item->Kind() == mkLabel)
            entries.push_back("[" + item->Caption() + "]");
        else
            entries.push_back(item->Caption() + (item->Checked() ? "*" : ""));
    }
    return entries;
}

class ManualMappingTest : public MappingGridTest {
protected:
    // The record patterns test the Code field, so the fields are recognized before the records.
    // The size set first gives the clicked cells room on screen; CenterOf reports a failure for a
    // cell that has no visible rectangle.
    void LoadBill(bool multiRecords = false) {
        grid->SetBounds(0, 0, 900, 500);
        LoadTable(kBill);
        LoadRules(BillRules(multiRecords));
        grid->RecognizeFields();
        grid->RecognizeRecords();
    }

    TPoint CenterOf(int col, int row) const {
        const TRect r = grid->InnerGrid->CellRect(col, row);
        EXPECT_FALSE(r.IsEmpty()) << "cell (" << col << ", " << row << ") is not on screen";
        return {r.Left + r.Width() / 2, r.Top + r.Height() / 2};
    }

    void Press(int col, int row, TMouseButton button = mbLeft) {
        const TPoint p = CenterOf(col, row);
        grid->InnerGrid->MouseDown(button, button == mbLeft ? ssLeft : ssRight, p.X, p.Y);
    }

    // Releases over a cell; the menu that opens, or null.
    TPopupMenu* Release(int col, int row, TMouseButton button = mbLeft) {
        TPopupMenu* opened = nullptr;
        // The handlers have to be in place before MouseUp, which opens the menu. The field menu is
        // still null after a right press and exists once a left press on a link cell has returned,
        // so Press must come before Release for a menu to be hooked.
        for (TPopupMenu* menu : {grid->FieldMenu, grid->RecordTypeMenu})
            if (menu) menu->OnPopup = [&opened](TObject* sender) { opened = static_cast<TPopupMenu*>(sender); };
        const TPoint p = CenterOf(col, row);
        grid->InnerGrid->MouseUp(button, 0, p.X, p.Y);
        return opened;
    }

    TPopupMenu* ClickLink(int col, int row) {
        Press(col, row);
        return Release(col, row);
    }

    void Pick(TPopupMenu* menu, const std::string& caption) {
        // ASSERT leaves only Pick, not the test that called it, so after a missing menu or entry
        // the test runs on with the grid unchanged.
        ASSERT_TRUE(menu);
        TMenuItem* item = menu->Items().Find(caption);
        ASSERT_TRUE(item) << caption;
        item->Click();
    }

    std::string Types(int row) const { return Cell(2, row); }
    std::string Tick(int row) const { return Cell(1, row); }
};

// ---------------------------------------------------------------- the mouse

TEST_F(ManualMappingTest, ALeftClickOnALinkCellOpensItsMenu) {
    LoadBill();
    TPopupMenu* fields = ClickLink(kColName, 1);
    ASSERT_EQ(fields, grid->FieldMenu);
    EXPECT_FALSE(grid->ClickPending);
    EXPECT_EQ(grid->ClickedCell, (TGridCoord{kColName, 1}));
    // Only visible fields; the column's own field ticked.
    EXPECT_THAT(Entries(*fields), ElementsAre("[请选择合适的字段匹配]", "-", "编码", "名称*", "数量", "-", "清除已匹配字段"));

    TPopupMenu* types = ClickLink(3, kItemRow);
    ASSERT_EQ(types, grid->RecordTypeMenu);
    // Every record type, the row's own ticked.
    EXPECT_THAT(Entries(*types),
                ElementsAre("[请选择合适的记录类型匹配]", "-", "分部", "清单项*", "人工", "材料", "-", "清除已匹配的记录类型"));
}

TEST_F(ManualMappingTest, OtherButtonsCellsAndReleasesElsewhereOpenNothing) {
    LoadBill();
    Press(kColName, 1, mbRight);
    EXPECT_FALSE(grid->ClickPending);
    EXPECT_EQ(grid->FieldMenu, nullptr);

    Press(kColName, kItemRow);  // a data cell is no link cell
    EXPECT_FALSE(grid->ClickPending);

    // Pressed on one link cell, released on another: nothing, and the next
    // release over the first one does nothing either.
    Press(kColName, 1);
    EXPECT_TRUE(grid->ClickPending);
    // The release ends the pending click although it opens nothing, so the later release over the
    // first cell has no press left to complete.
    EXPECT_EQ(Release(kColCode, 1), nullptr);
    EXPECT_FALSE(grid->ClickPending);
    EXPECT_EQ(Release(kColName, 1), nullptr);
}

TEST_F(ManualMappingTest, TheCursorIsAHandOverLinkCells) {
    LoadBill();
    const TPoint link = CenterOf(3, kItemRow);
    grid->InnerGrid->MouseMove(0, link.X, link.Y);
    EXPECT_EQ(grid->InnerGrid->Cursor(), crHandPoint);
    const TPoint data = CenterOf(kColName, kItemRow);
    // The cursor stays as last set, so moving on to a data cell has to put the default back.
    grid->InnerGrid->MouseMove(0, data.X, data.Y);
    EXPECT_EQ(grid->InnerGrid->Cursor(), crDefault);
}

// ---------------------------------------------------------------- field menu

TEST_F(ManualMappingTest, TheFieldMenuMapsUnmapsAndClearsAColumn) {
    LoadBill();
    ASSERT_EQ(grid->HeaderBottomRow, kHeaderRow);

    // "名称" onto the quantity column: it leaves its own column and replaces "数量".
    Pick(ClickLink(kColQuantity, 1), "名称");
    EXPECT_EQ(Cell(kColQuantity, 0), "名称");
    EXPECT_EQ(Cell(kColName, 0), "");
    // The lookup ignores case: the rules spell this code Description.
    EXPECT_EQ(grid->FindCodeColumn("description"), kColQuantity);
    EXPECT_EQ(grid->FindCodeColumn("Quantity"), -1);
    EXPECT_EQ(grid->HeaderBottomRow, 3);  // records start at the first data row again

    // The first pick has already moved the header bottom to 3. Putting it back to 4 makes the next
    // check prove that unmapping moves it too, and not just that it was still 3.
    grid->HeaderBottomRow = kHeaderRow;
    Pick(ClickLink(kColQuantity, 1), "名称");  // ticked: unticking unmaps
    EXPECT_EQ(Cell(kColQuantity, 0), "");
    EXPECT_EQ(grid->FindCodeColumn("description"), -1);
    EXPECT_EQ(grid->HeaderBottomRow, 3);

    grid->HeaderBottomRow = kHeaderRow;
    Pick(ClickLink(kColCode, 1), "清除已匹配字段");
    EXPECT_EQ(Cell(kColCode, 0), "");
    EXPECT_EQ(grid->ColumnFields(kColCode)->Count(), 0);
    EXPECT_EQ(grid->FindCodeColumn("Code"), -1);
    EXPECT_EQ(grid->HeaderBottomRow, 3);
}

// ---------------------------------------------------------------- record-type menu

TEST_F(ManualMappingTest, WithoutMultipleRecordTypesATickReplacesTheRowsType) {
    LoadBill(false);
    Pick(ClickLink(3, kItemRow), "人工");
    EXPECT_EQ(Types(kItemRow), "人工");
    EXPECT_EQ(Tick(kItemRow), "T");
}

TEST_F(ManualMappingTest, WithMultipleRecordTypesARowListsThemInRuleOrder) {
    LoadBill(true);
    // Picked as 材料 and then 人工, the types still come out as 人工,材料, because the list follows the
    // rules and not the clicks.
    Pick(ClickLink(3, kItemRow), "材料");
    Pick(ClickLink(3, kItemRow), "人工");
    EXPECT_EQ(Types(kItemRow), "清单项,人工,材料");

    Pick(ClickLink(3, kItemRow), "清单项");  // unticks it
    EXPECT_EQ(Types(kItemRow), "人工,材料");
    EXPECT_EQ(Tick(kItemRow), "T");

    Pick(ClickLink(3, kItemRow), "清除已匹配的记录类型");
    EXPECT_EQ(Types(kItemRow), "");
    EXPECT_EQ(Tick(kItemRow), "F");
}

TEST_F(ManualMappingTest, UntickingTheOnlyTypeLeavesTheRowUntypedAndUnticked) {
    LoadBill();
    Pick(ClickLink(3, kTitleRow), "分部");
    EXPECT_EQ(Types(kTitleRow), "");
    EXPECT_EQ(Tick(kTitleRow), "F");
    // An untyped row cannot be ticked.
    try {
        // Only a row with a type can take a tick, so this call throws; the tick is read again
        // afterwards to show that the refused call left the cell as it was.
        grid->SetRowSelected(kTitleRow, true);
        FAIL() << "no exception";
    } catch (const EExcelGridException& e) {
        EXPECT_STREQ(e.what(), "必选先选择行类别，不可以选择记录！");
    }
    EXPECT_EQ(Tick(kTitleRow), "F");
}

TEST_F(ManualMappingTest, AppendingAndRemovingTypesByName) {
    LoadBill(true);
    // Setting replaces the types the row had, so 清单项 from the recognition is gone before 分部 is
    // appended.
    grid->SetRowRecordType(kItemRow, "材料");
    grid->AppendRowRecordType(kItemRow, "分部");
    grid->AppendRowRecordType(kItemRow, "无此类型");  // no record type: drops out
    grid->AppendRowRecordType(kItemRow, "材料");      // already there: once
    EXPECT_EQ(Types(kItemRow), "分部,材料");
    grid->RemoveRowRecordType(kItemRow, "分部");
    EXPECT_EQ(Types(kItemRow), "材料");
    grid->RemoveRowRecordType(kItemRow, "材料");
    EXPECT_EQ(Types(kItemRow), "");
}

// ---------------------------------------------------------------- hiding rows

TEST_F(ManualMappingTest, HidingTickedRowsAndShowingThemAgain) {
    LoadBill();
    const int height = grid->InnerGrid->DefaultRowHeight();
    // Written straight into the cell, a lower-case t has to count as a tick too, for this row is
    // expected to be hidden below.
    grid->InnerGrid->SetCell(1, kTitleRow, "t");
    grid->SetRowSelected(kSecondItemRow, false);
    // The unusual height shows that ShowAllRows changes only hidden rows: those come back at the
    // default height, while this row keeps its extra 15.
    grid->InnerGrid->SetRowHeights(kSecondItemRow, height + 15);
    grid->HideSelectedRows();
    EXPECT_EQ(grid->InnerGrid->RowHeights(kTitleRow), 0);
    EXPECT_EQ(grid->InnerGrid->RowHeights(kItemRow), 0);
    EXPECT_EQ(grid->InnerGrid->RowHeights(kSecondItemRow), height + 15);
    EXPECT_GT(grid->InnerGrid->RowHeights(kHeaderRow), 0);

    grid->ShowAllRows();
    EXPECT_EQ(grid->InnerGrid->RowHeights(kTitleRow), height);
    EXPECT_EQ(grid->InnerGrid->RowHeights(kItemRow), height);
    EXPECT_EQ(grid->InnerGrid->RowHeights(kSecondItemRow), height + 15);
}

// ---------------------------------------------------------------- one tick, several records

class SharedTickTest : public ManualMappingTest {
protected:
    // Two types on one ticked row make two records that share a single tick cell, which needs
    // rules with multiple record types switched on. The tests of this class start from that state.
    void SetUp() override {
        ManualMappingTest::SetUp();
        LoadBill(true);
        grid->SetRowRecordType(kItemRow, "清单项,人工");
        grid->SetRowSelected(kItemRow, true);
    }

    // "row/type:ticked" for every record the grid hands out.
    std::vector<std::string> Records() {
        std::vector<std::string> out;
        ComPtr<IVEGRecordIterator> records = grid->GetRecords();
        for (records->First(); !records->IsDone(); records->Next()) {
            ComPtr<IVEGRecord> r = records->CurrentItem();
            out.push_back(std::to_string(r->GetRowNo()) + "/" + r->GetRecordTypeCode() + ":" +
                          (r->GetSelected() ? "T" : "F"));
        }
        return out;
    }

    // The record of the item row with this type code.
    ComPtr<IVEGRecord> ItemRowRecord(const std::string& code) {
        ComPtr<IVEGRecordIterator> records = grid->GetRecords();
        for (records->First(); !records->IsDone(); records->Next()) {
            ComPtr<IVEGRecord> r = records->CurrentItem();
            // GetRowNo counts sheet rows, so grid row 6 is row 3 here. Callers use the result
            // without testing it, so the code must be a type the row has; for another one the
            // returned pointer is empty.
            if (r->GetRowNo() == kItemRow - 3 && r->GetRecordTypeCode() == code) return r;
        }
        return {};
    }
};

TEST_F(SharedTickTest, UntickingOneRecordOfARowKeepsTheOthersTicked) {
    // One cell cannot show two states, so the tick of a single record is kept apart from it: the
    // cell still reads T while 3/Item_Lab reports F.
    ItemRowRecord("Item_Lab")->SetSelected(false);  // a check found it invalid
    EXPECT_EQ(Tick(kItemRow), "T");
    EXPECT_THAT(Records(), ElementsAre("2/Title:T", "3/Item:T", "3/Item_Lab:F", "4/Item:T"));

    TKiroExcelDataAdapter adapter(grid.get());
    // The import goes by each record's own tick and not by the tick cell: row 3 comes in as Item,
    // while Item_Lab of the same row is left out.
    ComPtr<IKiroModel> model = adapter.Execute();
    ComPtr<IKiroTable> table = model->GetDatabase(0)->GetTable(0);
    std::vector<std::string> imported;
    for (int i = 0; i < table->GetRecordCount(); ++i)
        imported.push_back(table->GetRecord(i)->GetAsString("_ExcelRowNo") + "/" +
                           table->GetRecord(i)->GetAsString("_RecordType"));
    EXPECT_THAT(imported, ElementsAre("2/Title", "3/Item", "4/Item"));

    // With the last record unticked too the row is unticked.
    ItemRowRecord("Item")->SetSelected(false);
    EXPECT_EQ(Tick(kItemRow), "F");
    EXPECT_THAT(Records(), ElementsAre("2/Title:T", "3/Item:F", "3/Item_Lab:F", "4/Item:T"));

    // Ticking one record of an unticked row ticks that one only.
    ItemRowRecord("Item_Lab")->SetSelected(true);
    EXPECT_THAT(Records(), ElementsAre("2/Title:T", "3/Item:F", "3/Item_Lab:T", "4/Item:T"));
}

TEST_F(SharedTickTest, TickingTheWholeRowAgainTicksAllItsRecords) {
    // One way of ticking the row as a whole, which must bring back a record set aside before.
    // SetSelected on a record from GetRecords is not among the ways, as it changes that record
    // alone; an origin record stands for the whole row.
    struct TWay {
        const char* name;
        std::function<void(TVelaExcelGrid&)> retick;
    };
    const TWay ways[] = {
        {"the whole row's tick", [](TVelaExcelGrid& g) { g.SetRecordSelected(kItemRow, -1, true); }},
        {"the row operation",
         [](TVelaExcelGrid& g) {
             g.SetRowSelected(kItemRow, false);
             g.SetRowSelected(kItemRow, true);
         }},
        {"the origin record",
         [](TVelaExcelGrid& g) {
             ComPtr<IVEGRecordIterator> rows = g.GetOriginRecords();
             for (rows->First(); !rows->IsDone(); rows->Next())
                 if (rows->CurrentItem()->GetRowNo() == kItemRow - 3) rows->CurrentItem()->SetSelected(true);
         }},
        {"the user's tick in the cell",
         [](TVelaExcelGrid& g) {
             g.InnerGrid->EditCell(1, kItemRow, "F");
             g.InnerGrid->EditCell(1, kItemRow, "T");
         }},
        {"the record-type menu", [this](TVelaExcelGrid&) {
             // 材料 is added and then removed again, so the row ends with the types it had and only
             // the tick of the set-aside record differs.
             Pick(ClickLink(3, kItemRow), "材料");
             Pick(ClickLink(3, kItemRow), "材料");
         }},
    };
    for (const TWay& way : ways) {
        SCOPED_TRACE(way.name);
        // The ways run one after another on the same grid, so each round sets the record aside
        // again. The ASSERT confirms that start; without it a way that does nothing could pass.
        ItemRowRecord("Item_Lab")->SetSelected(false);
        ASSERT_THAT(Records(), ElementsAre("2/Title:T", "3/Item:T", "3/Item_Lab:F", "4/Item:T"));
        way.retick(*grid);
        EXPECT_EQ(Types(kItemRow), "清单项,人工");
        EXPECT_THAT(Records(), ElementsAre("2/Title:T", "3/Item:T", "3/Item_Lab:T", "4/Item:T"));
    }
}

// The records set aside belong to the sheet they were set aside on: a new
// sheet, or none, starts without them, so a row of the new sheet with the
// same types is ticked whole once its tick reads "T".
TEST_F(SharedTickTest, ANewSheetOrNoneForgetsTheRecordsSetAside) {
    const std::function<void()> resets[] = {[this] { LoadTable(kBill); },
                                            [this] {
                                                grid->ClearSheet();
                                                LoadTable(kBill);
                                            }};
    for (const auto& reset : resets) {
        // Each round needs a freshly recognized sheet, as the reset of the round before has
        // replaced the last one.
        LoadBill(true);
        grid->SetRowRecordType(kItemRow, "清单项,人工");
        grid->SetRowSelected(kItemRow, true);
        ItemRowRecord("Item_Lab")->SetSelected(false);
        ASSERT_THAT(Records(), ElementsAre("2/Title:T", "3/Item:T", "3/Item_Lab:F", "4/Item:T"));
        reset();
        grid->SetRowRecordType(kItemRow, "清单项,人工");
        // The T goes straight into the cell because ticking through the row operation can bring
        // back set-aside records by itself, which would hide one left over from the old sheet.
        grid->InnerGrid->SetCell(1, kItemRow, "T");
        EXPECT_TRUE(ItemRowRecord("Item_Lab")->GetSelected());
    }
}

}  // namespace
