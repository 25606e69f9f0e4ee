/*
 * Checks how the recognized rows of an Excel grid become records of a model's table ExcelTable. A
 * test loads a table and mapping rules into the grid, lets it recognize fields and then records,
 * and builds an adapter on it; Execute then turns the ticked rows into typed records, asking the
 * adapter's hooks about whole records, single values and conversion errors on the way. With record
 * levels given, rows are also linked to a parent row or dropped. The last test compares a separate
 * way of writing integers into new records with the general one.
 */
#include "KiroExcelDataAdapter.h"

#include <gmock/gmock.h>

#include "GridAssert.h"
#include "KiroEngine.h"
#include "MappingGridFixture.h"
#include "VEGRecords.h"
#include "VelaNumbers.h"

namespace {

using ::testing::ElementsAre;

// The bill starts in the sheet's third row: the header is Excel row 3, the
// chapter row 4, the items rows 5 to 7.
constexpr int kFirstSheetRow = 2;
// The header stands in grid row 4 and in Excel row 3, so a grid row is the Excel row plus one
// here: 6 gives 7. The distance depends on kFirstSheetRow and changes with it.
constexpr int kGridRowOfExcelRow6 = 7;

// The same text 1,234.50 stands in a number column and in the text column 备注, to tell cleaning
// from copying. Excel row 6 holds the one quantity that is neither blank nor a number, abc, so a
// test that wants no conversion error unticks that row.
const MappingGridTest::TTable kBill = {
    {"编码", "名称", "数量", "单价", "备注"},
    {"A.1", "土石方工程", "", "", ""},
    {"010101001", "挖土方", "1,234.50", "￥99", "1,234.50"},
    {"010101002", "填土", "abc", "$5", ""},
    {"010101003", "运土", " ", "12", ""},
};

const std::string kBillRules = RuleElement(
    AliasField("编码", "Code", "编码") + AliasField("名称", "Description", "名称") +
        AliasField("数量", "Quantity", "数量", 1) + AliasField("单价", "Price", "单价", 1) +
        AliasField("备注", "Note", "备注"),
    RegExprRecord("分部", "Title", "Code", "^[A-Z]\\.") + RegExprRecord("清单项", "Item", "Code", "^\\d{9}$"));

class AdapterTest : public MappingGridTest {
protected:
    // Fields come first, because the record rules match on the field Code, and that has a column
    // once the headings are recognized.
    void LoadBill() {
        LoadTable(kBill, kFirstSheetRow);
        LoadRules(kBillRules);
        grid->RecognizeFields();
        grid->RecognizeRecords();
    }

    // Keeps the model in the fixture so that it outlives the call along with the returned table; a
    // further Run replaces it. ASSERT macros cannot be used in a function that returns a value, so
    // a missing database gives a null table, which the caller has to check before use.
    ComPtr<IKiroTable> Run(TKiroExcelDataAdapter& adapter) {
        model = adapter.Execute();
        ComPtr<IKiroDatabase> database = model->FindDatabase("DB");
        EXPECT_TRUE(database);
        return database ? database->FindTable("ExcelTable") : ComPtr<IKiroTable>();
    }

    static std::vector<std::string> Column(IKiroTable* table, const std::string& field) {
        std::vector<std::string> values;
        for (int i = 0; i < table->GetRecordCount(); ++i)
            values.push_back(table->GetRecord(i)->GetAsString(field));
        return values;
    }

