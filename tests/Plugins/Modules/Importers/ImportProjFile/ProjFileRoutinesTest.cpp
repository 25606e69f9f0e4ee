// The routines both project-file imports share, on a project made from the
// host's template.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Lumo4ProjFileRoutines.h"
#include "KiroSchemaText.h"
#include "Lumo4Common.h"
#include "PavoHostCalls.h"
#include "TestFolders.h"

namespace {

using ::testing::ElementsAre;

// Loads the template anew on each call, so a test can change its project without touching
// another's. The database line is put in front here, which is why the row texts of the tests start
// directly with a "rows" line.
ComPtr<IKiroModel> Project(const std::string& rows) {
    ComPtr<IKiroModel> model = LoadKiroModel(std::string(LUMO4_OUTPUT_DIR) + "/bin/Template/Project.Kiro");
    ReadKiroSchemaText(model.Get(), "database BusinessDB\n" + rows, "rows");
    return model;
}

// Scans in table order and returns the first record whose text equals the value, or an empty
// pointer if there is none, so a caller has to test the result before using it. Null fields are
// passed over before they are read and so cannot match an empty text.
ComPtr<IKiroRecord> Find(IKiroModel* model, const char* table, const char* field, const char* value) {
    ComPtr<IKiroTable> t = FindTable(model, table);
    for (int i = 0; i < t->GetRecordCount(); ++i)
        if (!t->GetRecord(i)->IsNull(field) && t->GetRecord(i)->GetAsString(field) == value) return t->GetRecord(i);
    return {};
}

// Gives one text per record in table order, so the expected lists check the row count and the
// order as well as the values. A null shows as "<null>", which keeps it apart from an empty text.
std::vector<std::string> Column(IKiroModel* model, const char* table, const char* field) {
    std::vector<std::string> out;
    ComPtr<IKiroTable> t = FindTable(model, table);
    for (int i = 0; i < t->GetRecordCount(); ++i)
        out.push_back(t->GetRecord(i)->IsNull(field) ? "<null>" : t->GetRecord(i)->GetAsString(field));
    return out;
}

TEST(TextsMatch, ComparesTrimmedWithoutCaseOrFindsOneInsideTheOther) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    // Finding one text inside the other works in both directions but minds the case: "abc" equals
    // "ABC", yet is not found in "xABCx". An empty text matches only another blank one, although
    // it is formally contained in any text; two blanks are equal once trimmed.
    for (const Case& c : std::vector<Case>{{" 安全文明施工费 ", "安全文明施工费", true},
                                           {"ABC", "abc", true},
                                           {"夜间施工", "夜间施工增加费", true},
                                           {"夜间施工增加费", " 夜间施工 ", true},
                                           {"", "夜间施工", false},
                                           {"  ", "\t", true},
                                           {"二次搬运", "冬雨季施工", false},
                                           {"abc", "xABCx", false}})
        EXPECT_EQ(TextsMatch(c.a, c.b), c.match) << "\"" << c.a << "\" / \"" << c.b << "\"";
}

TEST(FeeRows, AreLinkedToTheFirstMatchingMeasureItemAndTickedUnlessExempt) {
    // Fee row 1 fits measure items 5 and 6, row 2 fits 7, and row 3 fits none. Row 4 already has a
    // link, to 99, and its text is a part of item 5's description.
    ComPtr<IKiroModel> m = Project(R"(
rows CSXM:MeasureItem
  row ID=5 Description=安全文明施工费
  row ID=6 Description=安全文明施工费（二）
  row ID=7 Description=施工与生产同时进行增加费用
rows OrganizeMeasureFeeItemDict
  row ID=1 Description=安全文明施工费 Checked=False
  row ID=2 Description=施工与生产同时进行增加费用 Checked=False
  row ID=3 Description=无此项 Checked=False
  row ID=4 Description=安全文明 MeasureItemID=99 Checked=False
)");
    // With true, a link that is already set stays: row 4 keeps 99 and is not ticked. Row 1 takes
    // 5, the first of its two matches, and is ticked. Row 2 is linked to 7 but stays unticked,
    // being the exempt fee.
    LinkOrganizeMeasureFeeItems(m.Get(), true);
    EXPECT_THAT(Column(m.Get(), "OrganizeMeasureFeeItemDict", "MeasureItemID"), ElementsAre("5", "7", "<null>", "99"));
    EXPECT_THAT(Column(m.Get(), "OrganizeMeasureFeeItemDict", "Checked"), ElementsAre("True", "False", "False", "False"));
    // Runs on the result of the first call. With false, existing links are looked up again, so row
    // 4 moves from 99 to 5 while the others find the same items as before.
    LinkOrganizeMeasureFeeItems(m.Get(), false);
    EXPECT_THAT(Column(m.Get(), "OrganizeMeasureFeeItemDict", "MeasureItemID"), ElementsAre("5", "7", "<null>", "5"));
}

