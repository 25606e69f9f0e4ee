// Matching the bill items of bill-match.xls with a history project: the
// automatic matching, a match changed by hand through the pick dialog (driven
// by a script), the pricing taken over on OK, its failures, and the bill-item
// strategy reading the result.

#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>

#include "Lumo4BQItemMatchSelectFrm.h"
#include "Lumo4MatchNormItemsFrm.h"
#include "StrategyFixture.h"
#include "TestFolders.h"
#include "VelaScript.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kModuleFolder = std::string(LUMO4_OUTPUT_DIR) + "/modules/first/";

// Adds a record of (field, text) pairs; an expression field takes its text.
ComPtr<IKiroRecord> Add(IKiroModel* model, const std::string& table,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    // The table must already exist in the model, since the pointer is used without a null check.
    ComPtr<IKiroTable> t = FindTable(model, table);
    ComPtr<IKiroRecord> r = t->NewRecord();
    for (const auto& [field, text] : values) {
        if (r->FieldByName(field)->GetFieldKind() == fkExpression) r->SetExpression(field, text);
        else r->SetAsString(field, text);
    }
    // The record joins the table only once its fields are filled. It is handed back so that
    // callers can read its ID and link further records to it.
    t->Append(r.Get());
    return r;
}

// Holds two inputs for every test: a history project built in code and the Excel bill items read
// from a workbook. Tests either construct the match form directly and look at its result table, or
// go through RunScript, which runs the whole dialog under a script. Result rows carry the IDs of
// the Excel items, and HName turns history IDs back into the short names used in the expectations.
class MatchingTest : public ::testing::Test {
protected:
    void SetUp() override {
        TApplication::Instance(true);
        registry = MakeCom<TPavoRegistry>();
        ext = MakeCom<TPavoExtension>(MakeCom<TPavoModule>(kModuleId, kModuleFolder), registry);
        // Set before WriteHistory runs, because that method saves to this path and loads from it
        // again.
        file = TestRunFolder() / "history.Kiro";
        history = WriteHistory();
        excel = ImportTableOf(Fixture("bill-match.xls"), FirstSheetMatching(Fixture("bill-match.xls"), ".*分部分项.*"),
                              "RuleImportBQItem", {{"010101001-003", "清单项"}});
        ComPtr<IKiroView> items = ExcelTable()->CreateView("_RecordType='Item'");
        // The IDs are kept in view order, so itemIds[i] is the Excel item behind row i of a fresh
        // result table.
        for (int i = 0; i < items->GetRecordCount(); ++i) itemIds.push_back(items->GetRecord(i)->GetID());
    }
    void TearDown() override { fs::remove(file); }