    ComPtr<IKiroModel> model;
};

TEST_F(AdapterTest, TheTableHasTheFixedFieldsThenOnePerMappedFieldTypedByItsKind) {
    LoadBill();
    TKiroExcelDataAdapter adapter(grid.get());
    ComPtr<IKiroTable> table = Run(adapter);
    ASSERT_TRUE(table);
    EXPECT_EQ(model->GetStatus(), 2);
    ComPtr<IKiroFieldSchemas> schemas = table->GetSchemas();

    struct TExpected {
        const char* name;
        TKiroFieldKind kind;
        TKiroDataType type;
        const char* caption;
    };
    const TExpected expected[] = {
        {"_ID", fkKey, dtInteger, nullptr},           {"_PID", fkLink, dtString, nullptr},
        {"_ExcelRowNo", fkValue, dtInteger, nullptr}, {"_RecordType", fkValue, dtString, nullptr},
        {"Code", fkValue, dtMemo, "编码"},            {"Description", fkValue, dtMemo, "名称"},
        {"Quantity", fkValue, dtFloat, "数量"},       {"Price", fkValue, dtFloat, "单价"},
        {"Note", fkValue, dtMemo, "备注"},
    };
    // Has to stop the test on a mismatch, as the loop below indexes expected by the schema's
    // count.
    ASSERT_EQ(schemas->GetCount(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < schemas->GetCount(); ++i) {
        SCOPED_TRACE(expected[i].name);
        ComPtr<IKiroFieldSchema> schema = schemas->GetItem(i);
        EXPECT_EQ(schema->GetName(), expected[i].name);
        EXPECT_EQ(schema->GetFieldKind(), expected[i].kind);
        // The type listed for _PID is not compared; a link field is checked by its kind here and
        // by its link table at the end.
        if (expected[i].kind != fkLink) {
            EXPECT_EQ(schema->GetDataType(), expected[i].type);
        }
        if (expected[i].caption) {
            EXPECT_EQ(schema->GetCaption(), expected[i].caption);
        }
    }
    EXPECT_EQ(schemas->GetItem(1)->GetLinkTable(), "ExcelTable");
}

TEST_F(AdapterTest, TickedRowsGiveRecordsWithTheirExcelRowNumbersCodesAndCleanedNumbers) {
    LoadBill();
    // Leaves out the row with abc, so the number columns meet no text that fails to convert and
    // the error list stays empty.
    grid->SetRowSelected(kGridRowOfExcelRow6, false);
    TKiroExcelDataAdapter adapter(grid.get());
    ComPtr<IKiroTable> table = Run(adapter);

    EXPECT_THAT(Column(table.Get(), "_ExcelRowNo"), ElementsAre("4", "5", "7"));
    EXPECT_THAT(Column(table.Get(), "_RecordType"), ElementsAre("Title", "Item", "Item"));
    EXPECT_THAT(Column(table.Get(), "Code"), ElementsAre("A.1", "010101001", "010101003"));
    ComPtr<IKiroRecord> item = table->GetRecord(1);
    // 1,234.50 loses its thousands separator and ￥99 its currency sign before the conversion.
    EXPECT_DOUBLE_EQ(item->GetAsFloat("Quantity"), 1234.5);
    EXPECT_DOUBLE_EQ(item->GetAsFloat("Price"), 99);
    EXPECT_EQ(item->GetAsString("Note"), "1,234.50");  // a text field keeps its separators
    EXPECT_TRUE(table->GetRecord(2)->IsNull("Quantity"));  // a blank number stays empty
    EXPECT_DOUBLE_EQ(table->GetRecord(2)->GetAsFloat("Price"), 12);
    for (int i = 0; i < table->GetRecordCount(); ++i) EXPECT_TRUE(table->GetRecord(i)->IsNull("_PID"));
    EXPECT_NE(table->GetRecord(0)->GetID(), table->GetRecord(1)->GetID());
    EXPECT_TRUE(adapter.ConvertErrors().empty());
}

// A mapped field named like a fixed field writes into the fixed field, and
// the record's type still ends up there.
TEST_F(AdapterTest, AMappedFieldOfAFixedFieldsNameLeavesTheRecordType) {
    LoadTable(kBill, kFirstSheetRow);
    LoadRules(RuleElement(AliasField("编码", "Code", "编码") + AliasField("名称", "_RecordType", "名称"),
                          RegExprRecord("分部", "Title", "Code", "^[A-Z]\\.") +
                              RegExprRecord("清单项", "Item", "Code", "^\\d{9}$")));
    grid->RecognizeFields();
    grid->RecognizeRecords();
    TKiroExcelDataAdapter adapter(grid.get());
    ComPtr<IKiroTable> table = Run(adapter);

    EXPECT_THAT(Column(table.Get(), "_ExcelRowNo"), ElementsAre("4", "5", "6", "7"));
    // The type wins over the mapped cell text: Excel row 5 shows Item, not 挖土方. Writing the mapped
    // fields after the type would turn this round.
    EXPECT_THAT(Column(table.Get(), "_RecordType"), ElementsAre("Title", "Item", "Item", "Item"));
}

TEST_F(AdapterTest, TheRecordCheckSeesEachTickedRecordWithItsTypeAndLeavesOutWhatItRejects) {
    LoadBill();
    grid->SetRowSelected(kGridRowOfExcelRow6, false);
    TKiroExcelDataAdapter adapter(grid.get());
    std::vector<std::string> seen;
    const int quantityCol = grid->FindCodeColumn("Quantity");
    // Returning false leaves the row out; filling number with a column, its text and its value
    // supplies that column's number. The type is null for a row without one, hence the test before
    // it is used.
    adapter.OnCheckRecord = [&](TVEGRecord& record, const std::string* type, TKiroCheckedNumber& number) {
        seen.push_back(std::to_string(ExcelRowNoOf(*grid, record)) + (type ? " " + *type : " none"));
        if (ExcelRowNoOf(*grid, record) == 7) {
            record.SetSelected(false);
            return false;
        }
        // A number the check read goes in as it gave it.
        if (ExcelRowNoOf(*grid, record) == 5) number = TKiroCheckedNumber{quantityCol, "1234.5", 1234.5};
        return true;
    };
    ComPtr<IKiroTable> table = Run(adapter);
    // Excel row 6 is unticked and never reaches the check; row 7 reaches it and is rejected, so it
    // is seen but gets no record.
    EXPECT_THAT(seen, ElementsAre("4 Title", "5 Item", "7 Item"));
    EXPECT_THAT(Column(table.Get(), "_ExcelRowNo"), ElementsAre("4", "5"));
    EXPECT_DOUBLE_EQ(table->GetRecord(1)->GetAsFloat("Quantity"), 1234.5);
    EXPECT_FALSE(grid->IsRecordSelected(kGridRowOfExcelRow6 + 1, 0));
}

TEST_F(AdapterTest, RowsInsideTheHeaderAndWithoutMappedFieldsStillFollowTheirTicks) {
    LoadBill();
    // The header row (data row 1) ticked by hand still gives nothing.
    grid->SetRowRecordType(4, "清单项");
    grid->SetRowSelected(4, true);
    // The rows keep the types and ticks from the recognition; clearing the columns afterwards
    // removes just the field mappings.
    for (int col = grid->FirstDataCol(); col < grid->InnerGrid->ColCount(); ++col)
        grid->ColumnFields(col)->Clear();
    TKiroExcelDataAdapter adapter(grid.get());
    ComPtr<IKiroTable> table = Run(adapter);
    // The fixed fields _ID, _PID, _ExcelRowNo and _RecordType remain. With no number field left,
    // the row with abc comes through without a conversion.
    EXPECT_EQ(table->GetSchemas()->GetCount(), 4);
    EXPECT_THAT(Column(table.Get(), "_ExcelRowNo"), ElementsAre("4", "5", "6", "7"));
}

TEST_F(AdapterTest, ANonNumberInANumberFieldGoesThroughTheHookAndIsReported) {
    LoadBill();
    struct TCase {
        std::uint8_t action;
        const char* outcome;
    };
    for (const TCase& c : {TCase{0, "stored empty"}, TCase{1, "aborted"}, TCase{2, "keeping the text is refused"},
                           TCase{7, "any other action keeps, so is refused"}}) {
        SCOPED_TRACE(c.outcome);
        TKiroExcelDataAdapter adapter(grid.get());
        std::vector<TKiroExcelDataAdapterContext> seen;
        adapter.OnConvertError = [&](TObject* sender, std::uint8_t kind, std::uint8_t& action,
                                     const TKiroExcelDataAdapterContext& context) {
            EXPECT_EQ(sender, &adapter);
            EXPECT_EQ(kind, 0);
            // The action arrives as 0, so a handler that leaves it alone stores the cell empty.
            EXPECT_EQ(action, 0);
            seen.push_back(context);
            action = c.action;
        };
        if (c.action == 0) {
            ComPtr<IKiroTable> table = Run(adapter);
            EXPECT_TRUE(table->GetRecord(2)->IsNull("Quantity"));
            EXPECT_DOUBLE_EQ(table->GetRecord(2)->GetAsFloat("Price"), 5);
        } else if (c.action == 1) {
            EXPECT_THROW(adapter.Execute(), EKiroImportAbort);
        } else {
            try {
                adapter.Execute();
                ADD_FAILURE() << "a text was kept in a number field";
            } catch (const EKiroExcelDataError& e) {
                EXPECT_STREQ(e.what(), "Excel第6行的\"数量\"不是数字(\"abc\"), 数字字段不能保留原文");
            }
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].RecordType, "Item");
        EXPECT_EQ(seen[0].FieldName, "数量");
        EXPECT_EQ(seen[0].ExcelRowNo, 6);
        // The error is listed also when Execute threw, with the action the handler chose, even the
        // 7.
        ASSERT_EQ(adapter.ConvertErrors().size(), 1u);
        EXPECT_EQ(adapter.ConvertErrors()[0].Text, "abc");
        EXPECT_EQ(adapter.ConvertErrors()[0].Action, c.action);
    }
}

TEST_F(AdapterTest, WithoutAHandlerTheEmptiedCellIsStillListed) {
    LoadBill();
    TKiroExcelDataAdapter adapter(grid.get());
    ComPtr<IKiroTable> table = Run(adapter);
    // Same result as action 0 in the test above: with no handler the cell is emptied and the run
    // goes on, whereas a missing parent aborts by default.
    EXPECT_TRUE(table->GetRecord(2)->IsNull("Quantity"));
    ASSERT_EQ(adapter.ConvertErrors().size(), 1u);
    const TKiroExcelConvertError& error = adapter.ConvertErrors()[0];
    EXPECT_EQ(error.Kind, 0);
    EXPECT_EQ(error.Action, 0);
    EXPECT_EQ(error.Context.ExcelRowNo, 6);
    EXPECT_EQ(error.Context.FieldName, "数量");
    EXPECT_EQ(error.Text, "abc");
}

TEST_F(AdapterTest, TheFieldValueHookSeesCleanedTextsAndMayChangeThem) {
    LoadBill();
    TKiroExcelDataAdapter adapter(grid.get());
    std::vector<std::string> quantities;
    adapter.OnFieldValue = [&](TObject*, const std::string& code, std::string& value) {
        if (code == "Quantity") quantities.push_back(value);
        if (code == "Description") value += "*";
    };
    ComPtr<IKiroTable> table = Run(adapter);
    // One entry per row, Excel 4 to 7: the title's empty cell, 1,234.50 without its separator, abc
    // already emptied by the conversion error, and the blank cell cleaned to nothing. So the hook
    // is called after cleaning and after a failed conversion.
    EXPECT_THAT(quantities, ElementsAre("", "1234.50", "", ""));
    EXPECT_EQ(table->GetRecord(1)->GetAsString("Description"), "挖土方*");
}

// Without a handler of values the texts go from the grid into the table
// as they stand and a number the check cleaned as it gave it: the table is
// the one that a handler leaving every value as it is gets.
TEST_F(AdapterTest, WithoutAHandlerTheTableIsTheOneAHandlerLeavingTheValuesGets) {
    const MappingGridTest::TTable bills[] = {
        kBill,
        {{"编码", "名称", "数量", "单价", "备注"},
         {"010101004", "一个比十三个字节更长的名称", "-0.5", "", ""},
         {"010101005", "", "0", "1e3", "a note longer than thirteen bytes"},
         {"010101006", " 挖 ", "12", "x", " "}},
    };
    const auto dump = [](IKiroTable* table) {
        std::string text;
        for (int i = 0; i < table->GetRecordCount(); ++i) {
            ComPtr<IKiroRecord> record = table->GetRecord(i);
            // Starts at 1 to skip the key _ID, which need not be equal in two runs.
            for (int f = 1; f < record->GetFieldCount(); ++f)
                text += (record->IsNullAt(f) ? "<null>" : record->GetAsStringAt(f)) + "|";
            text += "\n";
        }
        return text;
    };
    for (const MappingGridTest::TTable& bill : bills) {
        for (const bool checked : {false, true}) {
            SCOPED_TRACE(bill[1][0] + (checked ? " checked" : ""));
            LoadTable(bill, kFirstSheetRow);
            LoadRules(kBillRules);
            grid->RecognizeFields();
            grid->RecognizeRecords();
            const int quantityCol = grid->FindCodeColumn("Quantity");
            std::string tables[2];
            for (const bool handler : {false, true}) {
                TKiroExcelDataAdapter adapter(grid.get());
                if (handler) adapter.OnFieldValue = [](TObject*, const std::string&, std::string&) {};
                // The check cleans the quantity as the copy would.
                if (checked)
                    adapter.OnCheckRecord = [&](TVEGRecord& record, const std::string*, TKiroCheckedNumber& number) {
                        std::string text(record.ValueAt(quantityCol));
                        // Passes on what cleaned to a number, so 1,234.50 goes in as the text
                        // 1234.50 with the value 1234.5. A blank or a text like abc is left to the
                        // adapter.
                        if (CleanNumberText(text) && !text.empty()) number = {quantityCol, text, StrToFloat(text)};
                        return true;
                    };
                tables[handler] = dump(Run(adapter).Get());
            }
            EXPECT_EQ(tables[0], tables[1]);
            // Two empty dumps would be equal too, so the comparison needs records in the table to
            // mean anything.
            EXPECT_FALSE(tables[0].empty());
        }
    }
}

// ---------------------------------------------------------------- levels

const MappingGridTest::TTable kNested = {
    {"编码", "名称"},
    {"010101000", "无标题项"},
    {"A.1", "土石方工程"},
    {"A.1.1", "挖方"},
    {"010101001", "挖土方"},
    {"X-1", "说明"},
    {"010101002", "填土"},
};

// Runs the adapter with record levels. LoadTable gets no start row, so the header is Excel row 1,
// and the item with no title above it is Excel row 2 and grid row 5.
class AdapterLevelsTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        LoadTable(kNested);
        LoadRules(RuleElement(AliasField("编码", "Code", "编码") + AliasField("名称", "Description", "名称"),
                              RegExprRecord("分部", "Title", "Code", "^[A-Z]\\.") +
                                  RegExprRecord("清单项", "Item", "Code", "^\\d{9}$") +
                                  RegExprRecord("说明", "Note", "Code", "^X-")));
        grid->RecognizeFields();
        grid->RecognizeRecords();
        // Titles nest in titles; items need a title.
        levels.Add({1, "title", {1}, false});
        // A level has its number, the record type's name, the level numbers allowed as parents,
        // and whether a parent is required. Titles may stand at the top; an item without a title
        // above it is an error. The lower-case title above still matches the type Title.
        levels.Add({2, "Item", {1}, true});
    }

    TExcelRecordLevels levels;
};