TEST(ResourceFixUps, BalanceAndLabourRateSkipWhatTheyMust) {
    // Resources 1 and 5 are to be balanced; each other row has one reason to be left out: 2 is a
    // delta resource, 3 has Balance=1, 4 has cost type 4 and 6 is a percent resource.
    const char* rows = R"(
rows Resource
  row ID=1 Code=L1 CostTypeID=1 BudgetPrice=100 Balance=0
  row ID=2 Code=L2 CostTypeID=1 BudgetPrice=100 Balance=0 IsDeltaRes=True
  row ID=3 Code=M1 CostTypeID=2 BudgetPrice=10 Balance=1
  row ID=4 Code=E1 CostTypeID=4 BudgetPrice=10
  row ID=5 Code=M2 CostTypeID=2 BudgetPrice=10.456 MarketPrice=0
  row ID=6 Code=L3 CostTypeID=1 BudgetPrice=100 IsPercentRes=True
rows Option
  set BalanceCalcStyle 1
  set LaborBudgetRate 1.25
)";
    // Declared before the trace, whose callback writes into it by reference, so that it is
    // destroyed after the trace.
    std::vector<std::string> traces;
    TScopedHostTrace trace([&](const std::string& line) { traces.push_back(line); });
    ComPtr<IKiroModel> m = Project(rows);
    TImportFunctions::BalanceResources(m.Get());
    EXPECT_THAT(traces, ElementsAre("DealSignleResMarketRate 1 1", "DealSignleResMarketRate 5 1"));
    // The market price is taken from the budget price, rounded to two decimals: 10.456 gives
    // 10.46. A price of 0 is replaced just like a null one, and the skipped rows stay null.
    EXPECT_THAT(Column(m.Get(), "Resource", "MarketPrice"), ElementsAre("100", "<null>", "<null>", "<null>", "10.46", "<null>"));

    // The first build applies the rate only with a definition text; the
    // template's option has one.
    ApplyLaborBudgetRate(m.Get(), FirstBuildPolicy());
    // Only L1 gets the rate. M1, E1 and M2 have other cost types, while L2 and L3 have cost type 1
    // but are a delta and a percent resource.
    EXPECT_THAT(Column(m.Get(), "Resource", "_BudgetRate"), ElementsAre("1.25", "<null>", "<null>", "<null>", "<null>", "<null>"));
    // A fresh project from the same rows, because the first one already holds the rate.
    ComPtr<IKiroModel> bare = Project(rows);
    GetOptionTable(bare.Get())->SetPropertyDefinition("LaborBudgetRate", "");
    // The first build's policy has to go first: it must leave the null in place, which could no
    // longer be seen once the second build's policy has written 1.25.
    ApplyLaborBudgetRate(bare.Get(), FirstBuildPolicy());
    EXPECT_THAT(Column(bare.Get(), "Resource", "_BudgetRate")[0], "<null>");
    ApplyLaborBudgetRate(bare.Get(), SecondBuildPolicy());
    EXPECT_THAT(Column(bare.Get(), "Resource", "_BudgetRate")[0], "1.25");
}