    // The history project as a model file made from the host's template.
    ComPtr<IKiroModel> WriteHistory() {
        // The IDs are collected while the project is being built, yet the tests use them on the
        // model loaded back from disk. They therefore rely on IDs surviving the save and the load.
        ComPtr<IKiroModel> h = NewProject();
        auto bill = [&](const char* code, const char* description, const char* unit, const char* quantity) {
            return Add(h.Get(), "FBFX:BQItem",
                       {{"Code", code}, {"Description", description}, {"Unit", unit}, {"QuantityExpr", quantity}})->GetID();
        };
        // H1 and H2 share description and unit, so both are candidates for the same Excel item. H3
        // has its unit in upper case, H4 has a code that is not 12 characters long, and H5 has
        // quantity 0, by which no usage can be divided.
        H1 = bill("010101001001", "平整场地", "m2", "10");
        H2 = bill("010101001002", "平整场地", "m2", "5");
        H3 = bill("010103001001", "挖土方", "M3", "30");
        H4 = bill("B01", "其他", "项", "1");
        H5 = bill("010104001001", "回填方", "m3", "0");
        auto norm = [&](std::int64_t bq, const char* code, const char* unit, const char* quantity, const char* type) {
            return Add(h.Get(), "FBFX:NormItem",
                       {{"BQItemID", std::to_string(bq)}, {"Code", code}, {"Unit", unit}, {"QuantityExpr", quantity},
                        {"NormItemType", type}})->GetID();
        };
        // N1 and N2 have the same quantity and differ in unit, which brings out the unit factor:
        // 2.5 / 10 is 0.25 for m2, and a further division by 10 gives 0.025 for 10m2. N3 has type
        // 100, which the strategy later leaves out. N4 hangs on H2, which the tests leave
        // unmatched, and N5 on the zero-quantity H5.
        N1 = norm(H1, "1-1", "m2", "2.5", "0");
        N2 = norm(H1, "1-2", "10m2", "2.5", "0");
        N3 = norm(H1, "1-3", "m2", "1", "100");
        N4 = norm(H2, "1-4", "m2", "1", "0");
        N5 = norm(H5, "1-46", "m3", "4", "0");
        R1 = Add(h.Get(), "Resource", {{"Code", "R1"}, {"Description", "人工"}, {"Unit", "工日"}})->GetID();
        R2 = Add(h.Get(), "Resource", {{"Code", "R2"}, {"Description", "砂浆"}, {"Unit", "m3"}})->GetID();
        // R2 is made up of R1 with a usage of 0.5, which gives the mixed-resource table one record
        // to carry over.
        Add(h.Get(), "MixResDetail", {{"ResID", std::to_string(R2)}, {"SubResID", std::to_string(R1)}, {"Usage", "0.5"}});
        auto detail = [&](std::int64_t n, std::int64_t bq, std::int64_t r) {
            Add(h.Get(), "FBFX:LMMDetail", {{"NormItemID", std::to_string(n)}, {"BQItemID", std::to_string(bq)},
                                            {"ResID", std::to_string(r)}, {"BudgetBaseQuantity", "0.8"}});
        };
        detail(N1, H1, R1);
        // This detail belongs to an unmatched bill item, so the filter on details has something to
        // drop. It is also the only use of R2 in a detail, so R2 in the result shows that
        // resources are copied whatever the match.
        detail(N4, H2, R2);
        KiroEngine().SaveModel(h.Get(), file.string());
        return LoadKiroModel(file.string());
    }

    // The raw pointer owns nothing. It stays usable because the `excel` member keeps the model,
    // and with it the table, alive.
    IKiroTable* ExcelTable() { return excel->GetDatabase(0)->GetTable(0).Get(); }

    // "BQItemID" and "QuantityExpr" of every result row, with a check that
    // the row stands for its Excel item.
    std::vector<std::string> Matches(IKiroTable* result) {
        std::vector<std::string> rows;
        for (int i = 0; i < result->GetRecordCount(); ++i) {
            ComPtr<IKiroRecord> r = result->GetRecord(i);
            // EXPECT rather than ASSERT, because the method returns a value; a wrong row is
            // reported and the list is still completed.
            EXPECT_EQ(r->GetAsInteger("_BQItemID"), r->GetID());
            // The null test comes first, so an unmatched row gives "-" and never reaches HName. A
            // matched row shows the quantity of the history item, for example "H1 10", not the one
            // in the Excel sheet.
            rows.push_back(r->IsNull("BQItemID") ? "-" : HName(r->GetAsInteger("BQItemID")) + " " + r->GetExpression("QuantityExpr"));
        }
        return rows;
    }
    // An ID outside H1 to H5 comes back as "?" and the number, so a wrong match can be read from
    // the failure message.
    std::string HName(std::int64_t id) {
        const std::int64_t ids[] = {H1, H2, H3, H4, H5};
        for (int i = 0; i < 5; ++i)
            if (ids[i] == id) return "H" + std::to_string(i + 1);
        return "?" + std::to_string(id);
    }

