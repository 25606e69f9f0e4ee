// The bill-item strategy on a real bill through the mapping grid and the
// adapter, and what a failing row or run leaves behind.

#include <gmock/gmock.h>

#include <cmath>
#include <cstdlib>

#include "StrategyFixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kBillSheet = "分部分项工程量清单";

const std::vector<std::string> kTitleFields = {"ID", "Code", "Description", "PID"};
const std::vector<std::string> kItemFields = {"Code", "Description", "Unit", "QuantityExpr", "DBID"};

class BillItemStrategyTest : public StrategyTest {
protected:
    // The title table is chosen from the item table's name; a name other than the bill-item table
    // leads to the measure titles.
    ComPtr<IKiroTable> GetDatabaseTitle(const std::string& itemTable) {
        return Table(itemTable == "FBFX:BQItem" ? "FBFX:BQItemTitle" : "CSXM:MeasureItemTitle");
    }
    // A code that is not found gives -1 instead of a null access, so a chapter that was not
    // imported shows up as a failed comparison of links.
    std::int64_t TitleIdOf(const std::string& code) {
        ComPtr<IKiroRecord> title = Table("FBFX:BQItemTitle")->Locate("Code", {code});
        return title ? title->GetID() : -1;
    }
};

TEST_F(BillItemStrategyTest, ImportsTheTickedRowsOfTheCorpusBill) {
    // Both workbooks must lead to identical records. The project and the recorders are reset for
    // each one, because the fixture lives through both passes.
    for (const char* file : {"/boq-1.xls", "/boq-1-biff5.xls"}) {
        SCOPED_TRACE(file);
        project = NewProject();
        sync->Codes.clear();
        prompts.Questions.clear();
        ComPtr<IKiroModel> bill = ImportTableOf(std::string(LUMO4_WORKBOOKS_DIR) + file, kBillSheet, "RuleImportBQItem");
        // The project has to be known to the host before the next line, as the database ID given
        // to the strategy is read from the parameters found through the registry.
        SetHostProject(registry.Get(), project);
        ComPtr<ILumo4ProjectParam> param = GetProjectParam(registry.Get());
        ComPtr<IImportDataFromExcel> strategy = Strategy(0, bill.Get());
        strategy->SetDBID(static_cast<std::int32_t>(param->GetBQDBID()));
        strategy->Execute();
        EXPECT_EQ(Notes(strategy.Get()).size(), 0u);

        const std::vector<std::string> titles = Rows("FBFX:BQItemTitle", {"Code", "Description", "PID"});
        EXPECT_THAT(titles, ElementsAre("<null>|<null>|<null>", "A.1|土石方工程|0", "A.3|砌筑工程|0",
                                        "A.4|混凝土及钢筋混凝土工程|0", "A.9|屋面及防水工程|0"));
        const std::vector<std::string> items = Rows("FBFX:BQItem", kItemFields);
        ASSERT_EQ(items.size(), 9u);
        EXPECT_EQ(items[0], "010101001003|平整场地|m2|765.952|1");
        ComPtr<IKiroTable> table = Table("FBFX:BQItem");
        EXPECT_DOUBLE_EQ(table->GetRecord(0)->GetAsFloat("QuantityExpr"), 765.952);
        // Every item under the chapter above it, in sheet order.
        const char* chapters[] = {"A.1", "A.1", "A.1", "A.3", "A.3", "A.4", "A.4", "A.4", "A.9"};
        // The links are compared through the titles' codes because the IDs are assigned during the
        // import.
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(table->GetRecord(i)->GetAsInteger("BQItemTitleID"), TitleIdOf(chapters[i])) << i;
        std::vector<std::string> codes;
        for (int i = 0; i < 9; ++i) codes.push_back(table->GetRecord(i)->GetAsString("Code"));
        // The synchronisation is called once for each imported item, in the order of the table.
        EXPECT_EQ(sync->Codes, codes);
        EXPECT_EQ(items, Rows("FBFX:BQItem", kItemFields));

        // Again, appending: nine more items under new top-level chapters.
        Run(0, ImportTableOf(std::string(LUMO4_WORKBOOKS_DIR) + file, kBillSheet, "RuleImportBQItem").Get(), mrNo);
        EXPECT_THAT(prompts.Questions, ElementsAre(kMsgConfirmClearPage));
        EXPECT_EQ(table->GetRecordCount(), 18);
        EXPECT_EQ(Table("FBFX:BQItemTitle")->GetRecordCount(), 9);
        EXPECT_THAT(Rows("FBFX:BQItemTitle", {"PID"}), ElementsAre("<null>", "0", "0", "0", "0", "0", "0", "0", "0"));
        // Positions 0 to 8 are the items of the first run, so 9 is the first new one. The titles
        // are the root and four chapters at 0 to 4, which puts the new A.1 at 5. The item must
        // link there and not to the older chapter with the same code.
        EXPECT_EQ(table->GetRecord(9)->GetAsInteger("BQItemTitleID"), Table("FBFX:BQItemTitle")->GetRecord(5)->GetID());

        // With Yes the page is cleared first: the old items go, with their
        // norm items and details, and the rows are those of one import.
        ComPtr<IKiroRecord> norm = Table("FBFX:NormItem")->NewRecord();
        norm->SetAsInteger("BQItemID", table->GetRecord(3)->GetID());
        Table("FBFX:NormItem")->Append(norm.Get());
        ComPtr<IKiroRecord> detail = Table("FBFX:LMMDetail")->NewRecord();
        detail->SetAsInteger("NormItemID", norm->GetID());
        Table("FBFX:LMMDetail")->Append(detail.Get());
        Run(0, ImportTableOf(std::string(LUMO4_WORKBOOKS_DIR) + file, kBillSheet, "RuleImportBQItem").Get(), mrYes);
        EXPECT_EQ(Rows("FBFX:BQItem", kItemFields), items);
        EXPECT_EQ(Rows("FBFX:BQItemTitle", {"Code", "Description", "PID"}), titles);
        EXPECT_EQ(Table("FBFX:NormItem")->GetRecordCount(), 0);
        EXPECT_EQ(Table("FBFX:LMMDetail")->GetRecordCount(), 0);
    }
}