TEST(TransferFieldValue, ReferencesNeedTheirRecordAndExpressionsFollowTheVariant) {
    // Item 1 names dictionary rows that exist (3 and 2), item 2 names ones that do not (9 and 5),
    // and item 3 receives the transfers.
    ComPtr<IKiroModel> m = Project(R"(
rows GrossRateTempletDict
  row ID=3 Description=一类
rows OverHighStatTypeDict
  row ID=2 Description=按层
rows FBFX:BQItem
  row ID=1 Code=S GrossRateTempletID=3 OverHighStatType=2 QuantityExpr=2*3 AddiCode=7
  row ID=2 Code=S2 GrossRateTempletID=9 OverHighStatType=5 AddiCode=1+
  row ID=3 Code=T GrossRateTempletID=3 OverHighStatType=2
rows CSXM:MeasureItem
  row ID=1 Code=M
)");
    ComPtr<IKiroTable> items = GetBQItemTable(m.Get());
    ComPtr<IKiroRecord> good = items->FindRecord(1), bad = items->FindRecord(2), dest = items->FindRecord(3);
    const auto sameKind = TFieldTransferVariant::SameKind;
    // A link (from the schema) and a value naming its table.
    TransferFieldValue(dest.Get(), good.Get(), "GrossRateTempletID", "", sameKind);
    // The schema gives no link for this field, so the caller names the table in which the value
    // must exist; for the link above the name stays empty.
    TransferFieldValue(dest.Get(), good.Get(), "OverHighStatType", "OverHighStatTypeDict", sameKind);
    EXPECT_EQ(dest->GetAsInteger("GrossRateTempletID"), 3);
    EXPECT_EQ(dest->GetAsInteger("OverHighStatType"), 2);
    // Neither 9 nor 5 has a record, so the transfer must clear the 3 and the 2 the destination
    // holds, rather than keep them or copy a number that leads nowhere.
    TransferFieldValue(dest.Get(), bad.Get(), "GrossRateTempletID", "", sameKind);
    TransferFieldValue(dest.Get(), bad.Get(), "OverHighStatType", "OverHighStatTypeDict", sameKind);
    EXPECT_TRUE(dest->IsNull("GrossRateTempletID"));
    EXPECT_TRUE(dest->IsNull("OverHighStatType"));
    // A null reference names nothing, not the record 0 of a table that has one.
    TransferFieldValue(dest.Get(), good.Get(), "GrossRateTempletID", "", sameKind);
    // The line above has put 3 back into the destination, so the null checked below can come only
    // from this null source.
    good->SetNull("GrossRateTempletID");
    TransferFieldValue(dest.Get(), good.Get(), "GrossRateTempletID", "", sameKind);
    EXPECT_TRUE(dest->IsNull("GrossRateTempletID"));

    // Expressions: copied as expressions; a plain text into an expression
    // field is an expression (same kind) or a text (norm-item import).
    TransferFieldValue(dest.Get(), good.Get(), "QuantityExpr", "", sameKind);
    EXPECT_EQ(dest->GetExpression("QuantityExpr"), "2*3");
    // The value arrives along with the text: 2*3 reads as 6.
    EXPECT_DOUBLE_EQ(dest->GetAsFloat("QuantityExpr"), 6);
    // A field missing on either side is left alone.
    ComPtr<IKiroRecord> measure = GetMeasureItemTable(m.Get())->FindRecord(1);
    // The measure item and the bill item have different fields, and "NoSuchField" is in neither;
    // both calls must simply return, and the destination's code stays "T".
    TransferFieldValue(measure.Get(), good.Get(), "OverHighFilterType", "", sameKind);
    TransferFieldValue(dest.Get(), good.Get(), "NoSuchField", "", sameKind);
    EXPECT_EQ(dest->GetAsString("Code"), "T");
}

TEST(IdRemap, UncopiedIdsBecomeNullAndOnlyCopiesCount) {
    ComPtr<IKiroModel> m = Project(R"(
rows FBFX:NormItem
  row ID=1 MainNormItemID=11
  row ID=2 MainNormItemID=12
)");
    TIntKeyHash map(257);
    // Keys are the source's IDs and values the IDs of the copies: source item 11 has become record
    // 2 here.
    map.Add(11, 2);
    ComPtr<IKiroTable> items = GetBQNormItemTable(m.Get());
    // The record's own ID is looked for among the values of the map, not its keys. Record 1 was
    // therefore in the project before, and record 2 is a copy.
    EXPECT_FALSE(IsImportedRecord(items->FindRecord(1).Get(), map));
    EXPECT_TRUE(IsImportedRecord(items->FindRecord(2).Get(), map));
    // 11 is replaced by 2. A field should be remapped once: a second pass would look up 2 as a
    // source ID, find nothing and clear the link.
    RemapIDField(items->FindRecord(1).Get(), "MainNormItemID", map);
    // 12 was not copied. Keeping the number could point the link at some unrelated record, so the
    // field becomes null.
    RemapIDField(items->FindRecord(2).Get(), "MainNormItemID", map);
    EXPECT_EQ(items->FindRecord(1)->GetAsInteger("MainNormItemID"), 2);
    EXPECT_TRUE(items->FindRecord(2)->IsNull("MainNormItemID"));
    EXPECT_EQ(map.ValueOf(12), TIntKeyHash::kMissing);
}

