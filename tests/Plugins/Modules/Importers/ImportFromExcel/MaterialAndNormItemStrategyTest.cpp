// The bid-evaluation materials, norm-item and provisional-price materials
// strategies on their committed workbooks: each sheet is the first of its
// kind's pattern, loaded through the frame with the kind's rule file.

#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <new>

#include "KiroSchemaText.h"
#include "PavoHostCalls.h"
#include "SystemSettings.h"
#include "StrategyFixture.h"
#include "TestFolders.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// UseNormService registers its library under this ID, which has to be the one the strategy looks
// up.
const std::string kNormServiceId = std::string(TPavoRegistry::kPavoSystemPrefix) + kNormDirectInputSuffix;

// Adds to the common strategy fixture the loading of a sheet, the lookup of dictionary IDs and a
// check that a failed import leaves no trace. A test passes a kind number and an import table to
// Run, then compares the project's rows as text joined by "|", with "<null>" for an empty field.
// Where the page already holds rows, the last argument of Run answers the question whether to
// clear it.
class KindStrategyTest : public StrategyTest {
protected:
    // The import table of the first sheet of `file` matching `pattern`.
    ComPtr<IKiroModel> Sheet(const std::string& file, const std::string& pattern, const std::string& rules) {
        const std::string sheet = FirstSheetMatching(Fixture(file), pattern);
        // EXPECT, because ASSERT cannot be used in a method that returns a value.
        EXPECT_FALSE(sheet.empty()) << file;
        return ImportTableOf(Fixture(file), sheet, rules);
    }
    std::int64_t IdOf(const std::string& table, const std::string& description) {
        ComPtr<IKiroRecord> r = Table(table)->Locate("Description", {description});
        // A missing description gives -1, so the comparison in the test fails instead of a null
        // record being read.
        return r ? r->GetID() : -1;
    }
    // Runs and expects the failure; the project is as it was before.
    std::string RunFailing(std::uint8_t kind, IKiroModel* importModel, int answer) {
        // The whole project is dumped as text, so a change in any dumped table shows up, not only
        // one in the page being imported. Changes a test makes before the call belong to the
        // starting state.
        const std::string before = DumpKiroModel(project.Get());
        std::string error;
        try {
            Run(kind, importModel, answer);
            ADD_FAILURE() << "the import did not fail";
        } catch (const std::exception& e) {
            error = e.what();
        }
        // A failed import also has to close the update and the transaction it opened, or later
        // changes to the project would run inside them.
        EXPECT_FALSE(project->IsUpdating());
        EXPECT_FALSE(project->InTransaction());
        EXPECT_EQ(DumpKiroModel(project.Get()), before);
        return error;
    }
};

// ---------------------------------------------------------------- kind 4

const std::vector<std::string> kMaterialFields = {"PartACode", "SequenceNo", "Description", "Unit", "_Quantity",
                                                  "ResID"};

TEST_F(KindStrategyTest, BidEvaluationMaterialsTakeTheirTypeSelfPurchaseAndQuantity) {
    Run(4, Sheet("osm.xls", ".*甲方评标.*", "RuleImportOSM").Get());
    EXPECT_THAT(Rows("MaterialForEvaluation", kMaterialFields),
                ElementsAre("R0001|1|综合工日|工日|1250|<null>", "C0002|2|水泥 P.O 32.5|t|1250|<null>",
                            "J0003|3|载重汽车 4t|台班|1250|<null>"));
    ComPtr<IKiroTable> materials = Table("MaterialForEvaluation");
    // In the order of the sheet's rows. The IDs are looked up by description, so the test does not
    // depend on the numbers in the project template.
    const char* types[] = {"人工", "材料", "机械"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(materials->GetRecord(i)->GetAsInteger("MaterialForEvaluationTypeID"),
                  IdOf("MaterialForEvaluationType", types[i]));
        EXPECT_EQ(materials->GetRecord(i)->GetAsInteger("SupplyTypeID"), IdOf("SupplyTypeDict", "自行采购"));
    }
    // The page was empty before the import, so there was nothing to ask about.
    EXPECT_TRUE(prompts.Questions.empty());

    // A sheet without a quantity column leaves "_Quantity" null.
    project = NewProject();
    Run(4, ImportTableOf(Fixture("osm.xls"), "甲方评标材料(无数量)", "RuleImportOSM").Get());
    EXPECT_THAT(Rows("MaterialForEvaluation", kMaterialFields), ElementsAre("C0002|1|水泥 P.O 32.5|t|<null>|<null>"));
}