TEST_F(AdapterLevelsTest, RowsLinkToTheNearestAllowedRowAboveAndNeverToThemselves) {
    TKiroExcelDataAdapter adapter(grid.get(), &levels);
    adapter.OnConvertError = [](TObject*, std::uint8_t, std::uint8_t& action, const TKiroExcelDataAdapterContext&) {
        action = 2;  // go on without a parent
    };
    ComPtr<IKiroTable> table = Run(adapter);
    // The note has no level and is dropped.
    EXPECT_THAT(Column(table.Get(), "Code"), ElementsAre("010101000", "A.1", "A.1.1", "010101001", "010101002"));
    auto id = [&](int i) { return std::to_string(table->GetRecord(i)->GetID()); };
    // The first item has no title above it, and A.1 must not take itself although level 1 may nest
    // in level 1. A.1.1 links to A.1. Both later items link to A.1.1; the last one passes over the
    // item between, whose level 2 is no allowed parent.
    EXPECT_THAT(Column(table.Get(), "_PID"), ElementsAre("", "", id(1), id(2), id(2)));

    // A.1 also lacks a parent but does not require one, so the item in Excel row 2 is the one
    // error.
    ASSERT_EQ(adapter.ConvertErrors().size(), 1u);
    const TKiroExcelConvertError& missing = adapter.ConvertErrors()[0];
    EXPECT_EQ(missing.Kind, 1);
    EXPECT_EQ(missing.Context.RecordType, "Item");
    EXPECT_EQ(missing.Context.FieldName, "");
    EXPECT_EQ(missing.Context.ExcelRowNo, 2);
}