    // Runs the dialog with the script answering it, and checks on both ways out that the script
    // had no complaint. The driver is declared before the guard that refers to it, so it is
    // destroyed after the guard.
    TBQItemMatchResult RunScript(const std::string& script) {
        TVelaScriptDriver driver(script);
        TScopedScript guard(driver);
        TBQItemMatchResult result;
        try {
            result = RunMatchNormItemsDialog(ext.Get(), history.Get(), ExcelTable(), FirstBuildPolicy());
        } catch (...) {
            // The verdict has to be read here, since the driver is gone once the exception leaves
            // this method. The rethrow lets the calling test judge the exception itself.
            EXPECT_EQ(driver.Verdict(), "");
            throw;
        }
        EXPECT_EQ(driver.Verdict(), "");
        return result;
    }

    ComPtr<TPavoRegistry> registry;
    ComPtr<TPavoExtension> ext;
    fs::path file;
    ComPtr<IKiroModel> history;
    ComPtr<IKiroModel> excel;
    std::vector<std::int64_t> itemIds;
    // All stay 0 until WriteHistory assigns them; WriteHistory stores the ID each record got.
    std::int64_t H1 = 0, H2 = 0, H3 = 0, H4 = 0, H5 = 0, N1 = 0, N2 = 0, N3 = 0, N4 = 0, N5 = 0, R1 = 0, R2 = 0;
};

TEST_F(MatchingTest, KeepLettersAndDigitsKeepsOnlyAsciiLettersAndDigits) {
    EXPECT_EQ(KeepLettersAndDigits("010101001-003"), "010101001003");
    // Blanks, quote, brackets and equals sign are dropped while the letters of "or" and the digits
    // stay, so the rest runs together as one word.
    EXPECT_EQ(KeepLettersAndDigits(" 01B 001') or (1=1"), "01B001or11");
    // The two leading digits are full-width characters, not ASCII, so they go along with the
    // Chinese text and nothing is left.
    EXPECT_EQ(KeepLettersAndDigits("０１平整"), "");
}

TEST_F(MatchingTest, AutomaticMatchingTakesTheFirstSuitableCandidateOnce) {
    // Constructing the form is enough to get the automatic matching; no dialog has to be shown and
    // no script is needed.
    TLumo4MatchNormItemsForm form(ComPtr<IPavoExtension>(ext.Get()), history.Get(), ExcelTable(), FirstBuildPolicy());
    EXPECT_EQ(form.Caption(), "匹配组价内容");
    EXPECT_EQ(form.WindowState(), wsMaximized);
    IKiroTable* result = form.ResultTable();
    // In Excel order: 010101001-003 平整场地 M2 takes H1; 010101001003 stays
    // unmatched although H2 suits; then 挖土方 (H3 in M3), 01B001 其他 against
    // the codes that are not 12 long (H4), 回填方 (H5) and 砖基础 (none).
    EXPECT_THAT(Matches(result), ElementsAre("H1 10", "-", "H3 30", "H4 1", "H5 0", "-"));
    // Rows keep the order and the IDs of the Excel items, matched or not. That identity is what
    // lets a later step find the Excel item of a result row.
    for (int i = 0; i < result->GetRecordCount(); ++i) EXPECT_EQ(result->GetRecord(i)->GetID(), itemIds[i]);
    // The code is the one of the history item H1, not the Excel code 010101001-003.
    EXPECT_EQ(result->GetRecord(0)->GetAsString("Code"), "010101001001");
    // The Excel grid shows the item rows, the result grid every result row.
    EXPECT_EQ(form.ExcelGrid.As<IGridControlOwner>()->GetGridControl()->RowCount(), 7);
    EXPECT_EQ(form.ResultGrid.As<IGridControlOwner>()->GetGridControl()->RowCount(), 7);
}