// An owner's material is no resource of the project, whatever the import
// table carries under that name.
TEST_F(KindStrategyTest, ABidEvaluationMaterialHasNoResource) {
    Run(4, MakeImportTable({{"PartACode"}, {"SequenceNo"}, {"Description"}, {"Unit"}, {"ResID", true}},
                           {{"3", "Item_Mat", "C0002", "1", "水泥", "t", "7"}})
               .Get());
    EXPECT_THAT(Rows("MaterialForEvaluation", {"PartACode", "ResID"}), ElementsAre("C0002|<null>"));
}

// The first import of each round fills an empty page and asks nothing, so the single question
// comes from the second. With 3 rows in the sheet, yes leaves 3 and no leaves 6; for the sheet of
// 6 rows it is 6 and 12.
TEST_F(KindStrategyTest, KindsWithoutTitlesClearOnYesAndAppendOnNo) {
    struct Case {
        std::uint8_t kind;
        const char* file;
        const char* pattern;
        const char* rules;
        const char* table;
        int rows;
    };
    const Case cases[] = {
        {4, "osm.xls", ".*甲方评标.*", "RuleImportOSM", "MaterialForEvaluation", 3},
        {6, "provisional.xls", ".*暂定价材料.*", "RuleImportProvisionalResource", "ProvisionalResource", 6},
    };
    for (const Case& c : cases) {
        for (const int answer : {mrYes, mrNo}) {
            SCOPED_TRACE(testing::Message() << c.table << " answer " << answer);
            project = NewProject();
            prompts.Questions.clear();
            Run(c.kind, Sheet(c.file, c.pattern, c.rules).Get());
            Run(c.kind, Sheet(c.file, c.pattern, c.rules).Get(), answer);
            EXPECT_THAT(prompts.Questions, ElementsAre(kMsgConfirmClearPage));
            EXPECT_EQ(Table(c.table)->GetRecordCount(), answer == mrYes ? c.rows : 2 * c.rows);
        }
    }
}

TEST_F(KindStrategyTest, AMissingMaterialTypeEndsTheImportWithThePageAsItWas) {
    Run(4, Sheet("osm.xls", ".*甲方评标.*", "RuleImportOSM").Get());
    ComPtr<IKiroTable> types = Table("MaterialForEvaluationType");
    // The removed type is the one the sheet's third row needs. As the answer is yes, the rows of
    // the first import are due to be cleared, and the failure has to bring all three back.
    types->Remove(types->Locate("Description", {"机械"}).Get());
    const std::string error = RunFailing(4, Sheet("osm.xls", ".*甲方评标.*", "RuleImportOSM").Get(), mrYes);
    // The message names both the dictionary table and the description that was not found in it.
    EXPECT_THAT(error, HasSubstr("MaterialForEvaluationType"));
    EXPECT_THAT(error, HasSubstr("机械"));
    EXPECT_EQ(Table("MaterialForEvaluation")->GetRecordCount(), 3);
}

// ---------------------------------------------------------------- kind 6

TEST_F(KindStrategyTest, ProvisionalMaterialsTakeTheCostTypeOfTheirCategoryText) {
    Run(6, Sheet("provisional.xls", ".*暂定价材料.*", "RuleImportProvisionalResource").Get());
    // "3" is an id; "6" and "0" are integers outside 1 to 5 that no
    // description holds; "材" is in 材料 before 主材; "" leaves the link null.
    EXPECT_THAT(Rows("ProvisionalResource", {"PartACode", "Description", "Unit", "CostTypeID"}),
                ElementsAre("Z001|挖掘机|台班|3", "Z002|钢筋 HRB400|t|<null>", "Z003|水泥|t|<null>",
                            "Z004|中砂|m3|2", "Z005|地砖 600x600|m2|5", "Z006|石材|m2|<null>"));
}

// The texts 1 to 5 are cost-type ids even where the dictionary has no such
// record; 6 and 0 are looked up as descriptions, which none holds.
TEST_F(KindStrategyTest, CategoryTextsOneToFiveAreCostTypeIds) {
    ComPtr<IKiroTable> types = Table("CostTypeDict");
    // Deleting from the end keeps the indexes of the records still to be deleted valid.
    for (int i = types->GetRecordCount() - 1; i >= 0; --i) types->Delete(i);
    std::vector<std::vector<std::string>> rows;
    // The bounds 1 and 5 and their neighbours 0 and 6. After the two leading values, each row
    // follows the order of the fields passed to MakeImportTable, with the text also used to build
    // a distinct code.
    for (const char* text : {"0", "1", "5", "6"})
        rows.push_back({"3", "Item", std::string("Z") + text, text, "材料", "t"});
    Run(6, MakeImportTable({{"PartACode"}, {"CostTypeID"}, {"Description"}, {"Unit"}}, rows).Get());
    EXPECT_THAT(Rows("ProvisionalResource", {"PartACode", "CostTypeID"}),
                ElementsAre("Z0|<null>", "Z1|1", "Z5|5", "Z6|<null>"));
}