TEST_F(AdapterLevelsTest, AMissingParentAbortsByDefaultAndDropLevelsRemoveRows) {
    TKiroExcelDataAdapter adapter(grid.get(), &levels);
    EXPECT_THROW(adapter.Execute(), EKiroImportAbort);

    // Without the orphan item, and with notes at the drop level.
    grid->SetRowSelected(5, false);
    // Level -1 drops the rows of that type. Notes had no level before and were dropped as well;
    // neither way is reported as an error.
    levels.Add({-1, "note", {}, false});
    TKiroExcelDataAdapter second(grid.get(), &levels);
    ComPtr<IKiroTable> table = Run(second);
    EXPECT_THAT(Column(table.Get(), "Code"), ElementsAre("A.1", "A.1.1", "010101001", "010101002"));
    EXPECT_TRUE(second.ConvertErrors().empty());
}

TEST(ExcelRecordLevelsTest, FindsByNameIgnoringCaseAndChecksIndexes) {
    TExcelRecordLevels levels;
    levels.Add({0, "Title", {}, false});
    levels.Add({1, "Item", {0}, true});
    ASSERT_NE(levels.FindLevel("ITEM"), nullptr);
    EXPECT_EQ(levels.FindLevel("ITEM")->Level, 1);
    // The argument is the parent's level: Item, itself level 1, accepts level 0 but not its own.
    EXPECT_TRUE(levels.FindLevel("item")->AllowsParent(0));
    EXPECT_FALSE(levels.FindLevel("item")->AllowsParent(1));
    EXPECT_EQ(levels.FindLevel("Note"), nullptr);
    EXPECT_THROW(levels.Items(2), EGridAssertion);
}