TEST_F(MatchingTest, APickMovesTheMatchAndOKTakesThePricingOfTheMatchedRowsOver) {
    // Cells are addressed as [column,row] with row 0 as the header. The second Excel row opens a
    // pick dialog with two candidates, H1 and H2. Ticking a ticked row leaves it ticked, and
    // ticking another one unticks the first, so at most one stays chosen. On OK, H1 leaves the
    // first result row, where it was matched automatically, and moves to the second.
    const TBQItemMatchResult match = RunScript(R"(
form Lumo4MatchNormItemsForm
expect LumoGrid.Cell[0,0] ""
expect LumoGrid.Cell[1,0] 匹配
button LumoGrid 1 2
form Lumo4BQItemMatchSelectForm
expect SelectedGrid.RowCount 3
expect SelectedGrid.Cell[2,1] 010101001001
expect SelectedGrid.Cell[1,1] F
tick SelectedGrid 1 1
expect SelectedGrid.Cell[1,1] T
tick SelectedGrid 1 1
expect SelectedGrid.Cell[1,1] T
tick SelectedGrid 1 2
tick SelectedGrid 1 1
expect SelectedGrid.Cell[1,2] F
click btnOk
expect LumoGrid.Cell[2,1] ""
expect LumoGrid.Cell[2,2] 010101001001
click Button1
)");
    ASSERT_FALSE(match.Cancelled);
    ASSERT_TRUE(match.ResultModel);
    // The history project is passed through as the same object, not as a copy.
    EXPECT_EQ(match.HistoryModel.Get(), history.Get());
    ComPtr<IKiroTable> result = GetBQItemTable(match.ResultModel.Get());
    // Only the matched rows stay, the moved match on the second Excel item.
    EXPECT_THAT(Matches(result.Get()), ElementsAre("H1 10", "H3 30", "H4 1", "H5 0"));
    // The first Excel item lost H1 to the second and was dropped as unmatched, so the first
    // remaining row carries the second item's ID.
    EXPECT_EQ(result->GetRecord(0)->GetID(), itemIds[1]);

    // The norm items of the matched items under their history ids: usages
    // per unit of the bill item, and H5's (quantity 0) keeps its quantity.
    ComPtr<IKiroTable> norms = GetBQNormItemTable(match.ResultModel.Get());
    // N1, N2 and N3 come with H1 and N5 with H5. N4 stays behind because its bill item H2 has no
    // match.
    ASSERT_EQ(norms->GetRecordCount(), 4);
    auto norm = [&](std::int64_t id) {
        ComPtr<IKiroRecord> n = norms->FindRecord(id);
        EXPECT_TRUE(n) << id;
        return n;
    };
    // 2.5 divided by H1's quantity of 10. Once the usage is set, the quantity expression is
    // emptied, as the next check shows.
    EXPECT_DOUBLE_EQ(norm(N1)->GetAsFloat("Usage"), 0.25);
    EXPECT_EQ(norm(N1)->GetExpression("QuantityExpr"), "");
    // 2.5 / 10 is 0.25, and the factor 10 of the unit 10m2 against m2 brings it to 0.025.
    EXPECT_DOUBLE_EQ(norm(N2)->GetAsFloat("Usage"), 0.025);
    // The type-100 item is still carried over at this stage; it is the strategy further down that
    // leaves it out.
    EXPECT_TRUE(norm(N3));
    EXPECT_TRUE(norm(N5)->IsNull("Usage"));
    EXPECT_EQ(norm(N5)->GetExpression("QuantityExpr"), "4");
    EXPECT_FALSE(norms->FindRecord(N4));
    // Their details only; every resource and mixed-resource detail.
    ComPtr<IKiroTable> details = GetBQNormLMMDetailTable(match.ResultModel.Get());
    // The history has two details, and only the one of N1 belongs to a matched bill item.
    ASSERT_EQ(details->GetRecordCount(), 1);
    EXPECT_EQ(details->GetRecord(0)->GetAsInteger("NormItemID"), N1);
    EXPECT_EQ(details->GetRecord(0)->GetID(), GetBQNormLMMDetailTable(history.Get())->GetRecord(0)->GetID());
    EXPECT_EQ(GetResourceTable(match.ResultModel.Get())->GetRecordCount(), 2);
    // R2 is used by no copied detail and still arrives, under its history ID, so that the
    // mixed-resource detail keeps both its ends.
    EXPECT_EQ(GetResourceTable(match.ResultModel.Get())->GetRecord(1)->GetID(), R2);
    EXPECT_EQ(GetMixResDetailTable(match.ResultModel.Get())->GetRecordCount(), 1);

    // The bill-item strategy gives the new bill items H's norm items:
    // quantity x usage x unit factor, the type-100 item left out.
    ComPtr<IKiroModel> project = NewProject();
    registry->RegisterService(kModuleId + kBQRecordSyncSuffix, [] { return ComPtr<IUnknown>(); });
    ComPtr<IImportDataFromExcel> strategy = CreateImportDataPart(ext.Get(), project.Get(), excel.Get(), 0, FirstBuildPolicy());
    // The models go in after the strategy is made and before Execute, which reads the match from
    // them.
    strategy->SetSourceModels(match.ResultModel.Get(), match.HistoryModel.Get());
    strategy->Execute();
    ComPtr<IKiroTable> bills = GetBQItemTable(project.Get());
    ComPtr<IKiroTable> copied = GetBQNormItemTable(project.Get());
    std::vector<std::string> rows;
    for (int i = 0; i < copied->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> n = copied->GetRecord(i);
        // Each norm item is shown with the code of the bill item it hangs on, so a wrong link
        // shows up as well as a wrong quantity.
        rows.push_back(bills->FindRecord(n->GetAsInteger("BQItemID"))->GetAsString("Code") + " " + n->GetAsString("Code") +
                       " " + n->GetExpression("QuantityExpr"));
    }
    // Both 12.5 values agree with a bill quantity of 50: 50 x 0.25 x 1 for 1-1 and 50 x 0.025 x 10
    // for 1-2. The item 1-46 came over without a usage and ends at 0.
    EXPECT_THAT(rows, ElementsAre("010101001003 1-1 12.5", "010101001003 1-2 12.5", "010104001005 1-46 0"));
}