TEST_F(KindStrategyTest, ACategoryTextWithoutACostTypeDictionaryEndsTheImportWithThePageAsItWas) {
    // Fills the page first, so the failing import below has rows to clear and to bring back.
    Run(6, Sheet("provisional.xls", ".*暂定价材料.*", "RuleImportProvisionalResource").Get());
    // A missing table is treated differently from the empty one in the test before: there a text
    // that was not found left the link null, here the first text to be looked up ends the import.
    Table("CostTypeDict")->SetName("CostTypeDictGone");
    // The rows 1 and 2 need no dictionary; 材料 does.
    const std::string error =
        RunFailing(6, ImportTableOf(Fixture("provisional.xls"), "暂定价材料(按名称)", "RuleImportProvisionalResource").Get(),
                   mrYes);
    EXPECT_THAT(error, HasSubstr("CostTypeDict"));
}

// ---------------------------------------------------------------- kind 5

// A norm library that enters fixed values, optionally a trade summary,
// and fails after writing when told to.
class TFixedNormInput final : public ComObject<ILumo4NormDirectInput> {
public:
    std::int64_t GetNormDBID() override { return 1; }
    // Every code counts as known, so a supplementary item under this service can only come from a
    // failure while entering it.
    bool HasLibraryItem(const std::string&) override { return true; }
    // The values are written before either exception is thrown. A failing call therefore leaves a
    // half-filled record behind, which the caller has to undo.
    bool InputNormItem(IKiroRecord* record, const std::string& code, bool) override {
        record->SetAsString("Code", code);
        record->SetAsString("Description", "库中名称");
        record->SetAsInteger("NormItemType", 0);
        // Zero means no trade summary: the field is left null for the strategy to fill.
        if (TradeSummary) record->SetAsInteger("TradeSummaryID", TradeSummary);
        if (FailAfterWrite) throw std::runtime_error("the library broke");
        if (OutOfMemory) throw std::bad_alloc();
        return true;
    }
    std::int64_t TradeSummary = 0;
    bool FailAfterWrite = false;
    bool OutOfMemory = false;
};

// Puts a small norm library on disk and points the global program folder at it, so these tests
// change state shared by the whole process, which TearDown restores. Tests keep the fixture's own
// service, which reads that library, or call UseNormService to replace the registry with one
// holding a service of their own or none.
class NormItemStrategyTest : public KindStrategyTest {
protected:
    void SetUp() override {
        // Runs first because it provides the registry and the project used at the end of this
        // method.
        KindStrategyTest::SetUp();
        folder = NewTestFolder("normlib");
        // Removes what an earlier run may have left, so that only the library written below is
        // found.
        fs::remove_all(folder);
        fs::create_directories(folder / "NormDB");
        // Saved before the next line overwrites it, for TearDown to put back.
        previousFolder = SystemSettings().programFolder;
        SystemSettings().programFolder = folder.string() + "/";
        ComPtr<IKiroModel> library = KiroEngine().CreateModel(false);
        // The row IDs differ from the codes, so the tests can see that an imported item's DBItemID
        // comes from the library, for example 11 for code 1-1.
        ReadKiroSchemaText(library.Get(), R"(database NormLib
table NormItem
  key ID
  value Code string
  value Description string
  value Unit string
  row ID=11 Code=1-1 Description=人工平整场地 Unit=100m2
  row ID=12 Code=1-2 Description=人工挖一般土方 Unit=10m3
  row ID=18 Code=1-8 Description=人工挖沟槽 Unit=m3
  row ID=41 Code=4-1 Description=砖基础 Unit=10m3
)",
                           "test library");
        // The file is named after the library's ID: project option NormDBID 1 leads to 1.Kiro.
        KiroEngine().SaveModel(library.Get(), (folder / "NormDB" / "1.Kiro").string());
        // The norm service finds the project through the registry and takes from its options which
        // library to open.
        SetHostProject(registry.Get(), project);
    }
    void TearDown() override {
        SystemSettings().programFolder = previousFolder;
        fs::remove_all(folder);
    }
    ComPtr<IKiroModel> NormSheet() { return Sheet("norm-items.xls", ".*预算书子目.*", "RuleImportNormItem"); }
    // A registry whose norm direct-input service is `service` (none: no service).
    void UseNormService(ComPtr<TFixedNormInput> service) {
        // A new registry drops the services registered before, so passing null really leaves no
        // norm service.
        registry = MakeCom<TPavoRegistry>();
        if (service) registry->AddInstance(kNormServiceId, ComPtr<IUnknown>(service->Identity()));
        // The extension is made again because the old one still holds the previous registry.
        ext = MakeCom<TPavoExtension>(MakeCom<TPavoModule>(kModuleId, "/nonexistent/"), registry);
        // The host project belongs to the registry and has to be set on the new one. It is the
        // project current at this moment, so a test that swaps the project must do so before
        // calling this method.
        SetHostProject(registry.Get(), project);
    }

    fs::path folder;
    std::string previousFolder;
};

