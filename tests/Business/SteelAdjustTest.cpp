// The steel-adjustment step on a small project: titles 1 to 3, formwork and
// other norm items, steel and other resources, an old steel-adjustment item,
// one of another library, and a detail whose norm item is gone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KiroEngine.h"
#include "KiroExtData.h"
#include "KiroSchemaText.h"
#include "KiroTestModel.h"
#include "Lumo4Check.h"
#include "Lumo4Common.h"
#include "Lumo4IDLists.h"
#include "Lumo4SetSteelAdjustNormItemImpl.h"
#include "PavoHost.h"
#include "PavoHostCalls.h"
#include "SystemSettings.h"
#include "TestFolders.h"

namespace {

namespace fs = std::filesystem;

// Norm items 1, 2 and 4 have a non-zero FormboardTypeID, 3 a zero one, 5 and 6 none. Resource 1
// has a non-zero SteelTypeID, 2 a zero one and 3 none. The tests derive their variants by find and
// replace on exact pieces of this text, so a changed blank or a reordered value breaks them: find
// gives npos and replace then throws std::out_of_range.
const char* kProject = R"(
database Business
table FBFX:NormItemTitle
  key ID
  link PID FBFX:NormItemTitle
  value Description string
  row ID=0
  row ID=1 PID=0 Description=A
  row ID=2 PID=0 Description=B
  row ID=3 PID=0 Description=C
table Resource
  key ID
  value Code string
  value SteelTypeID integer
  row ID=1 Code=steel SteelTypeID=1
  row ID=2 Code=cement SteelTypeID=0
  row ID=3 Code=wire
table FBFX:NormItem
  key ID
  link NormItemTitleID FBFX:NormItemTitle
  value Code string
  value Description string
  value Unit string
  expr QuantityExpr
  value DBID integer
  value DBItemID integer
  value NormItemType integer
  value FormboardTypeID integer
  extdata SteelAdjustNormItemID=9001
  row ID=1 NormItemTitleID=1 Code=5-1 DBID=1 DBItemID=501 FormboardTypeID=1 QuantityExpr=3
  row ID=2 NormItemTitleID=1 Code=5-2 DBID=1 DBItemID=502 FormboardTypeID=1 QuantityExpr=4
  row ID=3 NormItemTitleID=2 Code=5-3 DBID=1 DBItemID=503 FormboardTypeID=0 QuantityExpr=5
  row ID=4 NormItemTitleID=3 Code=5-4 DBID=1 DBItemID=504 FormboardTypeID=1 QuantityExpr=6
  row ID=5 NormItemTitleID=3 Code=old DBID=1 DBItemID=9001 QuantityExpr=1
  row ID=6 NormItemTitleID=2 Code=foreign DBID=2 DBItemID=9001 QuantityExpr=2
table FBFX:LMMDetail
  key ID
  link NormItemID FBFX:NormItem
  link ResID Resource
  row ID=1 NormItemID=1 ResID=1
  row ID=2 NormItemID=2 ResID=1
  row ID=3 NormItemID=3 ResID=1
  row ID=4 NormItemID=4 ResID=2
  row ID=5 NormItemID=5 ResID=1
  row ID=6 NormItemID=77 ResID=1
  row ID=7 NormItemID=4 ResID=3
proptable Option
  property NormDBID integer 1
  property ActualSteelQuantity float 12.5
)";

// The norm library that the project's NormDBID 1 leads to. Row 9001 matches the
// SteelAdjustNormItemID entry of the project's norm-item table and is the source of the
// description and unit expected in the new item.
const char* kLibrary = R"(
database NormDB
table NormItem
  key ID
  value Code string
  value Description string
  value Unit string
  row ID=501 Code=5-1 Description=模板 Unit=m2
  row ID=9001 Code=GJTZ Description=钢筋调整 Unit=t
)";