// An item's quantity is the row's cleaned quantity times its unit's factor,
// and the row keeps the cleaned quantity: a number field by the value its
// fifteen-digit text reads back as, a text field by the cleaned text.
TEST_F(BillItemStrategyTest, QuantitiesAreCleanedIntoTheRowAndScaledByTheUnit) {
    struct Case {
        bool numberField;
        const char* quantity;  // a number field's value is set as a float; "" leaves it null
        const char* unit;
        const char* itemQuantity;
        const char* rowQuantity;
    };
    // A number field first goes through text of fifteen digits, so 0.30000000000000004 becomes 0.3
    // before the factor is applied. The factor then reaches only the item: 1234.5 with "100m3"
    // gives 123450 there, while the row keeps 1234.5. The two columns also differ in how they
    // write exponents: 1e-7 with "10m" is 1E-6 in the item and 1e-07 in the row. An empty unit, or
    // one that does not begin with a number, counts as factor 1.
    const Case cases[] = {
        {true, "", "m3", "0", "0"},
        {true, "-0", "100m3", "0", "0"},
        {true, "0.30000000000000004", "m3", "0.3", "0.3"},
        {true, "1234.5", "100m3", "123450", "1234.5"},
        {true, "1e-7", "10m", "1E-6", "1e-07"},
        {true, "123456789012345678", "m3", "1.23456789012346E17", "1.23456789012346e+17"},
        {true, "2.5", "", "2.5", "2.5"},
        {true, "7", "单位工程：", "7", "7"},
        {false, "\u00a51,234.50", "100m3", "123450", "1234.50"},
        {false, "abc", "m3", "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quantity) + " " + c.unit);
        project = NewProject();
        const std::vector<TImportField> fields = {{"Code"}, {"Description"}, {"Unit"}, {"QuantityExpr", c.numberField}};
        ComPtr<IKiroModel> table = MakeImportTable(fields, {{"4", "Item", "010101001001", "挖土方", c.unit, ""}});
        ComPtr<IKiroRecord> row = table->GetDatabase(0)->GetTable(0)->GetRecord(0);
        // A text field is set to the quantity as it is written. A number field gets a float, or
        // stays null for an empty quantity, which is the case that must come out as 0.
        if (!c.numberField) row->SetAsString("QuantityExpr", c.quantity);
        else if (*c.quantity) row->SetAsFloat("QuantityExpr", std::strtod(c.quantity, nullptr));
        Run(0, table.Get());
        EXPECT_THAT(Rows("FBFX:BQItem", {"QuantityExpr"}), ElementsAre(c.itemQuantity));
        EXPECT_EQ(row->GetAsString("QuantityExpr"), c.rowQuantity);
        if (c.numberField) {
            // Negative zero compares equal to zero, so the sign bit is checked by itself: "-0"
            // must be stored in the row as a plain 0.
            EXPECT_FALSE(std::signbit(row->GetAsFloat("QuantityExpr")));
        }
    }
}

// No title is added from this sheet, so the root is the only one, and its ID 0 is the link that
// each of the four items starts with.
TEST_F(BillItemStrategyTest, TheMeasureSheetGivesItsItemsUnderTheRootTitle) {
    ComPtr<IKiroModel> measures =
        ImportTableOf(LUMO4_WORKBOOKS_DIR "/boq-1.xls", "措施项目清单", "RuleImportMeasureItem");
    Run(1, measures.Get());
    EXPECT_EQ(Table("CSXM:MeasureItemTitle")->GetRecordCount(), 1);
    const std::vector<std::string> items = Rows("CSXM:MeasureItem", {"MeasureItemTitleID", "Description"});
    ASSERT_EQ(items.size(), 4u);
    for (const std::string& item : items) EXPECT_THAT(item, ::testing::StartsWith("0|"));
}

// An item row that cannot be written is undone and listed with its Excel
// row and the cause; the rows around it are imported.
TEST_F(BillItemStrategyTest, AFailingRowIsReportedAndAFailingRunRollsBack) {
    struct Case {
        const char* name;
        std::uint8_t kind;
        std::vector<TImportField> fields;
        const char* itemTable;
        const char* cause;
    };
    const Case cases[] = {
        {"bill item: quantity times unit factor not finite", 0, kBillFields, "FBFX:BQItem", "超出数值范围"},
        {"measure item: the same", 1, kBillFields, "CSXM:MeasureItem", "超出数值范围"},
        {"day-work item: no quantity field to clean", 3, {{"SequenceNo"}, {"Description"}, {"Unit"}},
         "DayWorkItem", "QuantityExpr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        project = NewProject();
        sync->Codes.clear();
        std::vector<std::vector<std::string>> rows = {{"3", "Title", "A.1", "土方", "", ""},
                                                      {"4", "Item", "010101001001", "挖土方", "100m3", "1e308"},
                                                      {"5", "Item", "010101001002", "运土", "m3", "12"}};
        // Each row must have as many cells as the table has columns: row number, type and the
        // fields. For the day-work case with its three fields this cuts the quantity cell off,
        // leaving five.
        for (auto& row : rows) row.resize(2 + c.fields.size());
        const std::string before = DumpKiroModel(project.Get());
        ComPtr<IImportDataFromExcel> s = Run(c.kind, MakeImportTable(c.fields, rows).Get());
        const std::vector<std::string> notes = Notes(s.Get());
        ASSERT_GE(notes.size(), 1u);
        EXPECT_THAT(notes[0], ::testing::StartsWith("第[4]行 "));
        EXPECT_THAT(notes[0], HasSubstr(c.cause));
        // The missing field is a property of the table and not of one row, so row 5 is reported
        // too and the checks for a surviving item do not apply.
        if (c.kind == 3) {
            // Every item failed: only the title came in.
            EXPECT_THAT(notes, ElementsAre(notes[0], ::testing::StartsWith("第[5]行 ")));
            EXPECT_EQ(Table(c.itemTable)->GetRecordCount(), 0);
            continue;
        }
        EXPECT_THAT(Rows(c.itemTable, {"Code", "QuantityExpr"}), ElementsAre("010101001002|12"));
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0], "第[4]行 数量[1e+308]乘以单位[100m3]的系数的结果超出数值范围");
        // The failed item left no trace: no synchronisation, nothing written.
        if (c.kind == 0) {
            EXPECT_THAT(sync->Codes, ElementsAre("010101001002"));
        }
        // Taking away the surviving item and the imported title, the last one in its table, must
        // bring back the state before the run. Anything the failed row had left in another table
        // or field would show up as a difference in the dump.
        Table(c.itemTable)->Delete(0);
        ComPtr<IKiroTable> titles = GetDatabaseTitle(c.itemTable);
        titles->Delete(titles->GetRecordCount() - 1);
        EXPECT_EQ(DumpKiroModel(project.Get()), before);
    }
}