TEST(GrossRateTemplet, SourceTemplateElseTheGroupDefault) {
    ComPtr<IKiroModel> m = Project(R"(
rows GrossRateTempletDict
  row ID=3 Description=一类
  row ID=4 Description=措施
rows FBFX:BQItem
  row ID=1 GrossRateTempletID=3 InnerGrossRateTempletID=8
  row ID=2 GrossRateTempletID=77
  row ID=3
rows CSXM:MeasureItem
  row ID=1 GrossRateTempletID=77 EstiStyle=2
  row ID=2 GrossRateTempletID=77 EstiStyle=1
  row ID=3 EstiStyle=1 GrossRateTempletID=5
rows Option
  set GrossRateTempletID 3
  set CSXMGrossRateTempletID 4
)");
    ComPtr<IKiroTable> dict = FindTable(m.Get(), "GrossRateTempletDict");
    ComPtr<IKiroPropTable> options = GetOptionTable(m.Get());
    ComPtr<IKiroTable> bills = GetBQItemTable(m.Get());
    ComPtr<IKiroTable> measures = GetMeasureItemTable(m.Get());
    // Writes into one record from another and returns the destination's template as text. The
    // records keep what earlier calls wrote, so the order of the calls below matters.
    auto set = [&](ComPtr<IKiroTable> t, int dest, ComPtr<IKiroTable> s, int src, TFieldTransferVariant v) {
        ComPtr<IKiroRecord> d = t->FindRecord(dest);
        SetGrossRateTempletOf(d.Get(), s->FindRecord(src).Get(), dict.Get(), options.Get(), v);
        return d->IsNull("GrossRateTempletID") ? std::string("<null>") : d->GetAsString("GrossRateTempletID");
    };
    const auto same = TFieldTransferVariant::SameKind;
    EXPECT_EQ(set(bills, 2, bills, 1, same), "3");   // the source's template exists
    EXPECT_EQ(set(bills, 1, bills, 2, same), "3");   // unknown: the project's default
    // Bill item 1 started with 8 in this field; being the destination of the call above has
    // cleared it.
    EXPECT_TRUE(bills->FindRecord(1)->IsNull("InnerGrossRateTempletID"));
    // Empty is not the same as unknown: no default steps in, and the 3 the destination held is
    // cleared.
    EXPECT_EQ(set(bills, 1, bills, 3, same), "<null>");  // an empty source template
    // 77 is not in the dictionary, and the group of the record decides the default: 4 from the
    // measures' option, not the 3 that the bill items use.
    EXPECT_EQ(set(measures, 1, measures, 1, same), "4");  // measure item, style 2: the measures' default
    EXPECT_EQ(set(measures, 2, measures, 2, same), "77");  // style 1: the value the transfer wrote stays
}

}  // namespace

// Norm libraries are the model files "NormDB/<ID>.Kiro" of the program folder.
#include <unistd.h>

#include <filesystem>

#include "KiroEngine.h"
#include "Lumo4Business.h"
#include "PavoHost.h"
#include "SystemSettings.h"