// Works in a test folder that takes the place of the program folder and holds the norm library.
// Open has to come before Run, since Run uses the extension handle Open made; a second Open in the
// same test replaces registry and handle, so Run then works on the newer project.
class SteelAdjustTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = NewTestFolder("steel-adjust");
        // Files left by a broken-off run must not be found again, and NormDB has to exist before
        // SaveLibrary writes into it.
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "NormDB");
        // The settings outlive the test, so the old folder is kept for TearDown to put back.
        savedProgramFolder_ = SystemSettings().programFolder;
        SystemSettings().programFolder = folder_.string() + "/";
        SaveLibrary(kLibrary);
    }
    void TearDown() override {
        SystemSettings().programFolder = savedProgramFolder_;
        fs::remove_all(folder_);
    }

    // Overwrites NormDB/1.Kiro, so a test can swap the library but must put kLibrary back if later
    // steps need it. The file name is fixed: a project whose NormDBID is 4 finds no library.
    void SaveLibrary(const std::string& text) {
        ComPtr<IKiroModel> library = KiroEngine().CreateModel(false);
        ReadKiroSchemaText(library.Get(), text, "library");
        KiroEngine().SaveModel(library.Get(), (folder_ / "NormDB" / "1.Kiro").string());
    }

    // A project from `text` (the fixture above unless given), registered
    // with a new extension handle.
    ComPtr<IKiroModel> Open(const std::string& text = kProject) {
        ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
        ReadKiroSchemaText(model.Get(), text, "project");
        registry_ = MakeCom<TPavoRegistry>();
        ext_ = MakeCom<TPavoExtension>(MakeCom<TPavoModule>("Lumo4.modules.Importers", folder_.string() + "/"),
                                       ComPtr<IPavoRegistry>(registry_.Get()));
        // Run passes the step nothing but the extension handle, so the project reaches it through
        // this registration.
        SetHostProject(registry_.Get(), model);
        return model;
    }

    void Run() { TLumo4SetSteelAdjustNormItemImpl::SetSteelAdjustNormItems(ext_.Get()); }

    // "ID:title:code:DBID:DBItemID:quantity" of every norm item, in order.
    static std::vector<std::string> NormItems(IKiroModel* model) {
        std::vector<std::string> out;
        ComPtr<IKiroTable> t = FindTable(model, "FBFX:NormItem");
        for (int i = 0; i < t->GetRecordCount(); ++i) {
            ComPtr<IKiroRecord> r = t->GetRecord(i);
            // The quantity is taken as its expression, not its value, so the new items show the
            // text GJTZL here.
            out.push_back(std::to_string(r->GetID()) + ":" + r->GetAsString("NormItemTitleID") + ":" +
                          r->GetAsString("Code") + ":" + r->GetAsString("DBID") + ":" + r->GetAsString("DBItemID") + ":" +
                          r->GetExpression("QuantityExpr"));
        }
        return out;
    }
    static std::vector<std::int64_t> DetailIDs(IKiroModel* model) {
        std::vector<std::int64_t> out;
        ComPtr<IKiroTable> t = FindTable(model, "FBFX:LMMDetail");
        for (int i = 0; i < t->GetRecordCount(); ++i) out.push_back(t->GetRecord(i)->GetID());
        return out;
    }

    fs::path folder_;
    std::string savedProgramFolder_;
    ComPtr<TPavoRegistry> registry_;
    ComPtr<TPavoExtension> ext_;
};

TEST_F(SteelAdjustTest, MissingOrNullOptionLeavesTheProjectAlone) {
    struct Case {
        const char* name;
        std::string project;
    };
    std::string noOption = kProject;
    noOption.replace(noOption.find("  property ActualSteelQuantity float 12.5\n"),
                     std::string("  property ActualSteelQuantity float 12.5\n").size(), "");
    std::string nullOption = kProject;
    // Cutting the value but keeping the type leaves the property declared and null, unlike the
    // first case, where it is absent altogether.
    nullOption.replace(nullOption.find("float 12.5"), std::string("float 12.5").size(), "float");
    // Without the option nothing further is read: not even the missing entry.
    std::string noEntry = noOption;
    noEntry.replace(noEntry.find("  extdata SteelAdjustNormItemID=9001\n"),
                    std::string("  extdata SteelAdjustNormItemID=9001\n").size(), "");
    for (const Case& c : {Case{"missing", noOption}, Case{"null", nullOption}, Case{"no entry", noEntry}}) {
        SCOPED_TRACE(c.name);
        ComPtr<IKiroModel> model = Open(c.project);
        const std::string before = DumpKiroModel(model.Get());
        EXPECT_FALSE(TLumo4SetSteelAdjustNormItemImpl(ext_.Get()).Enabled());
        Run();
        EXPECT_EQ(DumpKiroModel(model.Get()), before);
    }
}