TEST_F(BillItemStrategyTest, ARunEndingOnAnUnguardedFailureLeavesTheProjectAsItWas) {
    const std::vector<std::vector<std::string>> bill = {{"3", "Title", "A.1", "土方", "", ""},
                                                        {"4", "Item", "010101001001", "挖土方", "m3", "10"}};
    // The first run fills the page, and the norm item is attached to its bill item, so the
    // clearing has linked records to remove and the rollback has them to restore.
    Run(0, MakeImportTable(kBillFields, bill).Get());
    ComPtr<IKiroRecord> norm = Table("FBFX:NormItem")->NewRecord();
    norm->SetAsInteger("BQItemID", Table("FBFX:BQItem")->GetRecord(0)->GetID());
    Table("FBFX:NormItem")->Append(norm.Get());

    struct Case {
        const char* name;
        std::function<void()> spoil;
        int answer;
        const char* cause;
    };
    const Case cases[] = {
        // Yes clears the page, then the composition copy fails on its
        // missing history project.
        {"after Yes cleared the page",
         [&] {}, mrYes, "history project"},
        {"a project without the title table",
         [&] { project->GetDatabase(0)->GetTables()->Find("FBFX:BQItemTitle")->SetName("Gone"); }, mrYes,
         "FBFX:BQItemTitle"},
    };
    // The cases share one project and are run in this order. The first must leave it unchanged,
    // and the second renames a table for good, so a case added after it would start without the
    // title table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        // The dump is taken after the spoiling step, so the renamed table belongs to the state
        // that the run has to restore.
        const std::string before = DumpKiroModel(project.Get());
        prompts.Answer = c.answer;
        TScopedPromptService guard(prompts);
        ComPtr<IImportDataFromExcel> s = Strategy(0, MakeImportTable(kBillFields, bill).Get());
        // A matching result without its history project.
        s->SetSourceModels(NewProject().Get(), nullptr);
        try {
            s->Execute();
            ADD_FAILURE() << "the run did not fail";
        } catch (const std::exception& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.cause));
        }
        EXPECT_EQ(DumpKiroModel(project.Get()), before);
        // Equal content is not enough: an update or a transaction left open by the exception would
        // still hold the project after the run.
        EXPECT_FALSE(project->IsUpdating());
        EXPECT_FALSE(project->InTransaction());
    }
}

