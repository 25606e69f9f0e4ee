// The bill-item strategy's copy of the compositions of matched history bill
// items: resources, norm items with their rate details, lead links,
// labour/material/machine details and conversion rows.

#include <gmock/gmock.h>

#include "StrategyFixture.h"

namespace {

using ::testing::ElementsAre;
using TValues = std::vector<std::pair<std::string, std::string>>;

// Builds one row from field and value pairs and appends it once its fields are filled. An id of 0
// skips SetID, so the row keeps whatever ID the table gives it. The record is returned so that a
// caller can read that ID, as SetUp does for the resource already in the project.
ComPtr<IKiroRecord> Add(IKiroModel* model, const std::string& table, std::int64_t id, const TValues& values) {
    ComPtr<IKiroTable> t = FindTable(model, table);
    ComPtr<IKiroRecord> r = t->NewRecord();
    if (id) r->SetID(id);
    for (const auto& [field, value] : values) r->SetAsString(field, value);
    t->Append(r.Get());
    return r;
}

// The fixture feeds the copy from two sides. The history model holds the full rows, while the
// match model holds rows under the same IDs that say which of them are used and, for norm items,
// with what usage. The tests then read the project's tables, where copies have new IDs, so
// expected values are built from IDs looked up at run time.
class CompositionCopyTest : public StrategyTest {
protected:
    void SetUp() override {
        StrategyTest::SetUp();
        history = NewProject();
        match = LoadKiroModel(std::string(LUMO4_OUTPUT_DIR) + "/modules/first/LumoKiro/TempKiro.Kiro");
        bill = MakeImportTable(kBillFields, {{"4", "Item", "010101001001", "挖土方", "m3", "10"}});
        // The bill row gets its ID when the import table is made, so it has to be read here before
        // the match row below can be filed under it. That match row ties the Excel item to history
        // item 100.
        const std::string excelItem = std::to_string(bill->GetDatabase(0)->GetTable(0)->GetRecord(0)->GetID());

        // The history quantity of 20 differs on purpose from the 10 in the Excel row. The expected
        // norm item quantities come out of the 10, so a copy that used the history quantity would
        // give 10 instead of 5 for the first one.
        Add(history.Get(), "FBFX:BQItem", 100, {{"Code", "010101001009"}, {"QuantityExpr", "20"}});
        for (IKiroModel* m : {history.Get(), match.Get()}) {
            Add(m, "Resource", 500, {{"Code", "C1"}, {"Description", "水泥"}, {"Unit", "t"}, {"CostTypeID", "2"},
                                     {"IsPercentRes", "True"}});
            Add(m, "Resource", 501, {{"Code", "C2"}, {"Description", "砂"}, {"Unit", "m3"}, {"CostTypeID", "2"}});
        }
        Add(history.Get(), "FBFX:NormItem", 200,
            {{"BQItemID", "100"}, {"Code", "A1-1"}, {"Unit", "m3"}, {"QuantityExpr", "4"}, {"ResID", "500"},
             {"GrossRateTempletID", "7"}});
        // Resource 999 exists in neither model, so this norm item is copied with its ResID left
        // unset. The unit of 10m3 against the bill's m3 brings in a factor of 10: 10 x 0.25 x 10 =
        // 25.
        Add(history.Get(), "FBFX:NormItem", 201,
            {{"BQItemID", "100"}, {"Code", "A1-2"}, {"Unit", "10m3"}, {"LeadNormItemID", "200"}, {"ResID", "999"}});
        Add(history.Get(), "FBFX:NormItem", 202, {{"BQItemID", "100"}, {"Code", "X"}, {"NormItemType", "100"}});
        Add(history.Get(), "FBFX:NormItem", 203,
            {{"BQItemID", "100"}, {"Code", "A1-4"}, {"Unit", "m3"}, {"LeadNormItemID", "202"}, {"NormItemType", "200"}});
        // An ordinary norm item whose lead is the skipped item 202. It must still be copied, which
        // shows that skipping a lead does not take its followers along.
        Add(history.Get(), "FBFX:NormItem", 204, {{"BQItemID", "100"}, {"Code", "A1-5"}, {"Unit", "m3"},
                                                  {"LeadNormItemID", "202"}});
        Add(history.Get(), "RateDetail", 600,
            {{"NormItemID", "200"}, {"CostCode", "A"}, {"Formula", "1+1"}, {"GrossRateTypeID", "7"}});
        Add(history.Get(), "RateDetail", 601, {{"NormItemID", "200"}, {"CostCode", "B"}, {"Formula", "2*3"}});
        Add(history.Get(), "FBFX:LMMDetail", 300,
            {{"NormItemID", "200"}, {"ResID", "500"}, {"BQItemID", "100"}, {"BudgetBaseQuantity", "1.5*2"},
             {"MarketBaseQuantity", "3"}});
        Add(history.Get(), "FBFX:LMMDetail", 301, {{"NormItemID", "201"}, {"ResID", "501"}});  // no bill item
        // This detail hangs on a skipped norm item, and the next one names a resource that does
        // not exist. Both also have match rows, so their absence from the result can only come
        // from the norm item or the resource.
        Add(history.Get(), "FBFX:LMMDetail", 302, {{"NormItemID", "202"}, {"ResID", "500"}, {"BQItemID", "100"}});
        Add(history.Get(), "FBFX:LMMDetail", 303, {{"NormItemID", "200"}, {"ResID", "999"}, {"BQItemID", "100"}});
        // The child stands before its parent 401, so its new PID cannot be known while rows are
        // copied in a single pass from the top. Row 403 points at 402 instead, which is dropped
        // with norm item 202.
        Add(history.Get(), "FBFX:ConvInfo", 400, {{"NormItemID", "200"}, {"PID", "401"}, {"Description", "child"}});
        Add(history.Get(), "FBFX:ConvInfo", 401, {{"NormItemID", "200"}, {"Description", "parent"}});
        Add(history.Get(), "FBFX:ConvInfo", 402, {{"NormItemID", "202"}, {"Description", "skipped"}});
        Add(history.Get(), "FBFX:ConvInfo", 403, {{"NormItemID", "201"}, {"PID", "402"}, {"Description", "orphan"}});

        Add(match.Get(), "FBFX:BQItem", std::stoll(excelItem), {{"BQItemID", "100"}});
        Add(match.Get(), "FBFX:NormItem", 200, {{"Usage", "0.5"}});
        Add(match.Get(), "FBFX:NormItem", 201, {{"Usage", "0.25"}});
        Add(match.Get(), "FBFX:NormItem", 202, {{"Usage", "1"}});
        Add(match.Get(), "FBFX:NormItem", 203, {{"Usage", "1"}});
        Add(match.Get(), "FBFX:NormItem", 204, {{"Usage", "1"}});
        for (std::int64_t id : {300, 301, 302, 303}) Add(match.Get(), "FBFX:LMMDetail", id, {});
        // The project already holds the second resource.
        existing = Add(project.Get(), "Resource", 0,
                       {{"Code", "C2"}, {"Description", "砂"}, {"Unit", "m3"}, {"CostTypeID", "2"}})->GetID();
    }