TEST_F(MatchingTest, CancelChangesNothingAndPickingNoneClearsTheRow) {
    // The pick dialog is left twice without a change, first by cancelling and then by accepting it
    // with the old tick in place; the match on H1 survives both. Button2 then cancels the match
    // dialog itself.
    const TBQItemMatchResult cancelled = RunScript(R"(
form Lumo4MatchNormItemsForm
button LumoGrid 1 1
form Lumo4BQItemMatchSelectForm
click btnCancel
expect LumoGrid.Cell[2,1] 010101001001
button LumoGrid 1 1
form Lumo4BQItemMatchSelectForm
expect SelectedGrid.Cell[1,1] T
close ok
expect LumoGrid.Cell[2,1] 010101001001
click Button2
)");
    EXPECT_TRUE(cancelled.Cancelled);
    // A pick of no record clears the row's match.
    TLumo4MatchNormItemsForm form(ComPtr<IPavoExtension>(ext.Get()), history.Get(), ExcelTable(), FirstBuildPolicy());
    ComPtr<IKiroRecord> row = form.ResultTable()->GetRecord(0);
    ComPtr<TLumo4SelectBQItemsHandler> handler = MakeCom<TLumo4SelectBQItemsHandler>(ComPtr<IPavoExtension>(ext.Get()));
    // The result row and its Excel item share an ID, so the row's own ID finds the item whose
    // candidates are listed.
    TLumo4BQItemMatchSelectForm pick(ComPtr<IPavoExtension>(ext.Get()), FindCandidates(GetBQItemTable(history.Get()).Get(),
                                     ExcelTable()->FindRecord(row->GetID()).Get()).Get(), row.Get());
    // The dialog starts with the row's current match ticked.
    EXPECT_EQ(pick.GetSelectedBQItemID(), H1);
    pick.PickTable->FindRecord(H1)->SetAsBoolean("selected", false);
    // With nothing ticked the answer is -1, which is no record ID.
    EXPECT_EQ(pick.GetSelectedBQItemID(), -1);
    ClearResultRow(row.Get());
    EXPECT_TRUE(row->IsNull("BQItemID"));
    EXPECT_TRUE(row->IsNull("Code"));
    EXPECT_EQ(row->GetExpression("QuantityExpr"), "");
    // Clearing removes what came from the history item but keeps the link to the Excel item,
    // without which the row could not be matched again.
    EXPECT_EQ(row->GetAsInteger("_BQItemID"), row->GetID());
}