// A failure of the synchronisation is not a failure of the row. The recorded code proves that the
// service was called, the null "Remark" that nothing stayed in that field, and the empty notes
// that the user is not told of a failed row.
TEST_F(BillItemStrategyTest, AThrowingSynchronisationLeavesItsItemImported) {
    sync->ThrowAfterWrite = true;
    ComPtr<IImportDataFromExcel> s =
        Run(0, MakeImportTable(kBillFields, {{"4", "Item", "010101001001", "挖土方", "m3", "10"}}).Get());
    EXPECT_THAT(Rows("FBFX:BQItem", {"Code", "Remark"}), ElementsAre("010101001001|<null>"));
    EXPECT_THAT(sync->Codes, ElementsAre("010101001001"));
    EXPECT_TRUE(Notes(s.Get()).empty());
}

TEST_F(BillItemStrategyTest, WithoutASynchronisationServiceItemsAreImportedAlone) {
    // The registry and the extension are replaced by new ones in which no synchronisation service
    // is registered. The registry comes first because the extension is built on it.
    registry = MakeCom<TPavoRegistry>();
    ext = MakeCom<TPavoExtension>(MakeCom<TPavoModule>(kModuleId, "/nonexistent/"), registry);
    Run(0, MakeImportTable(kBillFields, {{"4", "Item", "010101001001", "挖土方", "m3", "10"}}).Get());
    EXPECT_EQ(Table("FBFX:BQItem")->GetRecordCount(), 1);
    // The fixture's service still exists but cannot be reached through the new registry, so it
    // must not have recorded a code.
    EXPECT_TRUE(sync->Codes.empty());
}

}  // namespace