TEST_F(NormItemStrategyTest, NormItemsComeFromTheLibraryUnderTheLeafTitleAndUnknownCodesAreSupplementary) {
    // The strategy is kept after the run because its notes are read from it below.
    ComPtr<IImportDataFromExcel> s = Run(5, NormSheet().Get());
    EXPECT_THAT(Rows("FBFX:NormItemTitle", {"Code", "Description", "PID"}),
                ElementsAre("<null>|<null>|<null>", "A.1|土石方工程|0"));
    // Record 0 is the root title; record 1 is the leaf under which the sheet's items are expected.
    const std::int64_t title = Table("FBFX:NormItemTitle")->GetRecord(1)->GetID();
    // The Excel description and unit over the library's; the quantity
    // scaled by the unit's factor; the 1e308 row overflows and is undone.
    EXPECT_THAT(Rows("FBFX:NormItem", {"Code", "Description", "Unit", "QuantityExpr", "DBID", "DBItemID",
                                       "NormItemType", "NormItemTitleID"}),
                ElementsAre("1-1|场地平整(图纸)|10m3|20|1|11|0|" + std::to_string(title),
                            "1-2|挖一般土方|m3|1000|1|12|0|" + std::to_string(title),
                            "1-8|挖沟槽|m3|-5|1|18|0|" + std::to_string(title),
                            "1-8|挖沟槽|m3|3|1|18|0|" + std::to_string(title),
                            "9-99|不明子目|m3|1|<null>|<null>|1|" + std::to_string(title)));
    const std::vector<std::string> notes = Notes(s.Get());
    // One note for the code the library does not know and one for the overflowing row. The first
    // item is kept with type 1 and null library IDs, the second leaves no record.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "9-99 不能识别子目[9-99], 以补充子目导入到工程中");
    EXPECT_THAT(notes[1], HasSubstr("第[9]行"));
}