// The integer of a new record goes in as SetAsIntegerAt writes it, whether
// it can be filled at the block's end (nothing at or after the field) or
// not: a value after it, a record already in its table, a field that is no
// integer or link.
TEST(SetIntegerOfNewRecordTest, GivesTheRecordThatSetAsIntegerAtGives) {
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
    ComPtr<IKiroTable> table = model->CreateDatabase("DB")->GetTables()->Add("T");
    ComPtr<IKiroFieldSchemas> schemas = table->GetSchemas();
    // The cases below name the fields by their position here: ID 0, Parent 1, Count 2, Text 3,
    // Number 4, Quantity 5, Flag 6, Last 7. Adding or moving a field shifts them.
    schemas->Add(fkKey, "ID");
    schemas->Add(fkLink, "Parent")->SetLinkTable("T");
    schemas->Add(fkValue, "Count")->SetDataType(dtInteger);
    schemas->Add(fkValue, "Text")->SetDataType(dtString);
    schemas->Add(fkValue, "Number")->SetDataType(dtFloat);
    schemas->Add(fkExpression, "Quantity")->SetDataType(dtFloat);
    schemas->Add(fkValue, "Flag")->SetDataType(dtBoolean);
    schemas->Add(fkValue, "Last")->SetDataType(dtInteger);
    const int fields = schemas->GetCount();
    struct TCase {
        int index;
        std::vector<int> before;  // integer fields written first
        bool appended;
    };
    // Index 2 with 1 written before goes in behind the last value; 1 with 2, or 2 with 7, has a
    // value after it; 2 with 2 overwrites. Indexes 3 to 6 are a string, a float, an expression and
    // a boolean. The last two cases use records already in the table.
    const std::vector<TCase> cases = {
        {1, {}, false}, {2, {1}, false},    {7, {1, 2}, false}, {1, {2}, false},  {2, {7}, false},
        {2, {2}, false}, {3, {}, false},    {4, {}, false},     {5, {1}, false},  {6, {}, false},
        {2, {}, true},  {7, {1}, true},
    };
    auto describe = [&](IKiroRecord* record) {
        std::vector<std::string> values;
        for (int i = 1; i < fields; ++i)
            values.push_back(record->IsNullAt(i) ? std::string("null") : record->GetAsStringAt(i));
        return values;
    };
    for (const TCase& c : cases) {
        ComPtr<IKiroRecord> general = table->NewRecord();
        ComPtr<IKiroRecord> filled = table->NewRecord();
        for (IKiroRecord* record : {general.Get(), filled.Get()}) {
            // 40 plus the index cannot be mistaken for the 7 written next: in the case 2 with 2 an
            // ignored write would show as 42.
            for (int field : c.before) record->SetAsIntegerAt(field, 40 + field);
            if (c.appended) table->Append(record);
        }
        general->SetAsIntegerAt(c.index, 7);
        SetIntegerOfNewRecord(filled.Get(), c.index, 7);
        EXPECT_EQ(describe(filled.Get()), describe(general.Get())) << "field " << c.index;
        // Compares once more after the append, so a record filled differently inside can show up
        // there even if it read the same before.
        if (!c.appended) {
            table->Append(general.Get());
            table->Append(filled.Get());
        }
        EXPECT_EQ(describe(filled.Get()), describe(general.Get())) << "field " << c.index << " in the table";
    }
}

}  // namespace