namespace {

TEST(NormLibraries, GiveTradeSummariesAndNormItemTypesOfTheirItems) {
    const std::filesystem::path folder = NewTestFolder("normdb");
    std::filesystem::create_directories(folder / "NormDB");
    // The libraries are looked up below the program folder, so it is pointed at the test's own
    // folder before any lookup.
    SystemSettings().programFolder = folder.string() + "/";
    ComPtr<IKiroModel> library = KiroEngine().CreateModel(false);
    // TradeSummaryID is a text in the library but a record ID in the project, so it has to be
    // converted; item 8 has "x" to make that fail.
    ReadKiroSchemaText(library.Get(), R"(database NormDB
table NormItem
  key ID
  value Code string
  value TradeSummaryID string
  value NormItemType integer
  row ID=7 Code=A1-1 TradeSummaryID=2 NormItemType=3
  row ID=8 Code=A1-2 TradeSummaryID=x
)", "library");
    // The file name is the library's ID, the number that norm items carry in DBID. The file must
    // be in place before the lookups below.
    KiroEngine().SaveModel(library.Get(), (folder / "NormDB" / "1.Kiro").string());
    ComPtr<IPavoRegistry> registry = MakeCom<TPavoRegistry>();
    ComPtr<IKiroModel> m = Project(R"(
rows TradeSummary
  row ID=2 Description=安装工程
rows FBFX:NormItem
  row ID=1 DBID=1 DBItemID=7
  row ID=2 DBID=1 DBItemID=8
  row ID=3 DBID=9 DBItemID=7
rows CSXM:NormItem
  row ID=1 DBID=1 DBItemID=7 NormItemType=0
  row ID=2 DBID=1 DBItemID=99 NormItemType=0
)");
    ComPtr<IKiroTable> summaries = GetTradeSummaryTable(m.Get());
    ComPtr<IKiroTable> norms = GetBQNormItemTable(m.Get());
    std::int64_t id = 0;
    // Norm item 1 leads through DBID 1 to the library and through DBItemID 7 to its item, whose
    // text "2" names a trade summary that the project has.
    EXPECT_TRUE(LibraryTradeSummaryID(registry.Get(), norms->FindRecord(1).Get(), summaries.Get(), id));
    EXPECT_EQ(id, 2);
    EXPECT_FALSE(LibraryTradeSummaryID(registry.Get(), norms->FindRecord(2).Get(), summaries.Get(), id));  // not a number
    EXPECT_FALSE(LibraryTradeSummaryID(registry.Get(), norms->FindRecord(3).Get(), summaries.Get(), id));  // no library 9

    ComPtr<IUnknown> dbs = GetNormDBs(registry.Get());
    // Measure norm item 1 takes type 3 from library item 7. The second one names item 99, which
    // the library does not have, and keeps its 0.
    TImportFunctions::AdjustMeasureNormItemTypes(m.Get(), dbs.Get());
    EXPECT_THAT(Column(m.Get(), "CSXM:NormItem", "NormItemType"), ElementsAre("3", "0"));
    // The checks above are all of the kind that lets the test go on, so the folder is removed even
    // when one of them fails.
    std::filesystem::remove_all(folder);
}

}  // namespace

// What the second build's same-kind import does differently, on one import
// run without its dialogs.
#include "KiroModel.h"
#include "Lumo4ImportProjFile.h"
#include "PavoHost.h"

namespace {

TEST(SameKindPolicies, BookMarksRateLocksAndTheEndOfTheImport) {
    // Title and bill item both carry a bookmark and a rate lock, because the two builds treat the
    // fields of titles and items differently.
    const char* sourceRows = R"(
rows FBFX:BQItemTitle
  row ID=1 PID=0 Code=01 BookMark=t1 BQRateLocked=True
rows FBFX:BQItem
  row ID=1 BQItemTitleID=1 Code=B BookMark=b1 BQRateLocked=True LockedBQRate=12.5
)";
    struct Case {
        const TLumo4BuildPolicy& policy;
        const char* itemBookMark;
        const char* itemRateLocked;
        const char* lastTrace;
    };
    // The first build's import carries the item's bookmark and rate lock over and ends with
    // DoAfterExecute; the second leaves both fields null and ends with the other-cost runner.
    for (const Case& c : {Case{FirstBuildPolicy(), "b1", "True", "DoAfterExecute 1"},
                          Case{SecondBuildPolicy(), "<null>", "<null>", "TYNOtherCostBaseRunner.Excute"}}) {
        SCOPED_TRACE(c.policy.Name);
        ComPtr<IKiroModel> project = Project("");
        // The module folder is the same for both cases; what differs between them is the policy
        // handed to the import.
        ComPtr<TPavoExtension> ext = MakeCom<TPavoExtension>(
            MakeCom<TPavoModule>("Lumo4.modules.Importers", std::string(LUMO4_OUTPUT_DIR) + "/modules/first/"),
            MakeCom<TPavoRegistry>());
        // The import is given the source model directly but reaches the receiving project through
        // the registry, so the project must be set there before Import runs.
        SetHostProject(ext->Registry().Get(), project);
        ComPtr<IKiroModel> source = Project(sourceRows);
        std::vector<std::string> traces;
        // Listening starts after both models are loaded, so the last line recorded belongs to the
        // import.
        TScopedHostTrace trace([&](const std::string& line) { traces.push_back(line); });
        ComPtr<TLumo4ImportProjFile> import = MakeCom<TLumo4ImportProjFile>(ComPtr<IPavoExtension>(ext.Get()), c.policy);
        import->SourceModel = source;
        import->Import();
        ComPtr<IKiroRecord> item = Find(project.Get(), "FBFX:BQItem", "Code", "B");
        ASSERT_TRUE(item);
        // Reading the last element of an empty vector is undefined, so the test must stop here if
        // nothing was traced.
        ASSERT_FALSE(traces.empty());
        EXPECT_EQ(traces.back(), c.lastTrace);
        // The rule leaves these fields to the handlers.
        auto text = [](ComPtr<IKiroRecord> r, const char* f) { return r->IsNull(f) ? std::string("<null>") : r->GetAsString(f); };
        EXPECT_EQ(text(item, "BookMark"), c.itemBookMark);
        EXPECT_EQ(text(item, "BQRateLocked"), c.itemRateLocked);
        // The locked rate goes with the lock: 12.5 arrives where BQRateLocked was copied, and
        // nothing where it was not.
        EXPECT_EQ(text(item, "LockedBQRate"), std::string(c.itemRateLocked) == "True" ? "12.5" : "<null>");
        ComPtr<IKiroRecord> title = Find(project.Get(), "FBFX:BQItemTitle", "Code", "01");
        // A title's bookmark follows the same policy as an item's, so its expected value is
        // derived from the item's.
        EXPECT_EQ(text(title, "BookMark"), std::string(c.itemBookMark) == "b1" ? "t1" : "<null>");
        // Titles take "BQRateLocked" in both builds (bill mode).
        EXPECT_EQ(text(title, "BQRateLocked"), "True");
    }
}