// The pick dialog of a row whose match is none of its candidates shows
// nothing ticked; OK with nothing ticked clears the row's match.
TEST_F(MatchingTest, PickingNoneInThePickDialogClearsTheMatch) {
    TLumo4MatchNormItemsForm form(ComPtr<IPavoExtension>(ext.Get()), history.Get(), ExcelTable(), FirstBuildPolicy());
    ComPtr<IKiroRecord> row = form.ResultTable()->GetRecord(1);  // 010101001003, unmatched
    // H3 is forced onto a row whose candidates are H1 and H2, so the pick dialog has no row to
    // tick for the current match.
    MatchResultRow(row.Get(), GetBQItemTable(history.Get())->FindRecord(H3).Get());
    ASSERT_EQ(row->GetAsInteger("BQItemID"), H3);
    ComPtr<TLumo4MatchBQItemsHandler> handler = MakeCom<TLumo4MatchBQItemsHandler>(
        ComPtr<IPavoExtension>(ext.Get()), ExcelTable(), GetBQItemTable(history.Get()).Get(), form.ResultTable());
    TVelaScriptDriver driver("form Lumo4BQItemMatchSelectForm\n"
                             "expect SelectedGrid.Cell[1,1] F\n"
                             "expect SelectedGrid.Cell[1,2] F\n"
                             "click btnOk\n");
    {
        // The inner block ends the guard before the verdict is read below.
        TScopedScript guard(driver);
        // The record decides which row is edited; an empty cell and a null second argument are
        // enough here. True is returned although the edit removed the match.
        EXPECT_TRUE(handler->DoEditButtonClick(TKiroGridCell{}, nullptr, row.Get()));
    }
    EXPECT_EQ(driver.Verdict(), "");
    EXPECT_TRUE(row->IsNull("BQItemID"));
    EXPECT_TRUE(row->IsNull("Code"));
    EXPECT_TRUE(row->IsNull("Description"));
    EXPECT_EQ(row->GetExpression("QuantityExpr"), "");
    EXPECT_EQ(row->GetAsInteger("_BQItemID"), row->GetID());
}

// Descriptions and units are compared without regard to letter case.
TEST_F(MatchingTest, AHistoryItemMatchesItsDescriptionInAnyLetterCase) {
    // Added to the loaded model in memory only; the file on disk stays as SetUp wrote it.
    const std::int64_t h6 = Add(history.Get(), "FBFX:BQItem", {{"Code", "010501001001"}, {"Description", "C15 Concrete Cushion"},
                                                               {"Unit", "m3"}, {"QuantityExpr", "3"}})->GetID();
    // Besides letter case, the codes differ in their last digit, so the match does not need equal
    // codes.
    ComPtr<IKiroModel> table = MakeImportTable(kBillFields, {{"3", "Item", "010501001002", "c15 concrete CUSHION", "M3", "2"}});
    TLumo4MatchNormItemsForm form(ComPtr<IPavoExtension>(ext.Get()), history.Get(),
                                  table->GetDatabase(0)->GetTable(0).Get(), FirstBuildPolicy());
    ASSERT_EQ(form.ResultTable()->GetRecordCount(), 1);
    EXPECT_EQ(form.ResultTable()->GetRecord(0)->GetAsInteger("BQItemID"), h6);
}