TEST_F(SteelAdjustTest, EachQualifyingTitleEndsWithOneItemOfTheLibrary) {
    ComPtr<IKiroModel> model = Open();
    std::vector<std::string> traces;
    TScopedHostTrace trace([&](const std::string& line) { traces.push_back(line); });
    Run();
    // Title 1: two qualifying details, one new item. Title 2: the steel
    // detail's norm item is no formwork; the other library's item stays.
    // Title 3: its formwork item uses no steel, so its old item goes with
    // the old item's detail. The detail of a vanished norm item is skipped.
    EXPECT_EQ(NormItems(model.Get()), (std::vector<std::string>{
                                          "1:1:5-1:1:501:3", "2:1:5-2:1:502:4", "3:2:5-3:1:503:5",
                                          "4:3:5-4:1:504:6", "6:2:foreign:2:9001:2", "7:1:GJTZ:1:9001:GJTZL"}));
    // Detail 5 went with norm item 5. Detail 6 stays although norm item 77 has no row, and detail
    // 7 stays although its resource has a null SteelTypeID.
    EXPECT_EQ(DetailIDs(model.Get()), (std::vector<std::int64_t>{1, 2, 3, 4, 6, 7}));
    ComPtr<IKiroRecord> added = FindTable(model.Get(), "FBFX:NormItem")->FindRecord(7);
    EXPECT_EQ(added->GetAsString("Description"), "钢筋调整");
    EXPECT_EQ(added->GetAsString("Unit"), "t");
    EXPECT_EQ(added->GetAsInteger("NormItemType"), 0);
    EXPECT_EQ(traces, std::vector<std::string>{"ImportSingleNormItem 9001"});
    EXPECT_FALSE(model->InTransaction());

    // A second run replaces the item by an equal one and leaves no detail
    // without its norm item.
    Run();
    // ID 8 instead of 7 shows that the first run's item was removed and a new one added, not kept.
    EXPECT_EQ(NormItems(model.Get()).back(), "8:1:GJTZ:1:9001:GJTZL");
    EXPECT_EQ(NormItems(model.Get()).size(), 6u);
    EXPECT_EQ(DetailIDs(model.Get()), (std::vector<std::int64_t>{1, 2, 3, 4, 6, 7}));
}

TEST_F(SteelAdjustTest, TitlesGetTheirItemsInReverseDetailOrder) {
    std::string project = kProject;
    // Title 3's formwork item now uses steel; its detail comes after title 1's.
    project.replace(project.find("row ID=4 NormItemID=4 ResID=2"), std::string("row ID=4 NormItemID=4 ResID=2").size(),
                    "row ID=4 NormItemID=4 ResID=1");
    ComPtr<IKiroModel> model = Open(project);
    Run();
    // Norm item 5 is gone, which leaves items 1, 2, 3, 4 and 6 at indexes 0 to 4 and the new ones
    // at 5 and 6. The qualifying details run title 1, title 1, title 3 and the additions run
    // backwards, so title 3 takes ID 7 and title 1 ID 8.
    const std::vector<std::string> items = NormItems(model.Get());
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[5], "7:3:GJTZ:1:9001:GJTZL");
    EXPECT_EQ(items[6], "8:1:GJTZ:1:9001:GJTZL");
}