// A new project after a clear-mode same-kind import of `source` into it.
ComPtr<IKiroModel> ImportedClearingFirst(const ComPtr<IKiroModel>& source) {
    ComPtr<IKiroModel> project = Project("");
    ComPtr<TPavoExtension> ext = MakeCom<TPavoExtension>(
        MakeCom<TPavoModule>("Lumo4.modules.Importers", std::string(LUMO4_OUTPUT_DIR) + "/modules/first/"),
        MakeCom<TPavoRegistry>());
    SetHostProject(ext->Registry().Get(), project);
    ComPtr<TLumo4ImportProjFile> import = MakeCom<TLumo4ImportProjFile>(ComPtr<IPavoExtension>(ext.Get()), FirstBuildPolicy());
    import->SourceModel = source;
    import->ClearFirst = true;
    import->Import();
    // The returned pointer keeps the project alive after the extension and the import are
    // released.
    return project;
}

// The transfer copies a detail's quantity expressions with the values the
// source kept; the import gives each the value of its text, also where the
// source kept another one (a file written without the values reads 0).
TEST(SameKindDetails, QuantityExpressionsTakeTheValueOfTheirText) {
    ComPtr<IKiroModel> source = Project(R"(
rows FBFX:BQItem
  row ID=1 Code=B
rows FBFX:NormItem
  row ID=11 BQItemID=1 Code=A1-1
rows FBFX:LMMDetail
  row ID=1 NormItemID=11 BQItemID=1 BudgetBaseQuantity=0.5 MarketBaseQuantity=2*3
  row ID=2 NormItemID=11 BQItemID=1 BudgetBaseQuantity=0.5 MarketBaseQuantity=2*3
  row ID=3 NormItemID=11 BQItemID=1 BudgetBaseQuantity=0.5 MarketBaseQuantity=2*3
)");
    ComPtr<IKiroTable> details = FindTable(source.Get(), "FBFX:LMMDetail");
    // Only the middle detail is changed. Both of its expressions keep their text but get the value
    // 0, as in a file written without the values; the details before and after it stay consistent.
    for (const char* field : {"BudgetBaseQuantity", "MarketBaseQuantity"}) {
        const int at = details->GetSchemas()->Find(field)->GetIndex();
        TKiroCell kept;
        kept.null = false;
        kept.text = details->GetRecord(1)->GetExpressionAt(at);
        kept.SetFloat(0);
        // Loading the cell stores text and value as given, without working the expression out; an
        // ordinary write of the text would not serve to set up the mismatch.
        TKiroRecord::Own(details->GetRecord(1).Get())->LoadCell(at, kept);
    }
    // Makes sure the mismatch is really there; without it the checks below would pass on untouched
    // data.
    ASSERT_EQ(details->GetRecord(1)->GetAsFloat("BudgetBaseQuantity"), 0);
    ComPtr<IKiroModel> project = ImportedClearingFirst(source);
    ComPtr<IKiroTable> copied = FindTable(project.Get(), "FBFX:LMMDetail");
    // The loop reads three records by position, so a wrong count must end the test first.
    ASSERT_EQ(copied->GetRecordCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Text and value are checked apart: the text must be unchanged, and the value must be that
        // of the text, 0.5 and 6, also for the detail that held 0.
        EXPECT_EQ(copied->GetRecord(i)->GetExpression("BudgetBaseQuantity"), "0.5");
        EXPECT_EQ(copied->GetRecord(i)->GetAsFloat("BudgetBaseQuantity"), 0.5);
        EXPECT_EQ(copied->GetRecord(i)->GetExpression("MarketBaseQuantity"), "2*3");
        EXPECT_EQ(copied->GetRecord(i)->GetAsFloat("MarketBaseQuantity"), 6);
    }
}