TEST_F(MatchingTest, TheSecondBuildsUsageLeavesTheUnitFactorsOut) {
    // For N2 the first build gives 2.5 / 10 / 10 = 0.025, the second leaves out the unit factor
    // and gives 2.5 / 10 = 0.25. N1 would not tell them apart, since its unit equals that of its
    // bill item.
    const std::pair<const TLumo4BuildPolicy*, double> cases[] = {{&FirstBuildPolicy(), 0.025}, {&SecondBuildPolicy(), 0.25}};
    for (const auto& [policy, usage] : cases) {
        SCOPED_TRACE(policy->Name);
        TLumo4MatchNormItemsForm form(ComPtr<IPavoExtension>(ext.Get()), history.Get(), ExcelTable(), *policy);
        // OK is triggered directly without a running dialog, so the test has to ask the form for a
        // failure before it reads the result.
        form.acOKExecute(nullptr);
        ASSERT_FALSE(form.Failure());
        EXPECT_DOUBLE_EQ(GetBQNormItemTable(form.ResultModel.Get())->FindRecord(N2)->GetAsFloat("Usage"), usage);
    }
}

TEST_F(MatchingTest, ConfirmingWithoutAMatchEmptiesTheResultTable) {
    // The table stays in place but is empty, which is a valid history project: every Excel row is
    // left unmatched and OK drops them all. The norm items still in the history find no bill item
    // to come with.
    FindTable(history.Get(), "FBFX:BQItem")->Clear();
    const TBQItemMatchResult match = RunScript("form Lumo4MatchNormItemsForm\nclick Button1\n");
    ASSERT_FALSE(match.Cancelled);
    EXPECT_EQ(GetBQItemTable(match.ResultModel.Get())->GetRecordCount(), 0);
    EXPECT_EQ(GetBQNormItemTable(match.ResultModel.Get())->GetRecordCount(), 0);
}

TEST_F(MatchingTest, FailuresOfCreationComeBeforeAFormShowsAndFailuresOfOKCloseTheDialog) {
    // No quantity column.
    ComPtr<IKiroModel> noQuantity =
        MakeImportTable({{"Code"}, {"Description"}, {"Unit"}}, {{"3", "Item", "010101001001", "平整场地", "m2"}});
    try {
        // The script is empty and expects no form, so the exception has to come before one is
        // shown. RunScript cannot be used here because it passes the fixture's own Excel table.
        TVelaScriptDriver driver("");
        TScopedScript guard(driver);
        RunMatchNormItemsDialog(ext.Get(), history.Get(), noQuantity->GetDatabase(0)->GetTable(0).Get(), FirstBuildPolicy());
        ADD_FAILURE() << "made without a quantity column";
    } catch (const EImportDataError& e) {
        EXPECT_STREQ(e.what(), kMsgNoQuantityColumn);
    }
    // A history project without bill items.
    FindTable(history.Get(), "FBFX:BQItem")->SetName("FBFX:BQItemGone");
    EXPECT_THAT([&] { RunScript(""); }, ::testing::ThrowsMessage<EImportDataError>(HasSubstr("FBFX:BQItem")));
    FindTable(history.Get(), "FBFX:BQItemGone")->SetName("FBFX:BQItem");

    // A history norm item whose "Usage" is a text the result cannot take.
    ComPtr<IKiroFieldSchemas> schemas = FindTable(history.Get(), "FBFX:NormItem")->GetSchemas();
    // The real field is renamed first to free the name for the code field. The codes, such as
    // "1-1", then arrive where the result takes a number, and the copying fails after Button1 is
    // clicked. The error closes the dialog and reaches its caller.
    schemas->Find("Usage")->SetName("UsageBefore");
    schemas->Find("Code")->SetName("Usage");
    EXPECT_THROW(RunScript("form Lumo4MatchNormItemsForm\nclick Button1\n"), EKiroError);
}

}  // namespace