// The exception type tells what failed: EBusinessError for a missing library or library item,
// EKiroError for a field the table lacks, ELumo4Assertion for a missing extdata entry. The blocks
// that compare dumps show that the project is left as it was.
TEST_F(SteelAdjustTest, FailuresChangeNothingAndReachTheCaller) {
    {
        SCOPED_TRACE("the library lacks the item");
        SaveLibrary("database NormDB\ntable NormItem\n  key ID\n  value Code string\n  row ID=501 Code=5-1\n");
        ComPtr<IKiroModel> model = Open();
        const std::string before = DumpKiroModel(model.Get());
        EXPECT_THROW(Run(), EBusinessError);
        EXPECT_EQ(DumpKiroModel(model.Get()), before);
        // The blocks below use the same folder and need the complete library again.
        SaveLibrary(kLibrary);
    }
    {
        SCOPED_TRACE("the project's library is not installed");
        std::string project = kProject;
        project.replace(project.find("NormDBID integer 1"), std::string("NormDBID integer 1").size(), "NormDBID integer 4");
        ComPtr<IKiroModel> model = Open(project);
        EXPECT_THROW(Run(), EBusinessError);
    }
    {
        SCOPED_TRACE("the new item cannot take its quantity: removals and additions are undone");
        std::string project = kProject;
        // With the field definition gone, the rows' values for it have to go as well, which the
        // loop below does. The values 1 to 6 occur once each, so one replace per value is enough.
        project.replace(project.find("  expr QuantityExpr\n"), std::string("  expr QuantityExpr\n").size(), "");
        for (const char* q : {" QuantityExpr=3", " QuantityExpr=4", " QuantityExpr=5", " QuantityExpr=6", " QuantityExpr=1",
                              " QuantityExpr=2"})
            project.replace(project.find(q), std::string(q).size(), "");
        ComPtr<IKiroModel> model = Open(project);
        const std::string before = DumpKiroModel(model.Get());
        EXPECT_THROW(Run(), EKiroError);
        EXPECT_EQ(DumpKiroModel(model.Get()), before);
        // A transaction left open would make the caller's later changes part of the failed run.
        EXPECT_FALSE(model->InTransaction());
    }
    {
        SCOPED_TRACE("the norm-item table names no steel-adjustment item");
        std::string project = kProject;
        project.replace(project.find("  extdata SteelAdjustNormItemID=9001\n"),
                        std::string("  extdata SteelAdjustNormItemID=9001\n").size(), "");
        Open(project);
        try {
            Run();
            FAIL() << "no assertion";
        } catch (const ELumo4Assertion& e) {
            // The assertion carries the place it was raised, which ties it to the step's own
            // source file and not to some other assertion on the way.
            EXPECT_NE(e.File().find("Lumo4SetSteelAdjustNormItemImpl.cpp"), std::string::npos);
            EXPECT_GT(e.Line(), 0);
        }
    }
}

TEST_F(SteelAdjustTest, TheStepJoinsAnOpenTransactionOfItsCaller) {
    ComPtr<IKiroModel> model = Open();
    const std::string before = DumpKiroModel(model.Get());
    // The step finds a transaction already open, so its changes must become part of that one. If
    // it committed on its own, the rollback below could not bring back the first dump.
    model->StartTransaction();
    Run();
    EXPECT_NE(DumpKiroModel(model.Get()), before);
    model->Rollback();
    EXPECT_EQ(DumpKiroModel(model.Get()), before);
}

TEST(KiroExtData, EntriesAndTheirErrors) {
    // One text covers the line rules: a comment line, blanks around name and value, an empty line,
    // a second equals sign that belongs to the value, a repeated name in other case, and a number
    // with a trailing letter.
    const TKiroExtData data("# settings\n  SteelAdjustNormItemID = 9001 \n\nName=a=b\nsteeladjustnormitemid=1\nBad=12x\n");
    EXPECT_TRUE(data.HasEntry("STEELADJUSTNORMITEMID"));
    EXPECT_EQ(data.GetAsInteger("SteelAdjustNormItemID"), 9001);  // the first of a name holds
    EXPECT_EQ(data.GetAsString("Name"), "a=b");
    EXPECT_FALSE(data.HasEntry("Other"));
    EXPECT_THROW(data.GetAsInteger("Other"), EKiroError);
    EXPECT_THROW(data.GetAsInteger("Bad"), EKiroError);
    EXPECT_THROW(data.GetAsInteger("Name"), EKiroError);
    // A line with no equals sign and one with an empty name are refused at construction, not at
    // the first look-up.
    EXPECT_THROW(TKiroExtData("no entry here"), EKiroError);
    EXPECT_THROW(TKiroExtData("=1"), EKiroError);
}

TEST(Lumo4IDLists, RemoveSameIDsKeepsTheFirstOfEach) {
    // The order of first occurrence is kept, giving 5, 3, 1, 7. Sorting before removing would give
    // 1, 3, 5, 7.
    std::vector<std::int64_t> ids{5, 3, 5, 1, 3, 3, 7};
    RemoveSameIDs(ids);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 3, 1, 7}));
    std::vector<std::int64_t> none;
    RemoveSameIDs(none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