// The handlers copy some fields the transfer has copied already, through
// their texts, and leave out a write that would change nothing: a field
// whose text gives another value than it holds is still written.
TEST(SameKindNormItems, FieldsTheHandlersCopyAgainTakeWhatTheirTextsGive) {
    // Items A and B fill different fields, so for several fields one shows a value being copied
    // and the other what happens to a null.
    ComPtr<IKiroModel> source = Project(R"(
rows FBFX:BQItem
  row ID=1 Code=B
rows FBFX:NormItem
  row ID=11 BQItemID=1 Code=A FormboardTypeID=7 PumpingTypeID=3 ResidueFactor=0.25 IsConcreteNorm=True CustomType=c
  row ID=12 BQItemID=1 Code=B IsConcreteNorm=False LinkVarInfo=v
)");
    ComPtr<IKiroTable> norms = FindTable(source.Get(), "FBFX:NormItem");
    // A Boolean kept as 2 reads "True", which writes 1; a float whose text
    // has 15 digits keeps its value.
    auto load = [&](int row, const char* field, TKiroCell cell) {
        cell.null = false;
        TKiroRecord::Own(norms->GetRecord(row).Get())->LoadCell(norms->GetSchemas()->Find(field)->GetIndex(), cell);
    };
    TKiroCell two;
    two.SetInteger(2);
    load(0, "IsConcreteNorm", two);
    TKiroCell fine;
    // The sum is 0.30000000000000004 as a double, but with 15 digits its text is "0.3". Writing it
    // back through the text would change the value, although the texts are equal.
    fine.SetFloat(0.1 + 0.2);
    load(1, "ResidueFactor", fine);
    ComPtr<IKiroModel> project = ImportedClearingFirst(source);
    ComPtr<IKiroRecord> a = Find(project.Get(), "FBFX:NormItem", "Code", "A");
    ComPtr<IKiroRecord> b = Find(project.Get(), "FBFX:NormItem", "Code", "B");
    // Find returns an empty pointer for a missing record, and both are used below.
    ASSERT_TRUE(a && b);
    // 2 reads as "True" and 1 does too, but the number differs, so the write is not left out and
    // the copy holds 1.
    EXPECT_EQ(a->GetAsInteger("IsConcreteNorm"), 1);
    EXPECT_EQ(b->GetAsInteger("IsConcreteNorm"), 0);
    EXPECT_EQ(a->GetAsInteger("FormboardTypeID"), 7);
    EXPECT_EQ(a->GetAsInteger("PumpingTypeID"), 3);
    // A null number stays null, unlike the null text checked below.
    EXPECT_TRUE(b->IsNull("PumpingTypeID"));
    EXPECT_EQ(a->GetAsFloat("ResidueFactor"), 0.25);
    // Compared exactly on purpose: 0.3 would be a different double.
    EXPECT_EQ(b->GetAsFloat("ResidueFactor"), 0.1 + 0.2);
    EXPECT_EQ(a->GetAsString("CustomType"), "c");
    // A null text is copied as an empty one.
    EXPECT_FALSE(a->IsNull("LinkVarInfo"));
    EXPECT_EQ(a->GetAsString("LinkVarInfo"), "");
    EXPECT_EQ(b->GetAsString("LinkVarInfo"), "v");
    // The source rows set no trade summary; both copies come out with 1.
    EXPECT_EQ(Column(project.Get(), "FBFX:NormItem", "TradeSummaryID"), (std::vector<std::string>{"1", "1"}));
}

}  // namespace