TEST_F(NormItemStrategyTest, TheProjectsTradeSummaryFillsOnlyANullFieldAndANullOptionWritesNothing) {
    struct Case {
        const char* name;
        bool optionNull;
        std::int64_t serviceValue;
        const char* expected;
    };
    // The option is 1 and the service's value 7, so the number in the field tells which of the two
    // wrote it.
    const Case cases[] = {
        {"option fills a null field", false, 0, "1"},
        {"the service's value stays", false, 7, "7"},
        {"a null option writes nothing", true, 0, "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced before UseNormService, which hands the current project to the new registry.
        project = NewProject();
        if (c.optionNull) GetOptionTable(project.Get())->SetNull("TradeSummaryID");
        else GetOptionTable(project.Get())->SetAsInteger("TradeSummaryID", 1);
        ComPtr<TFixedNormInput> service = MakeCom<TFixedNormInput>();
        service->TradeSummary = c.serviceValue;
        UseNormService(service);
        Run(5, NormSheet().Get());
        // Without this check the loop below would pass on an empty table.
        ASSERT_GT(Table("FBFX:NormItem")->GetRecordCount(), 0);
        for (const std::string& row : Rows("FBFX:NormItem", {"TradeSummaryID"})) EXPECT_EQ(row, c.expected);
    }
}

TEST_F(NormItemStrategyTest, AServiceFailingMidwayLeavesASupplementaryItemWithoutItsWrites) {
    ComPtr<TFixedNormInput> service = MakeCom<TFixedNormInput>();
    service->FailAfterWrite = true;
    // With the project's option set to null below, a 7 in the field could only be a write of the
    // failed call that was not undone.
    service->TradeSummary = 7;
    UseNormService(service);
    GetOptionTable(project.Get())->SetNull("TradeSummaryID");
    std::vector<std::string> traces;
    TScopedHostTrace traceGuard([&](const std::string& line) { traces.push_back(line); });
    ComPtr<IImportDataFromExcel> s = Run(5, NormSheet().Get());
    const std::vector<std::string> rows = Rows("FBFX:NormItem", {"Code", "Description", "NormItemType", "TradeSummaryID"});
    ASSERT_EQ(rows.size(), 5u);
    // Description and type show the undoing as well: the text is the sheet's, not the one the
    // service wrote, and the type is 1 where the service had set 0.
    EXPECT_EQ(rows[0], "1-1|场地平整(图纸)|1|<null>");
    EXPECT_EQ(Notes(s.Get()).size(), 6u);  // five unknown codes and the overflowing row
    // Why each code was not entered goes to the host's trace.
    ASSERT_EQ(traces.size(), 6u);
    EXPECT_EQ(traces[0], "The norm library did not enter 1-1: the library broke");
}

TEST_F(NormItemStrategyTest, AServiceOutOfMemoryEndsTheImportInsteadOfAnUnknownCode) {
    ComPtr<TFixedNormInput> service = MakeCom<TFixedNormInput>();
    service->OutOfMemory = true;
    UseNormService(service);
    const std::string before = DumpKiroModel(project.Get());
    // Made without Run so that the strategy can still be asked for its notes after the exception.
    // The prompt service then has to be installed by hand.
    ComPtr<IImportDataFromExcel> s = Strategy(5, NormSheet().Get());
    TScopedPromptService guard(prompts);
    // std::bad_alloc is itself a std::exception, so a general handler around the service would
    // turn it into an unknown code. It has to pass through, with the project unchanged and no note
    // written.
    EXPECT_THROW(s->Execute(), std::bad_alloc);
    EXPECT_EQ(DumpKiroModel(project.Get()), before);
    EXPECT_TRUE(Notes(s.Get()).empty());
}

TEST_F(NormItemStrategyTest, YesKeepsOnlyTheRootTitle) {
    Run(5, NormSheet().Get());
    prompts.Questions.clear();
    Run(5, NormSheet().Get(), mrYes);
    EXPECT_THAT(prompts.Questions, ElementsAre(kMsgConfirmClearNormItems));
    // The kept root and the leaf imported again. Together with the five items this equals the
    // state after a single import, so nothing from the first run was left beside the new rows.
    EXPECT_EQ(Table("FBFX:NormItemTitle")->GetRecordCount(), 2);
    EXPECT_EQ(Table("FBFX:NormItem")->GetRecordCount(), 5);
}

TEST_F(NormItemStrategyTest, WithoutTheServiceTheStrategyAndItsRowCheckerCannotBeMade) {
    UseNormService(nullptr);
    // Both ways of creating are refused at once, before any row is read, and the message carries
    // the ID of the service that was not found.
    for (const bool checker : {false, true}) {
        SCOPED_TRACE(checker ? "row checker" : "strategy");
        try {
            if (checker) CreateRowChecker(ext.Get(), 5, FirstBuildPolicy());
            else CreateImportDataPart(ext.Get(), project.Get(), NormSheet().Get(), 5, FirstBuildPolicy());
            ADD_FAILURE() << "made without the service";
        } catch (const ELumo4Assertion& e) {
            EXPECT_THAT(e.what(), HasSubstr("{648B29AB-B803-4D84-8507-DC991DAE84A0}"));
        }
    }
}

TEST_F(NormItemStrategyTest, TheStandInServiceEntersLibraryItemsAndRefusesUnknownCodes) {
    ComPtr<ILumo4NormDirectInput> service =
        registry->FindFirstInstanceDefCreate(PatchSysEPID(registry.Get(), kNormDirectInputSuffix)).As<ILumo4NormDirectInput>();
    ASSERT_TRUE(service);
    ComPtr<IKiroRecord> item = Table("FBFX:NormItem")->NewRecord();
    EXPECT_TRUE(service->InputNormItem(item.Get(), "1-2", true));
    EXPECT_EQ(item->GetAsString("Description"), "人工挖一般土方");
    EXPECT_EQ(item->GetAsInteger("DBItemID"), 12);
    ComPtr<IKiroRecord> unknown = Table("FBFX:NormItem")->NewRecord();
    // The quote counts as part of the code, so the text matches no library row instead of finding
    // 1-2. A refused code returns false and leaves the record unfilled.
    EXPECT_FALSE(service->InputNormItem(unknown.Get(), "1-2'; --", true));
    EXPECT_TRUE(unknown->IsNull("Code"));
    // A library that is not there is an error naming its file.
    GetOptionTable(project.Get())->SetAsInteger("NormDBID", 9);
    EXPECT_THROW(service->InputNormItem(unknown.Get(), "1-1", true), EKiroError);
}

}  // namespace