    // Both source models must be set before Execute, since they are what turns a plain import into
    // one with compositions. The prompt guard lives until the function is left, also when Execute
    // throws, which two of the tests count on.
    ComPtr<IImportDataFromExcel> RunMatched(const TLumo4BuildPolicy& policy = FirstBuildPolicy()) {
        TScopedPromptService guard(prompts);
        ComPtr<IImportDataFromExcel> s = Strategy(0, bill.Get(), policy);
        s->SetSourceModels(match.Get(), history.Get());
        s->Execute();
        return s;
    }

    // Finds a copy's new ID by its position in the project's table, so the tests depend on copies
    // being appended in the order of the history rows.
    std::string Id(const char* table, int index) {
        return std::to_string(Table(table)->GetRecord(index)->GetID());
    }

    ComPtr<IKiroModel> history, match, bill;
    std::int64_t existing = 0;
};

TEST_F(CompositionCopyTest, MatchedNormItemsComeWithTheirDetailsLinksAndConversionRows) {
    RunMatched();
    const std::string item = Id("FBFX:BQItem", 0);
    // Resources: the first copied, the second found in the project.
    EXPECT_THAT(Rows("Resource", {"Code", "IsPercentRes"}), ElementsAre("C2|<null>", "C1|True"));
    // Index 1, because the resource that SetUp put into the project already takes index 0.
    const std::string cement = Id("Resource", 1);

    // Norm items: types 100 and 200 skipped; quantity = 10 x usage x factor.
    EXPECT_THAT(Rows("FBFX:NormItem", {"Code", "BQItemID", "QuantityExpr", "ResID", "GrossRateTempletID"}),
                ElementsAre("A1-1|" + item + "|5|" + cement + "|7", "A1-2|" + item + "|25|<null>|<null>",
                            "A1-5|" + item + "|10|<null>|<null>"));
    const std::string n1 = Id("FBFX:NormItem", 0);
    const std::string n2 = Id("FBFX:NormItem", 1);
    // Lead links follow the copies; a link to a skipped item stays unset.
    EXPECT_THAT(Rows("FBFX:NormItem", {"LeadNormItemID"}), ElementsAre("<null>", n1, "<null>"));

    // The norm item reference is changed to the copy's ID, but RateDetailID keeps the history
    // values 600 and 601.
    EXPECT_THAT(Rows("RateDetail", {"NormItemID", "RateDetailID", "CostCode", "Formula", "GrossRateTypeID"}),
                ElementsAre(n1 + "|600|A|1+1|7", n1 + "|601|B|2*3|<null>"));

    // Details: only those whose norm item and resource were copied; one
    // without a bill item takes its norm item's.
    EXPECT_THAT(Rows("FBFX:LMMDetail", {"NormItemID", "ResID", "BQItemID", "BudgetBaseQuantity", "MarketBaseQuantity"}),
                ElementsAre(n1 + "|" + cement + "|" + item + "|1.5*2|3",
                            n2 + "|" + std::to_string(existing) + "|" + item + "|<null>|<null>"));

    // Conversion rows: a parent later in the table is kept, an uncopied one is not.
    const std::string parent = Id("FBFX:ConvInfo", 1);
    EXPECT_THAT(Rows("FBFX:ConvInfo", {"Description", "NormItemID", "PID"}),
                ElementsAre("child|" + n1 + "|" + parent, "parent|" + n1 + "|<null>", "orphan|" + n2 + "|<null>"));
}

TEST_F(CompositionCopyTest, TheSecondBuildLeavesTheUnitFactorOut) {
    RunMatched(SecondBuildPolicy());
    // Only the second value differs from the first build: 10 x 0.25 = 2.5 without the factor of
    // 10. The other two norm items share the bill's unit, so their factor is 1 either way.
    EXPECT_THAT(Rows("FBFX:NormItem", {"QuantityExpr"}), ElementsAre("5", "2.5", "10"));
}

TEST_F(CompositionCopyTest, ADetailMissingFromTheHistoryProjectRollsTheImportBack) {
    // Detail 399 is in the match model only, so looking it up in the history model must fail. The
    // dump taken next is compared after the exception to show that nothing of the partly done copy
    // remains.
    Add(match.Get(), "FBFX:LMMDetail", 399, {});
    const std::string before = DumpKiroModel(project.Get());
    try {
        RunMatched();
        ADD_FAILURE() << "the copy went through";
    } catch (const ELumo4Assertion& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("missing in the history project"));
        EXPECT_THAT(e.File(), ::testing::EndsWith("Lumo4ImportBQItemStrategy.cpp"));
        EXPECT_GT(e.Line(), 0);
    }
    EXPECT_EQ(DumpKiroModel(project.Get()), before);
    // An update left open would not show in the dump, so it is checked apart.
    EXPECT_FALSE(project->IsUpdating());
}

TEST_F(CompositionCopyTest, AResourceThatCannotBeReplicatedEndsTheImport) {
    // With the table renamed, the copy finds no place for resources. The dump is taken after the
    // renaming, so the comparison covers only what the import does. C1 is expected in the message
    // as the first resource to be copied.
    FindTable(project.Get(), "Resource")->SetName("Gone");
    const std::string before = DumpKiroModel(project.Get());
    try {
        RunMatched();
        ADD_FAILURE() << "the copy went through";
    } catch (const EImportDataError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("C1"));
    }
    EXPECT_EQ(DumpKiroModel(project.Get()), before);
}

TEST_F(CompositionCopyTest, WithoutAMatchOnlyTheRowsAreImported) {
    TScopedPromptService guard(prompts);
    // SetSourceModels is not called here. The single resource counted below is the one SetUp
    // added, not a copy.
    Strategy(0, bill.Get())->Execute();
    EXPECT_EQ(Table("FBFX:BQItem")->GetRecordCount(), 1);
    EXPECT_EQ(Table("FBFX:NormItem")->GetRecordCount(), 0);
    EXPECT_EQ(Table("Resource")->GetRecordCount(), 1);
}

}  // namespace
