// The estimation types on small models: the checks in their order, the
// comparison with the previous import, the norm-count comparison, the
// progress count, the map tables, the additional field values, the bill
// library's id list and the entry of norm items.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "KiroEngine.h"
#include "KiroSchemaText.h"
#include "Lumo4BQItemAdditionalFieldValue.h"
#include "Lumo4Common.h"
#include "Lumo4EstiIsBQItemType.h"
#include "Lumo4EstiIsNormItemType.h"
#include "Lumo4EstiTypeIntfImpl.h"
#include "Lumo4NormDirectInput.h"
#include "Lumo4SetSteelAdjustNormItemImpl.h"
#include "PavoHost.h"
#include "PavoHostCalls.h"
#include "SteelLibrary.h"
#include "SystemSettings.h"
#include "TestFolders.h"
#include "VelaDialogs.h"

namespace fs = std::filesystem;

namespace {

// Drives the bill-item and norm-item estimation types from Check through filling and comparing to
// Execute, on a project loaded from the template and a takeoff source held in memory. TFakeBid
// gives the answers that Check reads and the packets or packed model that the preview is filled
// from, while TPrompts records prompts and answers questions, so no dialog opens. EstiTypeTest
// sets up the folder, the project and the services, and its helpers add rows, write library files
// and enter map pairs. Tests of the comparison call Check first, because it settles whether the
// file is the one imported last time.
class TPrompts final : public IVelaPromptService {
public:
    void ShowPrompt(const std::string& text) override { Prompts.push_back(text); }
    int ConfirmDlg(const std::string& text, bool, int) override {
        Questions.push_back(text);
        return Answer;
    }
    int Answer = mrYes;
    std::vector<std::string> Prompts;
    std::vector<std::string> Questions;
};

// A takeoff source whose answers the test sets.
class TFakeBid final : public ComObject<ITofaBidIntf> {
public:
    // With these defaults the source passes the bill-item check of a project with norm library 1
    // (the case "all pass" below), so a test sets only the answers it is about.
    bool Empty = false;
    // The tests use 2 for a norm file and 1 for a bid file, whose bid quantity is the one
    // imported.
    std::uint8_t Mode = 0;
    std::int64_t NormDB = 1;
    std::int64_t BQDB = 1;
    std::string GUID = "{AB12CD34-0000-0000-0000-000000000001}";
    // Setting a model turns the source into a packed project, since IsPlatformFile only asks
    // whether there is one.
    ComPtr<IKiroModel> Model;
    ComPtr<IDataPacket> BillItems;  // none: the packet cannot be read
    ComPtr<IDataPacket> NormItems;  // given: no specs and no work scopes

    bool IsProjectEmpty() override { return Empty; }
    std::uint8_t BidMode() override { return Mode; }
    std::int64_t GetNormDBID() override { return NormDB; }
    std::int64_t GetBQDBID() override { return BQDB; }
    std::string GetProjectGUID() override { return GUID; }
    bool IsPlatformFile() override { return Model != nullptr; }
    ComPtr<IKiroModel> GetPlatformModel() override { return Model; }
    void LoadBillItems(TClientDataSet* data) override {
        if (!BillItems) Refuse();
        data->SetData(BillItems);
    }
    void LoadBillWorkItems(TClientDataSet* data) override { NoRowsOrRefuse(data); }
    void LoadBillItemAttrs(TClientDataSet* data) override { NoRowsOrRefuse(data); }
    void LoadNormItems(TClientDataSet* data) override {
        if (!NormItems) Refuse();
        data->SetData(NormItems);
    }
    // Throws even when NormItems is given, so a test whose path reaches this call ends with an
    // error instead of running on missing sums.
    void LoadWorkItemNormItemSums(TClientDataSet*) override { Refuse(); }

private:
    [[noreturn]] static void Refuse() { throw std::runtime_error("no packets"); }
    // NormItems decides for the work items and attributes as well: without it they throw like the
    // norm items, with it they load as empty sets. One field thus switches between child rows that
    // cannot be read and child rows that can.
    void NoRowsOrRefuse(TClientDataSet* data) {
        if (!NormItems) Refuse();
        data->SetData(nullptr);
    }
};

class EstiTypeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = NewTestFolder("estitype");
        // A run that was cut short may have left the folder behind, and copy_file throws when its
        // target exists. The norm library is copied rather than used in place because one test
        // removes an item from it.
        fs::remove_all(dir);
        fs::create_directories(dir / "NormDB");
        fs::create_directories(dir / "BQDB");
        fs::copy_file(fs::path(LUMO4_OUTPUT_DIR) / "bin" / "NormDB" / "1.Kiro", dir / "NormDB" / "1.Kiro");
        // The program folder is a setting of the whole process. It is saved here and put back by
        // TearDown, so calling SetUp twice without a TearDown between would save the test folder
        // as the previous one and lose the real value.
        previousFolder = SystemSettings().programFolder;
        SystemSettings().programFolder = dir.string() + "/";
        project = LoadKiroModel(std::string(LUMO4_OUTPUT_DIR) + "/bin/Template/Project.Kiro");
        SetHostProject(ext->Registry().Get(), project);
        RegisterNormDirectInputService(ext->Registry().Get());
        guard = std::make_unique<TScopedPromptService>(prompts);
    }
    void TearDown() override {
        guard.reset();
        SystemSettings().programFolder = previousFolder;
        fs::remove_all(dir);
    }

    // "rows" adds records to a table the template already has, where "table" would declare one.
    // The text passed in therefore starts with a table's rows and leaves out the database line.
    void Rows(const std::string& text) { ReadKiroSchemaText(project.Get(), "database BusinessDB\n" + text, "rows"); }
    ComPtr<IKiroPropTable> Options() { return GetOptionTable(project.Get()); }
    ComPtr<IKiroPropTable> Invisible() { return FindTable(project.Get(), "InvisibleOption").As<IKiroPropTable>(); }
    // A library model file of the program folder.
    void Library(const std::string& file, const std::string& schema) {
        // The file name is relative to the program folder, for example "BQDB/12.Kiro"; its number
        // is the library id that the options and the DBID fields refer to.
        ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
        ReadKiroSchemaText(model.Get(), schema, file);
        KiroEngine().SaveModel(model.Get(), (dir / file).string());
    }
    // Loads a new model at each call, so rows added to one preview are not seen in the next.
    ComPtr<IKiroModel> Preview() {
        return LoadKiroModel(std::string(LUMO4_OUTPUT_DIR) + "/modules/first/Kiro/TempKiro.Kiro");
    }
    ComPtr<ILumo4EstiTypeIntf> BillType() { return NewLumo4EstiIsBQItemType(ext, FirstBuildPolicy()); }
    // Gives access to methods outside the interface. The pointer holds no reference, so the
    // caller's ComPtr has to outlive its use.
    static TLumo4EstiTypeIntfImpl* Impl(const ComPtr<ILumo4EstiTypeIntf>& e) {
        return dynamic_cast<TLumo4EstiTypeIntfImpl*>(e.Get());
    }
    // Maps takeoff id `takeoff` of `table` to project record `id`.
    void Map(TLumo4EstiTypeIntfImpl* e, const std::string& table, std::int64_t takeoff, std::int64_t id) {
        // This preview only lends the table's fields: the new row is not appended anywhere and
        // just carries the takeoff id into SetMappedItemID.
        ComPtr<IKiroModel> preview = Preview();
        ComPtr<IKiroRecord> row = FindTable(preview.Get(), table)->NewRecord();
        row->SetID(takeoff);
        e->SetMappedItemID(row.Get(), id, table);
    }

    fs::path dir;
    std::string previousFolder;
    ComPtr<TPavoExtension> ext = MakeCom<TPavoExtension>(
        MakeCom<TPavoModule>("Lumo4.modules.Importers", std::string(LUMO4_OUTPUT_DIR) + "/modules/first/"),
        MakeCom<TPavoRegistry>());
    ComPtr<IKiroModel> project;
    TPrompts prompts;
    // Declared after prompts so that it is destroyed first; the service it installed refers to
    // that member.
    std::unique_ptr<TScopedPromptService> guard;
};

// ---- the checks ----------------------------------------------------------------

TEST_F(EstiTypeTest, ChecksStopAtTheFirstThatFailsWithItsPrompt) {
    // Each row lists libraries that may be used together. Library 12 finds 30 in its third row,
    // "15, 30 ,12", so neither the order nor the blanks count. The first two rows name 12 and 30
    // only apart and would not be enough.
    Library("NormDB/12.Kiro",
            "database NormDB\ntable NormItem\n  key ID\ntable NormIDs\n  key ID\n  value NormIDs string\n"
            "  row ID=1 NormIDs=12,15\n  row ID=2 NormIDs=30\n  row ID=3 NormIDs=\"15, 30 ,12\"\n");
    // Here 13 and 30 are both listed but in different rows, which does not make them a pair.
    Library("NormDB/13.Kiro",
            "database NormDB\ntable NormItem\n  key ID\ntable NormIDs\n  key ID\n  value NormIDs string\n"
            "  row ID=1 NormIDs=13\n  row ID=2 NormIDs=30\n");
    struct Case {
        const char* name;
        std::int64_t projectNormDB;
        std::function<void(TFakeBid&)> change;
        const char* prompt;  // nullptr: passes
    };
    // Some cases break two rules at once to pin the order of the checks. "no identity" also has
    // mode 2, yet only the identity is reported; the norm file also has library 99, yet only its
    // mode is reported; the empty file also has bill library 9, yet only the emptiness is
    // reported. A changed order would show up as another prompt.
    const Case cases[] = {
        {"all pass", 1, [](TFakeBid&) {}, nullptr},
        {"no identity", 1, [](TFakeBid& b) { b.GUID = ""; b.Mode = 2; }, kNoProjectGUID},
        {"norm file in bill project", 1, [](TFakeBid& b) { b.Mode = 2; b.NormDB = 99; }, kBillProjectNormFile},
        {"other norm library", 1, [](TFakeBid& b) { b.NormDB = 30; }, kNormDBDiffers},
        {"12 and 30 listed together", 12, [](TFakeBid& b) { b.NormDB = 30; }, nullptr},
        {"13 and 30 never together", 13, [](TFakeBid& b) { b.NormDB = 30; }, kNormDBDiffers},
        {"empty before bill library", 1, [](TFakeBid& b) { b.Empty = true; b.BQDB = 9; }, kTofaFileEmpty},
        {"other bill library", 1, [](TFakeBid& b) { b.BQDB = 9; }, kBQDBDiffers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options()->SetAsInteger("NormDBID", c.projectNormDB);
        prompts.Prompts.clear();
        ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
        c.change(*bid);
        ComPtr<ILumo4EstiTypeIntf> e = BillType();
        EXPECT_EQ(e->Check(bid.Get()), c.prompt == nullptr);
        const std::vector<std::string> expected = c.prompt ? std::vector<std::string>{c.prompt} : std::vector<std::string>{};
        // The whole list is compared, so a second prompt after the first failed check is an error
        // too.
        EXPECT_EQ(prompts.Prompts, expected);
    }
}

TEST_F(EstiTypeTest, NormTypeTakesOnlyNormFilesAndNeverAsksOnAFirstImport) {
    Rows("rows FBFX:NormItem\n  row ID=5 Code=1-1\n");
    ComPtr<ILumo4EstiTypeIntf> e = NewLumo4EstiIsNormItemType(ext, FirstBuildPolicy());
    EXPECT_EQ(e->GetEstiType(), 2);
    ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
    // Only mode 2 is a norm file. Each other mode is refused with its own prompt, which is why
    // three equal prompts are expected after the loop.
    for (std::uint8_t mode : {0, 1, 3}) {
        bid->Mode = mode;
        EXPECT_FALSE(e->Check(bid.Get()));
    }
    EXPECT_EQ(prompts.Prompts, std::vector<std::string>(3, kNormProjectBillFile));
    bid->Mode = 2;
    EXPECT_TRUE(e->Check(bid.Get()));
    // The project already holds norm item 5, but no file id from an earlier import is stored. The
    // import will clear the old items, and the user is not asked about it.
    EXPECT_TRUE(prompts.Questions.empty());
    EXPECT_TRUE(Impl(e)->GetClearOnImport());
}

TEST_F(EstiTypeTest, SameFileIgnoresCaseAndAnotherFileAsksBeforeClearing) {
    // The same id as the source's but in lower case, so a comparison by exact text would take this
    // for another file.
    Invisible()->SetAsString("TofaFileID", "{ab12cd34-0000-0000-0000-000000000001}");
    ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
    ComPtr<ILumo4EstiTypeIntf> e = BillType();
    ASSERT_TRUE(e->Check(bid.Get()));
    EXPECT_TRUE(e->GetIsSameFile());
    EXPECT_TRUE(e->IsSameFileID(bid.Get()));
    EXPECT_FALSE(Impl(e)->GetClearOnImport());

    Rows("rows FBFX:BQItem\n  row ID=3 Code=A\n");
    bid->GUID = "{00000000-0000-0000-0000-0000000000FF}";
    // Answering no keeps the old items but does not stop the import: Check still passes and only
    // the clearing is switched off. The project needs both a stored id that differs and an old
    // item for this question, and the test sets up both.
    prompts.Answer = mrNo;
    ComPtr<ILumo4EstiTypeIntf> other = BillType();
    ASSERT_TRUE(other->Check(bid.Get()));
    EXPECT_FALSE(other->GetIsSameFile());
    EXPECT_EQ(prompts.Questions, std::vector<std::string>{kDeleteOldBQItems});
    EXPECT_FALSE(Impl(other)->GetClearOnImport());
}

TEST_F(EstiTypeTest, ProjectWithoutInvisibleOptionsFailsTheCheck) {
    ComPtr<IKiroModel> bare = KiroEngine().CreateModel(false);
    // The options are there and only "InvisibleOption" is left out. Check answers with an
    // exception here, not with false and a prompt, because the project itself is unusable rather
    // than the chosen file.
    ReadKiroSchemaText(bare.Get(), "database BusinessDB\nproptable Option\n  property EstiType integer 1\n", "bare");
    SetHostProject(ext->Registry().Get(), bare);
    ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
    try {
        BillType()->Check(bid.Get());
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), kMissingInvisibleOption);
    }
}

// ---- comparison ------------------------------------------------------------------

TEST_F(EstiTypeTest, CompareRecordSetsUpdateModesOnlyForTheSameFile) {
    Rows("rows FBFX:BQItem\n  row ID=40 Code=A01 Description=墙 Unit=m3 QuantityExpr=10\n"
         "rows CSXM:MeasureItem\n  row ID=50 Code=M01 Description=脚手架 Unit=项 QuantityExpr=1\n");
    Invisible()->SetAsString("TofaFileID", "{AB12CD34-0000-0000-0000-000000000001}");
    struct Case {
        const char* name;
        const char* table;
        const char* code;
        const char* description;
        const char* quantity;
        bool sameFile;
        int mode;
        bool listed;
    };
    // Mode 0 is unchanged, 1 new and 2 changed. Code and unit compare without case ("a01" with
    // A01, "M3" with m3). A quantity of 10.000001 is 1e-6 away from 10 and counts as equal;
    // 10.0001 is 1e-4 away and counts as changed. A bill item with another code becomes new, and
    // the old record is listed for deletion. The two measure cases stay at 0 although their code
    // or text differs.
    const Case cases[] = {
        {"equal", "FBFX:BQItem", "a01", "墙", "10", true, 0, false},
        {"within 1e-5", "FBFX:BQItem", "A01", "墙", "10.000001", true, 0, false},
        {"quantity changed", "FBFX:BQItem", "A01", "墙", "10.0001", true, 2, false},
        {"description changed", "FBFX:BQItem", "A01", "砖墙", "10", true, 2, false},
        {"code changed", "FBFX:BQItem", "A02", "墙", "10", true, 1, true},
        {"another file", "FBFX:BQItem", "A02", "墙", "11", false, 0, false},
        {"measure code changed", "CSXM:MeasureItem", "M02", "脚手架", "1", true, 0, false},
        {"measure code and text changed", "CSXM:MeasureItem", "M02", "模板", "1", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<ILumo4EstiTypeIntf> e = BillType();
        TLumo4EstiTypeIntfImpl* impl = Impl(e);
        ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
        if (!c.sameFile) bid->GUID = "{00000000-0000-0000-0000-000000000002}";
        ASSERT_TRUE(e->Check(bid.Get()));
        const bool measure = std::string(c.table) == "CSXM:MeasureItem";
        // The counterpart of takeoff item 7 is found through the map, not through its code. That
        // is how a changed code can be noticed at all: record 40 is still found when the preview
        // says A02.
        Map(impl, c.table, 7, measure ? 50 : 40);
        ComPtr<IKiroModel> preview = Preview();
        ComPtr<IKiroRecord> rec = FindTable(preview.Get(), c.table)->NewRecord();
        rec->SetID(7);
        // Starting from 0 means that an expected 0 shows CompareRecord left the mode alone or set
        // it to unchanged.
        rec->SetAsInteger("UpdateMode", 0);
        rec->SetAsString("Code", c.code);
        rec->SetAsString("Description", c.description);
        rec->SetAsString("Unit", measure ? "项" : "M3");
        rec->SetExpression("QuantityExpr", c.quantity);
        FindTable(preview.Get(), c.table)->Append(rec.Get());
        impl->CompareRecord(rec.Get(), FindTable(project.Get(), c.table).Get(), false);
        EXPECT_EQ(rec->GetAsInteger("UpdateMode"), c.mode);
        EXPECT_EQ(impl->GetDelList().size(), c.listed ? 1u : 0u);
        if (c.listed) {
            // The list holds the id of the project record, 40, and not the takeoff id 7.
            EXPECT_EQ(impl->GetDelList()[0].ID, 40);
        }
    }
}

// A norm-mode project imported again from the same packed file: its norm
// items fill the preview from the "Rimo" database and each is compared with
// the item the last import made of it.
TEST_F(EstiTypeTest, APackedNormProjectImportedAgainMarksNewAndChangedNormItems) {
    Rows("rows FBFX:NormItem\n"
         "  row ID=40 Code=1-1 Description=平整 Unit=m2 QuantityExpr=2\n"
         "  row ID=41 Code=1-2 Description=挖土 Unit=m3 QuantityExpr=3\n"
         "  row ID=42 Code=1-3 Description=回填 Unit=m3 QuantityExpr=4\n"
         "  row ID=43 Code=1-4 Description=运土 Unit=m3 QuantityExpr=5\n");
    // The same id as the source's default, so Check takes this for a repeated import; in a first
    // import nothing would be compared.
    Invisible()->SetAsString("TofaFileID", "{AB12CD34-0000-0000-0000-000000000001}");
    ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
    bid->Mode = 2;
    bid->Model = KiroEngine().CreateModel(false);
    // Row 2 differs from the project in its description, row 3 in its quantity (4.0001 against 4)
    // and row 4 in its unit. Row 3 also writes the unit as "M3", which alone would not count as a
    // change.
    ReadKiroSchemaText(bid->Model.Get(),
                       "database Rimo\ntable NormItem\n  key ID\n  value Code string\n  value Description string\n"
                       "  value Unit string\n  value Quantity float\n"
                       "  row ID=1 Code=1-1 Description=平整 Unit=m2 Quantity=2\n"
                       "  row ID=2 Code=1-2 Description=挖沟槽 Unit=m3 Quantity=3\n"
                       "  row ID=3 Code=1-3 Description=回填 Unit=M3 Quantity=4.0001\n"
                       "  row ID=4 Code=1-4 Description=运土 Unit=m2 Quantity=5\n"
                       "  row ID=5 Code=1-5 Description=夯实 Unit=m2 Quantity=1\n",
                       "packed");
    ComPtr<ILumo4EstiTypeIntf> e = NewLumo4EstiIsNormItemType(ext, FirstBuildPolicy());
    ASSERT_TRUE(e->Check(bid.Get()));
    ASSERT_TRUE(e->GetIsSameFile());
    // Takeoff ids 1 to 4 go to project items 40 to 43, since 39 + 1 is 40 and 39 + 4 is 43. Id 5
    // gets no entry and so has to come out as new.
    for (std::int64_t takeoff = 1; takeoff <= 4; ++takeoff) Map(Impl(e), "FBFX:NormItem", takeoff, 39 + takeoff);
    ComPtr<IKiroModel> preview = Preview();
    ComPtr<IKiroTable> norms = e->FillItems(preview.Get(), bid.Get());
    e->FillMeasureItems(preview.Get(), bid.Get());
    // Compare works on what the two fill calls put into the preview, so it has to come last.
    e->Compare(preview.Get(), bid.Get());
    ASSERT_EQ(norms->GetRecordCount(), 5);
    // Unchanged; description, quantity and unit changed; not imported before.
    const int modes[] = {0, 2, 2, 2, 1};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        ComPtr<IKiroRecord> rec = norms->FindRecord(i + 1);
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->GetAsInteger("UpdateMode"), modes[i]);
        EXPECT_TRUE(rec->GetAsBoolean("IsChecked"));
    }
    EXPECT_EQ(norms->FindRecord(2)->GetAsString("Description"), "挖沟槽");
}

TEST_F(EstiTypeTest, ANewNormItemCountMakesAnUnchangedBillItemChangedAndItsNormItemsFollow) {
    // Each project bill item owns one norm item. The preview gives takeoff item 1 a count of 2 and
    // item 2 a count of 1, so only the first differs from its project record.
    Rows("rows FBFX:BQItem\n  row ID=40 Code=A01\n  row ID=41 Code=A02\n"
         "rows FBFX:NormItem\n  row ID=60 BQItemID=40 Code=1-1\n  row ID=61 BQItemID=41 Code=1-2\n");
    Invisible()->SetAsString("TofaFileID", "{AB12CD34-0000-0000-0000-000000000001}");
    ComPtr<ILumo4EstiTypeIntf> e = BillType();
    ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
    ASSERT_TRUE(e->Check(bid.Get()));
    Map(Impl(e), "FBFX:BQItem", 1, 40);
    Map(Impl(e), "FBFX:BQItem", 2, 41);
    ComPtr<IKiroModel> preview = Preview();
    ReadKiroSchemaText(preview.Get(),
                       "database Preview\nrows FBFX:BQItem\n  row ID=1 UpdateMode=0 NormItemCount=2\n"
                       "  row ID=2 UpdateMode=0 NormItemCount=1\n"
                       "rows FBFX:NormItem\n  row ID=11 BQItemID=1 NormItemUpdateMode=0\n"
                       "  row ID=12 BQItemID=2 NormItemUpdateMode=0\n",
                       "preview");
    // SetSource itself compares the counts. Item 1 goes from unchanged to changed (2 against 1)
    // and hands mode 2 on to norm item 11; item 2 and its norm item 12 stay at 0.
    e->SetSource(preview.Get(), bid.Get());
    ComPtr<IKiroTable> bills = FindTable(preview.Get(), "FBFX:BQItem");
    EXPECT_EQ(bills->FindRecord(1)->GetAsInteger("UpdateMode"), 2);
    EXPECT_EQ(bills->FindRecord(2)->GetAsInteger("UpdateMode"), 0);
    ComPtr<IKiroTable> norms = FindTable(preview.Get(), "FBFX:NormItem");
    EXPECT_EQ(norms->FindRecord(11)->GetAsInteger("NormItemUpdateMode"), 2);
    EXPECT_EQ(norms->FindRecord(12)->GetAsInteger("NormItemUpdateMode"), 0);
}

TEST_F(EstiTypeTest, CountLeavesOutTheMeasureChoiceList) {
    ComPtr<IKiroModel> preview = Preview();
    std::string rows = "database Preview\n";
    const auto add = [&](const char* table, int n, int first) {
        rows += std::string("rows ") + table + "\n";
        for (int i = 0; i < n; ++i) rows += "  row ID=" + std::to_string(first + i) + "\n";
    };
    // 10 bill items, 4 measure items and 20 norm items give the expected 34. Counting the 6
    // choices as well would give 40.
    add("FBFX:BQItem", 10, 1);
    add("CSXM:MeasureItem", 4, 100);
    add("FBFX:NormItem", 20, 200);
    add("CSXM:Lumo4MeasureItem", 6, 300);
    ReadKiroSchemaText(preview.Get(), rows, "preview");
    ComPtr<ILumo4EstiTypeIntf> e = BillType();
    e->SetSource(preview.Get(), MakeCom<TFakeBid>().Get());
    EXPECT_EQ(e->GetCount(), 34);
}

TEST_F(EstiTypeTest, ChildRowsThatCannotBeLoadedFailTheOpening) {
    ComPtr<ILumo4EstiTypeIntf> e = BillType();
    ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
    ASSERT_TRUE(e->Check(bid.Get()));
    ComPtr<IKiroModel> preview = Preview();
    // The item is ticked, so Compare has to load its child rows, and this source throws when asked
    // for them.
    ReadKiroSchemaText(preview.Get(), "database Preview\nrows FBFX:BQItem\n  row ID=1 IsChecked=True UpdateMode=0\n", "p");
    // The source's packets cannot be read: the preview is not offered.
    EXPECT_THROW(e->Compare(preview.Get(), bid.Get()), std::exception);
    // The error must not leave a transaction open on the preview, or later work on that model
    // would run inside it.
    EXPECT_FALSE(preview->InTransaction());
}

// Rows of items that are not ticked or not there are left out, whether
// the items' ids lie close together or spread wide.
TEST_F(EstiTypeTest, CompareLoadsTheNormItemsOfTickedItemsAndMarksThoseWithoutALibraryCode) {
    const struct {
        const char* name;
        std::int64_t first, second, unticked, absent[2];
    } idSets[] = {{"close ids", 1, 2, 3, {0, 200}}, {"ids spread wide", -7, 5000000000000, 3, {4, 6000000000000}}};
    // The second set has a negative id and one far beyond 32 bits, so ids can neither be narrowed
    // nor used as positions in a table. In both sets one absent id lies close to a real one and
    // the other beyond the highest.
    for (const auto& ids : idSets) {
        SCOPED_TRACE(ids.name);
        ComPtr<ILumo4EstiTypeIntf> e = BillType();
        ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
        TDataPacketWriter packet;
        packet.AddColumn("ID", TDataPacketType::Integer);
        packet.AddColumn("BillItemID", TDataPacketType::Integer);
        packet.AddColumn("NormItemCode", TDataPacketType::Text);
        packet.AddColumn("NormItemName", TDataPacketType::Text);
        packet.AddColumn("Quantity", TDataPacketType::Float);
        const struct {
            std::int64_t id, parent;
            const char* code;
        } rows[] = {{21, ids.second, "1-1"},   {22, ids.first, "B:3"},  {23, ids.unticked, "1-2"},
                    {24, ids.first, "2-4"},    {25, ids.second, "1:5"}, {26, ids.absent[0], "9-1"},
                    {27, ids.absent[1], "9-2"}};
        for (const auto& r : rows) {
            // Values carry no column name, so they have to be added in the order of the columns:
            // id, parent, code, name, quantity.
            packet.BeginRow();
            packet.AddInteger(r.id);
            packet.AddInteger(r.parent);
            packet.AddText(r.code);
            packet.AddText("子目");
            packet.AddFloat(1.5);
        }
        bid->NormItems = packet.Finish();
        ASSERT_TRUE(e->Check(bid.Get()));
        ComPtr<IKiroModel> preview = Preview();
        const auto id = [](std::int64_t v) { return std::to_string(v); };
        ReadKiroSchemaText(preview.Get(),
                           "database Preview\nrows FBFX:BQItem\n  row ID=" + id(ids.first) +
                               " IsChecked=True UpdateMode=0\n  row ID=" + id(ids.second) +
                               " IsChecked=True UpdateMode=1\n  row ID=" + id(ids.unticked) +
                               " IsChecked=False UpdateMode=0\n",
                           "p");
        e->Compare(preview.Get(), bid.Get());
        // The rows of ticked items, in the packet's order; a code without ":"
        // is marked 300, the others keep the template's type; each takes its
        // item's update mode.
        ComPtr<IKiroTable> norms = FindTable(preview.Get(), "FBFX:NormItem");
        std::vector<std::string> loaded;
        for (int i = 0; i < norms->GetRecordCount(); ++i) {
            ComPtr<IKiroRecord> r = norms->GetRecord(i);
            loaded.push_back(r->GetAsString("Code") + " " + r->GetAsString("BQItemID") + " " +
                             (r->IsNull("NormItemType") ? "-" : r->GetAsString("NormItemType")) + " " +
                             r->GetAsString("NormItemUpdateMode"));
        }
        // Four of the seven rows remain: 23 belongs to the unticked item, and 26 and 27 to items
        // that are not in the preview. Rows 21 and 25 take mode 1 from the second item, 22 and 24
        // take mode 0 from the first. The dash stands for a null type.
        EXPECT_EQ(loaded, (std::vector<std::string>{"1-1 " + id(ids.second) + " 300 1", "B:3 " + id(ids.first) + " - 0",
                                                    "2-4 " + id(ids.first) + " 300 0", "1:5 " + id(ids.second) + " - 1"}));
        EXPECT_EQ(norms->FindRecord(21)->GetAsFloat("QuantityExpr"), 1.5);
    }
}

TEST_F(EstiTypeTest, ABillRowWithoutAFiniteQuantityIsRefused) {
    TDataPacketWriter packet;
    packet.AddColumn("ID", TDataPacketType::Integer);
    packet.AddColumn("BillItemCode", TDataPacketType::Text);
    packet.AddColumn("BillItemName", TDataPacketType::Text);
    packet.AddColumn("Quantity", TDataPacketType::Float);
    packet.AddColumn("ZBSQty", TDataPacketType::Float);
    packet.AddColumn("CsxmFlag", TDataPacketType::Boolean);
    // Row 1 is good in both modes. Rows 2 and 4 have a bad quantity but a finite bid quantity, and
    // row 3 the reverse, so each field is tested apart from the other.
    const struct {
        std::int64_t id;
        double quantity, bidQuantity;
    } rows[] = {
        {1, 2.5, 3},
        {2, std::nan(""), 3},
        {3, 4, std::numeric_limits<double>::infinity()},
        {4, -std::numeric_limits<double>::infinity(), 3},
    };
    for (const auto& r : rows) {
        packet.BeginRow();
        packet.AddInteger(r.id);
        packet.AddText("A0" + std::to_string(r.id));
        packet.AddText("项" + std::to_string(r.id));
        packet.AddFloat(r.quantity);
        packet.AddFloat(r.bidQuantity);
        packet.AddBoolean(false);
    }
    ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
    bid->BillItems = packet.Finish();
    // In a bid file the bid quantity is the one imported; elsewhere it is not read.
    for (const std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(mode);
        bid->Mode = mode;
        prompts.Prompts.clear();
        ComPtr<ILumo4EstiTypeIntf> e = BillType();
        ASSERT_TRUE(e->Check(bid.Get()));
        ComPtr<IKiroModel> preview = Preview();
        ComPtr<IKiroTable> bills = e->FillItems(preview.Get(), bid.Get());
        // Rows 2 and 4 are refused in both modes, even in mode 1 where their bid quantity of 3
        // would do. Row 3 is refused only in mode 1. The prompts follow the order of the packet,
        // so the one for row 3 has to be put between the other two.
        std::vector<std::string> expected = {"记录[ A02 项2]不能导入, 程序会继续导入其它内容"};
        if (mode == 1) expected.push_back("记录[ A03 项3]不能导入, 程序会继续导入其它内容");
        expected.push_back("记录[ A04 项4]不能导入, 程序会继续导入其它内容");
        EXPECT_EQ(prompts.Prompts, expected);
        std::vector<std::int64_t> ids;
        for (int i = 0; i < bills->GetRecordCount(); ++i) ids.push_back(bills->GetRecord(i)->GetID());
        // A refused row is left out and the filling goes on: row 3, behind the bad row 2, still
        // arrives in mode 0.
        EXPECT_EQ(ids, mode == 1 ? std::vector<std::int64_t>{1} : (std::vector<std::int64_t>{1, 3}));
    }
}

TEST_F(EstiTypeTest, MeasureItemsLinkOnlyToProjectItemsThatExist) {
    // Project item 900 has the same id as the choice "[空]" below. Linking by the id of the choice
    // row alone would tie N1 to it by mistake.
    Rows("rows CSXM:MeasureItem\n  row ID=50 Code=M01 Description=脚手架\n  row ID=900 Code=M09 Description=其他\n");
    ComPtr<ILumo4EstiTypeIntf> e = BillType();
    ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
    ASSERT_TRUE(e->Check(bid.Get()));
    ComPtr<IKiroModel> preview = Preview();
    // The choice "[空]" (id 900, as a project item happens to be), a linked
    // project item and one that is gone.
    ReadKiroSchemaText(preview.Get(),
                       "database Preview\nrows CSXM:Lumo4MeasureItem\n  row ID=900 Description=[空]\n"
                       "  row ID=50 Lumo4MeasureItemID=50 Description=脚手架\n  row ID=77 Lumo4MeasureItemID=77 Description=旧\n"
                       "rows CSXM:MeasureItem\n  row ID=1 IsChecked=True UpdateMode=0 Code=N1 Lumo4MeasureItemID=900\n"
                       "  row ID=2 IsChecked=True UpdateMode=0 Code=N2 Lumo4MeasureItemID=50\n"
                       "  row ID=3 IsChecked=True UpdateMode=0 Code=N3 Lumo4MeasureItemID=77\n",
                       "preview");
    e->SetSource(preview.Get(), bid.Get());
    e->Execute(preview.Get(), {});
    ComPtr<IKiroTable> items = GetMeasureItemTable(project.Get());
    std::vector<std::string> codes;
    for (int i = 0; i < items->GetRecordCount(); ++i) codes.push_back(items->GetRecord(i)->GetAsString("Code"));
    // N2 points to item 50, which exists, so it is linked and adds no record. N1 chose the empty
    // entry and N3 a project item that is gone, so both are entered as new items behind the two
    // old ones.
    EXPECT_EQ(codes, (std::vector<std::string>{"M01", "M09", "N1", "N3"}));
    // The linked item is marked with style 2, while item 900, which nothing was linked to, keeps
    // its null.
    EXPECT_EQ(items->FindRecord(50)->GetAsInteger("EstiStyle"), 2);
    EXPECT_TRUE(items->FindRecord(900)->IsNull("EstiStyle"));
    // The link is also written to the map, so takeoff item 2 leads to project item 50 in the next
    // import.
    EXPECT_EQ(Impl(e)->FindMappedItemID(2, "CSXM:MeasureItem"), 50);
}

TEST_F(EstiTypeTest, APackedProjectFillsThePreviewFromItsModel) {
    ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
    bid->Model = KiroEngine().CreateModel(false);
    // Row 9 is flagged as a measure item, so it and its norm item 90 have to land in the CSXM
    // tables, while rows 7 and 8 fill FBFX. "[3]B]02" has a second bracket to show that only the
    // part up to the first one is a prefix.
    ReadKiroSchemaText(bid->Model.Get(),
                       "database Lumo\ntable BQItem\n  key ID\n  value Code string\n  value Description string\n"
                       "  value Unit string\n  value Quantity float\n  value IsMeasureItem boolean\n"
                       "  row ID=7 Code=[3]A0101 Description=墙 Unit=100m3 Quantity=12.5 IsMeasureItem=False\n"
                       "  row ID=8 Code=[3]B]02 Description=柱 Unit=m3 Quantity=2 IsMeasureItem=False\n"
                       "  row ID=9 Code=M1 Description=脚手架 Unit=项 Quantity=1 IsMeasureItem=True\n"
                       "table NormItem\n  key ID\n  link BQItemID BQItem\n  value Code string\n  value Unit string\n"
                       "  value Quantity float\n  value DBID integer\n  value DBItemID integer\n"
                       "  row ID=70 BQItemID=7 Code=A1-1 Unit=10m3 Quantity=1.5 DBID=3 DBItemID=5045\n"
                       "  row ID=90 BQItemID=9 Code=A2-1 Unit=m2 Quantity=4\n"
                       "table ConvInfo\n  key ID\n  link NormItemID NormItem\n  value ConvString string\n"
                       "  row ID=1 NormItemID=70 ConvString=R*1.1\n  row ID=2 NormItemID=90 ConvString=C*2\n"
                       "table BQSpec\n  key ID\n  value BQItemID integer\n  value Description string\n"
                       "  row ID=5 BQItemID=7 Description=砖\n",
                       "packed");
    for (const TLumo4BuildPolicy* policy : {&FirstBuildPolicy(), &SecondBuildPolicy()}) {
        SCOPED_TRACE(policy->Name);
        const bool second = policy == &SecondBuildPolicy();
        ComPtr<ILumo4EstiTypeIntf> e = NewLumo4EstiIsBQItemType(ext, *policy);
        ASSERT_TRUE(e->Check(bid.Get()));
        // Both builds read the same packed model, but each fills a preview of its own, so the
        // second does not find rows of the first.
        ComPtr<IKiroModel> preview = Preview();
        ComPtr<IKiroTable> bills = e->FillItems(preview.Get(), bid.Get());
        e->FillMeasureItems(preview.Get(), bid.Get());
        e->Compare(preview.Get(), bid.Get());
        ASSERT_EQ(bills->GetRecordCount(), 2);
        // The second build keeps codes and quantities as the file has them.
        EXPECT_EQ(bills->FindRecord(7)->GetAsString("Code"), second ? "[3]A0101" : "A0101");
        EXPECT_EQ(bills->FindRecord(8)->GetAsString("Code"), second ? "[3]B]02" : "B]02");
        // The first build turns the number in front of the unit into a factor: 12.5 of "100m3"
        // becomes "12.5 * 100", and 1.5 of "10m3" becomes "1.5 * 10" further down. A plain "m3"
        // adds no factor, so item 8 reads "2" in both builds.
        EXPECT_EQ(bills->FindRecord(7)->GetExpression("QuantityExpr"), second ? "12.5" : "12.5 * 100");
        EXPECT_EQ(bills->FindRecord(8)->GetExpression("QuantityExpr"), "2");
        EXPECT_EQ(FindTable(preview.Get(), "CSXM:MeasureItem")->GetRecordCount(), 1);
        ComPtr<IKiroRecord> norm = FindTable(preview.Get(), "FBFX:NormItem")->FindRecord(70);
        ASSERT_TRUE(norm);
        EXPECT_EQ(norm->GetAsInteger("BQItemID"), 7);
        EXPECT_EQ(norm->GetExpression("QuantityExpr"), second ? "1.5" : "1.5 * 10");
        // DBID 3 and DBItemID 5045 of the packed row have to survive the filling, since this code
        // is built from them.
        EXPECT_EQ(MakeLibraryNormCode(norm.Get()), "[3].[5045]");
        EXPECT_EQ(FindTable(preview.Get(), "CSXM:NormItem")->FindRecord(90)->GetAsInteger("MeasureItemID"), 9);
        // Norm items only in the second build: no conversion rows, no specs.
        EXPECT_EQ(FindTable(preview.Get(), "FBFX:ConvInfo")->GetRecordCount(), second ? 0 : 1);
        EXPECT_EQ(FindTable(preview.Get(), "CSXM:ConvInfo")->GetRecordCount(), second ? 0 : 1);
        EXPECT_EQ(FindTable(preview.Get(), "FBFX:BQSpec")->GetRecordCount(), second ? 0 : 1);
    }
}

// ---- map tables ---------------------------------------------------------------

TEST_F(EstiTypeTest, MapTablesHoldOneEntryPerTakeoffIdAndPerProjectRecord) {
    ComPtr<ILumo4EstiTypeIntf> e = BillType();
    TLumo4EstiTypeIntfImpl* impl = Impl(e);
    Map(impl, "FBFX:BQItem", 1, 40);
    Map(impl, "FBFX:BQItem", 1, 41);  // the item was replaced
    Map(impl, "FBFX:BQItem", 2, 40);  // a stale entry held 40
    ComPtr<IKiroTable> map = FindTable(project.Get(), "TofaBQItemMap");
    // The three calls leave two entries, 1 to 41 and 2 to 40. A takeoff id has one entry, and a
    // project record belongs to one takeoff id at most, so neither the replaced pair nor a second
    // holder of 40 may remain.
    ASSERT_EQ(map->GetRecordCount(), 2);
    EXPECT_EQ(impl->FindMappedItemID(1, "FBFX:BQItem"), 41);
    EXPECT_EQ(impl->FindMappedItemID(2, "FBFX:BQItem"), 40);
    // An id without an entry gives -1. The table name is in lower case here and its map table is
    // still found.
    EXPECT_EQ(impl->FindMappedItemID(3, "fbfx:bqitem"), -1);
    try {
        // A table without any map table is an error rather than -1, so a wrong name cannot pass
        // for an item not yet imported.
        impl->FindMappedItemID(1, "Resource");
        FAIL() << "no error";
    } catch (const ELumo4TofaError& err) {
        EXPECT_STREQ(err.what(), "工程库中无与[Resource]对应的Tofa与LM4对照表");
    }
}

TEST_F(EstiTypeTest, ExecuteRefusesAProjectWithoutMapTablesBeforeWriting) {
    // Rebuild the project without one map table.
    ComPtr<IKiroModel> lacking = KiroEngine().CreateModel(false);
    // The project has the options and file id that Check needs, so the test gets as far as
    // Execute.
    std::string schema = "database BusinessDB\ntable FBFX:BQItem\n  key ID\n  value Code string\n"
                         "  row ID=3 Code=A\nproptable Option\n  property EstiType integer 1\n  property NormDBID integer 1\n  property BQDBID integer 1\n"
                         "proptable InvisibleOption\n  property TofaFileID string\n";
    // The other map tables are built from the program's own list, so exactly one is missing and
    // the error has to name that one.
    for (const auto& info : kTofaMapTables)
        if (std::string(info.MapTable) != "TofaBQWorkScopeMap")
            schema += std::string("table ") + info.MapTable + "\n  key " + info.KeyField + "\n  value ItemID_Tofa integer\n";
    ReadKiroSchemaText(lacking.Get(), schema, "lacking");
    SetHostProject(ext->Registry().Get(), lacking);
    ComPtr<ILumo4EstiTypeIntf> e = BillType();
    ASSERT_TRUE(e->Check(MakeCom<TFakeBid>().Get())) << ::testing::PrintToString(prompts.Prompts);
    try {
        e->Execute(Preview().Get(), {});
        FAIL() << "no error";
    } catch (const ELumo4TofaError& err) {
        EXPECT_STREQ(err.what(), "工程模板里缺少表TofaBQWorkScopeMap, 请更新您的工程文件");
    }
    // Old item 3 is still the only record: the map tables are checked before anything is written,
    // so the refused project is left as it was.
    EXPECT_EQ(FindTable(lacking.Get(), "FBFX:BQItem")->GetRecordCount(), 1);
}

// ---- new bill items ------------------------------------------------------------

TEST_F(EstiTypeTest, AdditionalFieldValuesFollowTheOptions) {
    Library("BQDB/1.Kiro", "database BQDB\ntable BQItem\n  key ID\n  value Code string\n  value Description string\n"
                           "  value Unit string\n  value AddiCode string\n  value Remark string\n"
                           "  row ID=77 Code=LIB Description=库 Unit=库 AddiCode=X7 Remark=说明\n");
    // The field is added only if the template's table lacks it.
    if (!FindTable(project.Get(), "TradeSummary")->GetSchemas()->Find("GrossRateTempletID"))
        FindTable(project.Get(), "TradeSummary")->GetSchemas()->Add(fkValue, "GrossRateTempletID");
    Rows("rows TradeSummary\n  row ID=5\n  row ID=6\nrows GrossRateTempletDict\n  row ID=3\n  row ID=4\n  row ID=9\n");
    FindTable(project.Get(), "TradeSummary")->FindRecord(5)->SetAsInteger("GrossRateTempletID", 4);
    // -1 means that the trade summary has no template of its own, which the third case below
    // relies on.
    FindTable(project.Get(), "TradeSummary")->FindRecord(6)->SetAsInteger("GrossRateTempletID", -1);
    struct Case {
        const char* name;
        const char* table;
        std::int64_t dbItem;  // 0: none in the library
        bool autoMatch;
        std::int64_t calcStyle;
        std::int64_t summary;  // -1: the record's is null
        const char* templet;   // expected "GrossRateTempletID"
    };
    // Without auto match the template comes from the options (3). With it, summary 5 gives its own
    // template 4, and summary 6, having none, falls back to 3. Style 2 leaves the field null for a
    // bill item. A measure item ignores auto match and style and takes its own option, 9.
    const Case cases[] = {
        {"template from options", "FBFX:BQItem", 77, false, 0, -1, "3"},
        {"auto match, summary's template", "FBFX:BQItem", 77, true, 0, 5, "4"},
        {"auto match, summary without template", "FBFX:BQItem", 77, true, 0, 6, "3"},
        {"auto match, style 2", "FBFX:BQItem", 0, true, 2, 5, "<null>"},
        {"measure item", "CSXM:MeasureItem", 0, true, 2, 5, "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options()->SetAsInteger("BQTradeSummaryID", 6);
        Options()->SetAsInteger("GrossRateTempletID", 3);
        Options()->SetAsInteger("CSXMGrossRateTempletID", 9);
        Options()->SetAsBoolean("AutoMatchRateDetail", c.autoMatch);
        Options()->SetAsInteger("GrossRateCalcStyle", c.calcStyle);
        ComPtr<IKiroTable> table = FindTable(project.Get(), c.table);
        ComPtr<IKiroRecord> rec = table->NewRecord();
        rec->SetAsString("Code", "0101");
        rec->SetAsString("Description", "自己的");
        rec->SetAsString("Unit", "m3");
        rec->SetAsInteger("DBID", 1);
        // The library holds only item 77, so 78 is an item that its library lacks.
        rec->SetAsInteger("DBItemID", c.dbItem ? c.dbItem : 78);
        if (c.summary != -1) rec->SetAsInteger("TradeSummaryID", c.summary);
        table->Append(rec.Get());
        TLumo4BQItemAdditionalFielValue(ext, project, FirstBuildPolicy()).FillAdditionalFields(rec.Get());
        EXPECT_EQ(rec->IsNull("GrossRateTempletID") ? "<null>" : rec->GetAsString("GrossRateTempletID"), c.templet);
        // The library item has other values for these three fields, but those of the takeoff win.
        // Only fields the record does not bring along, such as "AddiCode", are taken from the
        // library.
        EXPECT_EQ(rec->GetAsString("Code"), "0101");
        EXPECT_EQ(rec->GetAsString("Description"), "自己的");
        EXPECT_EQ(rec->GetAsString("Unit"), "m3");
        if (c.dbItem) {
            EXPECT_EQ(rec->GetAsString("AddiCode"), "X7");
        } else {
            // An item its library lacks is no longer tied to the library.
            EXPECT_TRUE(rec->IsNull("DBItemID"));
            EXPECT_TRUE(rec->IsNull("DBID"));
        }
        // A null trade summary is filled from the option, 6; one already set is kept.
        EXPECT_EQ(rec->GetAsInteger("TradeSummaryID"), c.summary == -1 ? 6 : c.summary);
    }
}

TEST_F(EstiTypeTest, AnItemOfAnUnknownLibraryKeepsItsTakeoffValues) {
    ComPtr<IKiroTable> bills = FindTable(project.Get(), "FBFX:BQItem");
    ComPtr<IKiroRecord> rec = bills->NewRecord();
    // There is no library file 42. The first build then keeps both ids, unlike the case above
    // where library 1 exists but lacks the item and both ids are set to null.
    rec->SetAsInteger("DBID", 42);
    rec->SetAsInteger("DBItemID", 7);
    bills->Append(rec.Get());
    TLumo4BQItemAdditionalFielValue(ext, project, FirstBuildPolicy()).FillAdditionalFields(rec.Get());
    EXPECT_EQ(rec->GetAsInteger("DBID"), 42);
    EXPECT_EQ(rec->GetAsInteger("DBItemID"), 7);
}

TEST_F(EstiTypeTest, ForeignBillLibraryIsTakenThroughTheProjectsIdList) {
    // The project uses bill library 30 and the items below come from 12, so the id list has to
    // decide whether 12 may be treated as 30.
    Options()->SetAsInteger("BQDBID", 30);
    Options()->AddProperty("BQDBIDList", dtString);
    struct Case {
        const char* list;
        std::int64_t dbid;
        const char* type;
    };
    // With "30,12,15" the item is moved to library 30 and its type stays 0. With "30,12" or an
    // empty list it keeps library 12 and is marked as type 2.
    const Case cases[] = {{"30,12,15", 30, "0"}, {"30,12", 12, "2"}, {"", 12, "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        Options()->SetAsString("BQDBIDList", c.list);
        ComPtr<IKiroTable> bills = FindTable(project.Get(), "FBFX:BQItem");
        ComPtr<IKiroRecord> n = bills->NewRecord();
        n->SetAsInteger("DBID", 12);
        n->SetAsInteger("DBItemID", 5);
        n->SetAsInteger("BQItemType", 0);
        // The section is set beforehand to show that a foreign item keeps it, whereas an item of
        // the project's own library loses it below.
        n->SetAsInteger("SectionID", 3);
        bills->Append(n.Get());
        ComPtr<ILumo4EstiTypeIntf> e = BillType();
        dynamic_cast<TLumo4EstiIsBQItemType*>(e.Get())->FillBQLibraryFields(n.Get());
        EXPECT_EQ(n->GetAsInteger("DBID"), c.dbid);
        EXPECT_EQ(n->GetAsString("BQItemType"), c.type);
        EXPECT_EQ(n->GetAsInteger("SectionID"), 3);
    }
    ComPtr<IKiroTable> bills = FindTable(project.Get(), "FBFX:BQItem");
    ComPtr<IKiroRecord> own = bills->NewRecord();
    own->SetAsInteger("DBID", 30);
    own->SetAsInteger("SectionID", 3);
    bills->Append(own.Get());
    // The temporary estimation type lives until the end of this statement, which is long enough
    // for the call on its raw pointer.
    dynamic_cast<TLumo4EstiIsBQItemType*>(BillType().Get())->FillBQLibraryFields(own.Get());
    // An item already in the project's library is marked as type 1 and needs no id list. Its
    // section and trade are set to null.
    EXPECT_EQ(own->GetAsInteger("BQItemType"), 1);
    EXPECT_TRUE(own->IsNull("SectionID"));
    EXPECT_TRUE(own->IsNull("TradeID"));
}

// ---- norm-item entry ----------------------------------------------------------

TEST_F(EstiTypeTest, NormItemsAreEnteredFromTheLibraryOrAsSupplementaryItems) {
    // Supplementary items take this trade summary. An item found in the library leaves the field
    // null, as the first expected row shows.
    Options()->SetAsInteger("TradeSummaryID", 5);
    Rows("rows TradeSummary\n  row ID=5\n");
    ComPtr<ILumo4EstiTypeIntf> e = BillType();
    ASSERT_TRUE(e->Check(MakeCom<TFakeBid>().Get()));
    ComPtr<IKiroModel> preview = Preview();
    // Of the seven norm items four are entered. 16 is ticked but its bill item is not, 17 is not
    // ticked itself, and 15 is declined in the dialog. 12 carries a library item id but has the
    // prefix "B:", so it is supplementary all the same and loses that id. 13 has a prefix and no
    // library item.
    ReadKiroSchemaText(preview.Get(),
                       "database Preview\nrows FBFX:BQItem\n  row ID=1 IsChecked=True UpdateMode=0 Code=A01\n"
                       "  row ID=2 IsChecked=False UpdateMode=0 Code=A02\n"
                       "rows FBFX:NormItem\n"
                       "  row ID=11 IsChecked=True BQItemID=1 Code=1-1 Description=平整 QuantityExpr=2 DBItemID=101\n"
                       "  row ID=12 IsChecked=True BQItemID=1 Code=B:12 Description=补充 QuantityExpr=3 DBItemID=5\n"
                       "  row ID=13 IsChecked=True BQItemID=1 Code=C:7 Description=无库 QuantityExpr=4\n"
                       "  row ID=14 IsChecked=True BQItemID=1 Code=9-9 Description=拒绝 QuantityExpr=5 DBItemID=7\n"
                       "  row ID=15 IsChecked=True BQItemID=1 Code=9-8 Description=不要 QuantityExpr=6 DBItemID=8\n"
                       "  row ID=16 IsChecked=True BQItemID=2 Code=1-2 Description=未选清单 DBItemID=102\n"
                       "  row ID=17 IsChecked=False BQItemID=1 Code=1-2 Description=未选 DBItemID=102\n",
                       "preview");
    e->SetSource(preview.Get(), MakeCom<TFakeBid>().Get());
    // The library refuses 9-9 and 9-8: the first is kept as supplementary,
    // the second is declined.
    struct TAnswers final : IVelaPromptService {
        std::vector<std::string> questions;
        void ShowPrompt(const std::string&) override {}
        int ConfirmDlg(const std::string& text, bool, int) override {
            questions.push_back(text);
            // The question has been stored before the size is tested, so the first one sees a size
            // of 1 and gets yes; later ones get no.
            return questions.size() == 1 ? mrYes : mrNo;
        }
    } answers;
    // Takes the place of the fixture's prompts until the test ends, and is declared after answers
    // so that it goes before the object it refers to.
    TScopedPromptService scoped(answers);
    e->Execute(preview.Get(), {});
    EXPECT_EQ(answers.questions, (std::vector<std::string>{"[9-9]无法识别的换算信息, 按补充子目处理，是否还导入该子目?",
                                                           "[9-8]无法识别的换算信息, 按补充子目处理，是否还导入该子目?"}));
    ComPtr<IKiroTable> norms = GetBQNormItemTable(project.Get());
    struct Want {
        const char* code;
        const char* description;
        const char* type;
        const char* dbItem;
        const char* summary;
    };
    const Want wants[] = {
        {"1-1", "平整", "0", "101", "<null>"},
        {"12", "补充", "1", "<null>", "5"},
        {"7", "无库", "1", "<null>", "5"},
        {"9-9", "拒绝", "1", "<null>", "5"},
    };
    ASSERT_EQ(norms->GetRecordCount(), 4);
    // A null is shown as "<null>", so it cannot be mistaken for an empty text or a 0.
    const auto text = [](IKiroRecord* r, const char* f) { return r->IsNull(f) ? std::string("<null>") : r->GetAsString(f); };
    for (int i = 0; i < 4; ++i) {
        ComPtr<IKiroRecord> r = norms->GetRecord(i);
        SCOPED_TRACE(wants[i].code);
        EXPECT_EQ(text(r.Get(), "Code"), wants[i].code);
        EXPECT_EQ(text(r.Get(), "Description"), wants[i].description);
        EXPECT_EQ(text(r.Get(), "NormItemType"), wants[i].type);
        EXPECT_EQ(text(r.Get(), "DBItemID"), wants[i].dbItem);
        EXPECT_EQ(text(r.Get(), "TradeSummaryID"), wants[i].summary);
        // The parent is the id of the newly entered bill item, not the preview's id 1, so the link
        // has to be rewritten on entry. The work scope is -1 because no row has one.
        EXPECT_EQ(r->GetAsInteger("BQItemID"), GetBQItemTable(project.Get())->GetRecord(0)->GetID());
        EXPECT_EQ(r->GetAsInteger("BQWorkScopeID"), -1);
    }
    EXPECT_EQ(GetBQItemTable(project.Get())->GetRecordCount(), 1);
}

// ---- where the builds differ ------------------------------------------------

struct TBuildCase {
    const char* name;
    // Held by address, and the tests tell the builds apart by comparing addresses. This needs
    // FirstBuildPolicy and SecondBuildPolicy to return the same object at each call.
    const TLumo4BuildPolicy* policy;
};
const TBuildCase kBuilds[] = {{"first", &FirstBuildPolicy()}, {"second", &SecondBuildPolicy()}};

TEST_F(EstiTypeTest, AdditionalFieldValuesOfEachBuild) {
    Rows("rows TradeSummary\n  row ID=5\n  row ID=6\n");
    struct Case {
        const char* name;
        std::int64_t dbid;      // 42: no such bill library
        bool autoMatch;
        std::int64_t summary;   // -1: the record's is null
        const char* first;      // "DBID|DBItemID|TradeSummaryID|GrossRateTempletID"
        const char* second;
    };
    // For an unknown library the first build keeps both ids and the second clears them. The first
    // fills a null trade summary from the options (6), the second leaves it null. Under auto match
    // with style 2 both clear the template, and the second clears the trade summary 5 as well.
    const Case cases[] = {
        {"unknown library", 42, false, 5, "42|7|5|3", "<null>|<null>|5|3"},
        {"null trade summary", 42, false, -1, "42|7|6|3", "<null>|<null>|<null>|3"},
        {"auto match, style 2", 42, true, 5, "42|7|5|<null>", "<null>|<null>|<null>|<null>"},
    };
    const auto text = [](IKiroRecord* r, const char* f) { return r->IsNull(f) ? std::string("<null>") : r->GetAsString(f); };
    for (const TBuildCase& b : kBuilds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(b.name) + ": " + c.name);
            Options()->SetAsInteger("BQTradeSummaryID", 6);
            Options()->SetAsInteger("GrossRateTempletID", 3);
            Options()->SetAsBoolean("AutoMatchRateDetail", c.autoMatch);
            // Style 2 is set in each case but counts only with auto match; the first two cases
            // still get template 3.
            Options()->SetAsInteger("GrossRateCalcStyle", 2);
            ComPtr<IKiroTable> bills = FindTable(project.Get(), "FBFX:BQItem");
            ComPtr<IKiroRecord> rec = bills->NewRecord();
            rec->SetAsInteger("DBID", c.dbid);
            rec->SetAsInteger("DBItemID", 7);
            if (c.summary != -1) rec->SetAsInteger("TradeSummaryID", c.summary);
            bills->Append(rec.Get());
            TLumo4BQItemAdditionalFielValue(ext, project, *b.policy).FillAdditionalFields(rec.Get());
            EXPECT_EQ(text(rec.Get(), "DBID") + "|" + text(rec.Get(), "DBItemID") + "|" + text(rec.Get(), "TradeSummaryID") +
                          "|" + text(rec.Get(), "GrossRateTempletID"),
                      b.policy == &FirstBuildPolicy() ? c.first : c.second);
        }
    }
}

TEST_F(EstiTypeTest, ForeignBillLibrariesOfEachBuild) {
    // Item 5 exists in both libraries, so the results differ only by how each build reads the id
    // list and not by a failed lookup.
    for (const char* file : {"BQDB/12.Kiro", "BQDB/30.Kiro"})
        Library(file, "database BQDB\ntable BQItem\n  key ID\n  value Code string\n  row ID=5 Code=LIB\n");
    Options()->SetAsInteger("BQDBID", 30);
    Options()->AddProperty("BQDBIDList", dtString);
    struct Case {
        const char* list;
        const char* first;  // "DBID|BQItemType"
        const char* second;
    };
    // The first build takes lists of the form "id,...,id" and marks what
    // stays foreign; the second takes only a list that reads as a number.
    const Case cases[] = {{"30,12,15", "30|0", "12|0"}, {"12", "12|2", "30|0"}, {"30,12", "12|2", "12|0"}};
    for (const TBuildCase& b : kBuilds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(b.name) + ": " + c.list);
            Options()->SetAsString("BQDBIDList", c.list);
            ComPtr<IKiroTable> bills = FindTable(project.Get(), "FBFX:BQItem");
            ComPtr<IKiroRecord> n = bills->NewRecord();
            n->SetAsInteger("DBID", 12);
            n->SetAsInteger("DBItemID", 5);
            n->SetAsInteger("BQItemType", 0);
            bills->Append(n.Get());
            ComPtr<ILumo4EstiTypeIntf> e = NewLumo4EstiIsBQItemType(ext, *b.policy);
            dynamic_cast<TLumo4EstiIsBQItemType*>(e.Get())->FillBQLibraryFields(n.Get());
            // With "12" the second build reads a number and moves the item to 30, while the first
            // rejects the form and marks it 2. With "30,12" neither moves it, and only the first
            // marks it. With "30,12,15" only the first moves it.
            EXPECT_EQ(n->GetAsString("DBID") + "|" + n->GetAsString("BQItemType"),
                      b.policy == &FirstBuildPolicy() ? c.first : c.second);
        }
    }
}

// A packed project without norm library and norm items passes the bill-item
// type's norm-library check in the first build only.
TEST_F(EstiTypeTest, APackedProjectWithoutNormsIsCheckedInTheSecondBuild) {
    for (const TBuildCase& b : kBuilds) {
        SCOPED_TRACE(b.name);
        ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
        // Library 0 together with an empty norm table is the case in question: the first build
        // lets it pass without a prompt, the second treats 0 like any other library that differs.
        bid->NormDB = 0;
        bid->Model = KiroEngine().CreateModel(false);
        ReadKiroSchemaText(bid->Model.Get(), "database Lumo\ntable BQItem\n  key ID\ntable NormItem\n  key ID\n", "packed");
        ComPtr<ILumo4EstiTypeIntf> e = NewLumo4EstiIsBQItemType(ext, *b.policy);
        prompts.Prompts.clear();
        EXPECT_EQ(e->Check(bid.Get()), b.policy == &FirstBuildPolicy());
        EXPECT_EQ(prompts.Prompts.empty(), b.policy == &FirstBuildPolicy());
    }
}

// After a norm-mode import the second build adjusts the steel and runs the
// other-cost runner; a failing steel step ends the import with its error.
TEST_F(EstiTypeTest, ANormModeImportEndsAsItsBuildSays) {
    const std::string guid = "{AB12CD34-0000-0000-0000-000000000001}";
    for (const TBuildCase& b : kBuilds) {
        for (const bool steelItemThere : {true, false}) {
            SCOPED_TRACE(std::string(b.name) + (steelItemThere ? "" : ", no steel-adjustment item"));
            // Each combination needs an untouched project and library file, so the fixture is
            // rebuilt inside the loop. TearDown goes first because SetUp has already run once and
            // would otherwise overwrite the saved program folder.
            TearDown();
            SetUp();
            // Has to follow SetUp, which copies a complete library into the folder.
            if (!steelItemThere) DropSteelAdjustItem(dir / "NormDB" / "1.Kiro");
            // The norm item uses a steel resource and the options give an actual steel quantity of
            // 3.5, so the steel step of the second build has something to adjust.
            Rows("rows Resource\n  row ID=1 Code=steel SteelTypeID=1\n"
                 "rows FBFX:NormItem\n  row ID=1 NormItemTitleID=0 Code=5-17 DBID=1 DBItemID=517 FormboardTypeID=1\n"
                 "rows FBFX:LMMDetail\n  row ID=1 NormItemID=1 ResID=1\n"
                 "rows Option\n  set EstiType 2\n  set ActualSteelQuantity 3.5\n");
            // With the stored id equal to the source's this is a repeated import, so the old norm
            // item is not cleared and counts in the totals below.
            Invisible()->SetAsString("TofaFileID", guid);
            ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
            bid->Mode = 2;
            ComPtr<ILumo4EstiTypeIntf> e = NewLumo4EstiIsNormItemType(ext, *b.policy);
            ASSERT_TRUE(e->Check(bid.Get()));
            ComPtr<IKiroModel> preview = Preview();
            ReadKiroSchemaText(preview.Get(),
                               "database Preview\nrows FBFX:NormItem\n"
                               "  row ID=11 IsChecked=True UpdateMode=1 Code=1-1 Description=平整 QuantityExpr=2 DBItemID=101\n",
                               "preview");
            e->SetSource(preview.Get(), bid.Get());
            std::vector<std::string> calls;
            TScopedHostTrace trace([&](const std::string& line) { calls.push_back(line); });
            const bool second = b.policy == &SecondBuildPolicy();
            // Only the second build looks for the steel-adjustment item, so the first has to
            // succeed whether or not it is there. The missing call shows that the runner comes
            // after the steel step and is not reached when that step fails.
            if (second && !steelItemThere) {
                EXPECT_ANY_THROW(e->Execute(preview.Get(), {}));
                EXPECT_TRUE(std::find(calls.begin(), calls.end(), "TYNOtherCostBaseRunner.Excute") == calls.end());
                continue;
            }
            e->Execute(preview.Get(), {});
            ComPtr<IKiroTable> norms = GetBQNormItemTable(project.Get());
            // One old norm item and one imported make 2; the second build adds the steel
            // adjustment as a third.
            ASSERT_EQ(norms->GetRecordCount(), second ? 3 : 2);
            ASSERT_GE(calls.size(), 1u);
            if (second) {
                EXPECT_EQ(norms->GetRecord(2)->GetAsInteger("DBItemID"), 9001);
                // Stops the test before size() - 2 could wrap around on a shorter list.
                ASSERT_GE(calls.size(), 2u);
                // The last two calls fix the order: first the steel item is entered, then the
                // runner is called.
                EXPECT_EQ(calls[calls.size() - 2], "ImportSingleNormItem 9001");
                EXPECT_EQ(calls.back(), "TYNOtherCostBaseRunner.Excute");
            } else {
                EXPECT_EQ(calls.back(), "DoAfterExecute 1");
            }
        }
    }
}

// A row whose field "ID" is not its record id (as a packed project's rows
// may be): the first build maps the field, the second the record id.
TEST_F(EstiTypeTest, MapEntriesTakeTheTakeoffIdOfEachBuild) {
    ComPtr<IKiroModel> packed = KiroEngine().CreateModel(false);
    // The key field is "RowID", so the record id is 5 while the field "ID" holds 77. The Map
    // helper would not do here, because in its rows the two are the same.
    ReadKiroSchemaText(packed.Get(), "database Preview\ntable FBFX:BQItem\n  key RowID\n  value ID integer\n  row RowID=5 ID=77\n",
                       "packed");
    ComPtr<IKiroRecord> row = FindTable(packed.Get(), "FBFX:BQItem")->GetRecord(0);
    for (const TBuildCase& b : kBuilds) {
        SCOPED_TRACE(b.name);
        // Both builds write to the same project, so the entry of the first has to go before the
        // second is tested.
        FindTable(project.Get(), "TofaBQItemMap")->Clear();
        ComPtr<ILumo4EstiTypeIntf> e = NewLumo4EstiIsBQItemType(ext, *b.policy);
        Impl(e)->SetMappedItemID(row.Get(), 40, "FBFX:BQItem");
        const bool second = b.policy == &SecondBuildPolicy();
        // The other number has to give -1, which shows that the build stored just one of the two
        // and not both.
        EXPECT_EQ(Impl(e)->FindMappedItemID(second ? 5 : 77, "FBFX:BQItem"), 40);
        EXPECT_EQ(Impl(e)->FindMappedItemID(second ? 77 : 5, "FBFX:BQItem"), -1);
    }
}

// A packed project's norm item of library 3, item 5045: the first build
// asks the library for "[3].[5045]" (which the sample library does not
// know), the second for the item's own code.
TEST_F(EstiTypeTest, PackedNormItemsAreEnteredByEachBuildsCode) {
    for (const TBuildCase& b : kBuilds) {
        SCOPED_TRACE(b.name);
        TearDown();
        SetUp();
        ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
        bid->Model = KiroEngine().CreateModel(false);
        ReadKiroSchemaText(bid->Model.Get(), "database Lumo\ntable BQItem\n  key ID\n", "packed");
        ComPtr<ILumo4EstiTypeIntf> e = NewLumo4EstiIsBQItemType(ext, *b.policy);
        prompts.Questions.clear();
        prompts.Answer = mrYes;
        ASSERT_TRUE(e->Check(bid.Get()));
        ComPtr<IKiroModel> preview = Preview();
        ReadKiroSchemaText(preview.Get(),
                           "database Preview\nrows FBFX:BQItem\n  row ID=1 IsChecked=True UpdateMode=0 Code=A01\n"
                           "rows FBFX:NormItem\n"
                           "  row ID=11 IsChecked=True BQItemID=1 Code=1-1 Description=平整 QuantityExpr=2 DBID=3 DBItemID=5045\n",
                           "preview");
        e->SetSource(preview.Get(), bid.Get());
        // Changed only after Check, which ran with yes.
        prompts.Answer = mrNo;  // a code the library refuses is not kept as supplementary
        e->Execute(preview.Get(), {});
        ComPtr<IKiroTable> norms = GetBQNormItemTable(project.Get());
        if (b.policy == &SecondBuildPolicy()) {
            ASSERT_EQ(norms->GetRecordCount(), 1);
            EXPECT_EQ(norms->GetRecord(0)->GetAsString("Code"), "1-1");
            // The id 101 comes from the library's own item 1-1; the packed row said 5045.
            EXPECT_EQ(norms->GetRecord(0)->GetAsInteger("DBItemID"), 101);
            EXPECT_TRUE(prompts.Questions.empty());
        } else {
            EXPECT_EQ(norms->GetRecordCount(), 0);
            // The refused code leads to one question, and the answer no leaves the item out.
            ASSERT_EQ(prompts.Questions.size(), 1u);
        }
    }
}

// The first build takes a packed project's conversions of each norm item it
// enters into the project's conversions of that item.
TEST_F(EstiTypeTest, APackedNormItemsConversionsGoWithIt) {
    ComPtr<TFakeBid> bid = MakeCom<TFakeBid>();
    bid->Model = KiroEngine().CreateModel(false);
    ReadKiroSchemaText(bid->Model.Get(), "database Lumo\ntable BQItem\n  key ID\n", "packed");
    ComPtr<ILumo4EstiTypeIntf> e = NewLumo4EstiIsBQItemType(ext, FirstBuildPolicy());
    prompts.Answer = mrYes;
    ASSERT_TRUE(e->Check(bid.Get()));
    ComPtr<IKiroModel> preview = Preview();
    ReadKiroSchemaText(preview.Get(),
                       "database Preview\nrows FBFX:BQItem\n  row ID=1 IsChecked=True UpdateMode=0 Code=A01\n"
                       "rows FBFX:NormItem\n"
                       "  row ID=11 IsChecked=True BQItemID=1 Code=1-1 Description=平整 QuantityExpr=2 DBID=1 DBItemID=101\n"
                       "rows FBFX:ConvInfo\n  row ID=1 NormItemID=11 ConvString=R*1.1\n",
                       "preview");
    e->SetSource(preview.Get(), bid.Get());
    e->Execute(preview.Get(), {});
    ComPtr<IKiroTable> norms = GetBQNormItemTable(project.Get());
    ASSERT_EQ(norms->GetRecordCount(), 1);
    ComPtr<IKiroTable> convs = FindTable(project.Get(), "FBFX:ConvInfo");
    ASSERT_EQ(convs->GetRecordCount(), 1);
    // The packed row's "ConvString" becomes the description of the project's conversion.
    EXPECT_EQ(convs->GetRecord(0)->GetAsString("Description"), "R*1.1");
    // The conversion pointed to preview item 11 and must now point to the id the project gave the
    // entered item.
    EXPECT_EQ(convs->GetRecord(0)->GetAsInteger("NormItemID"), norms->GetRecord(0)->GetID());
}

// ---- norm codes -------------------------------------------------------------------

TEST(NormCodeTest, NormalizeAndLibraryCodes) {
    // A colon becomes a point, but it stays after a leading capital "B" and at the very start. A
    // small "b" gets no such treatment. Full-width characters are turned into plain ones first, so
    // "１－１：２" ends up like "1-1:2".
    const std::pair<const char*, const char*> cases[] = {
        {"1-1:2", "1-1.2"}, {"B:12", "B:12"}, {"b:12", "b.12"}, {":12", ":12"}, {"１－１：２", "1-1.2"}, {"A1-1", "A1-1"},
    };
    for (const auto& [code, normal] : cases) EXPECT_EQ(NormalizeNormCode(code), normal) << code;
    EXPECT_EQ(StripCodePrefix("B:12"), "12");
    EXPECT_EQ(StripCodePrefix("12"), "12");
    ComPtr<IKiroModel> m = KiroEngine().CreateModel(false);
    ReadKiroSchemaText(m.Get(),
                       "database P\ntable NormItem\n  key ID\n  value Code string\n  value DBID integer\n"
                       "  value DBItemID integer\n  row ID=1 Code=A1-1 DBID=3 DBItemID=5045\n"
                       "  row ID=2 Code=Ａ1-1 DBID=0 DBItemID=5045\n",
                       "m");
    ComPtr<IKiroTable> t = FindTable(m.Get(), "NormItem");
    EXPECT_EQ(MakeLibraryNormCode(t->FindRecord(1).Get()), "[3].[5045]");
    // A DBID of 0 means no library, so the item's own code is used although it has a DBItemID, and
    // its full-width letter is normalized.
    EXPECT_EQ(MakeLibraryNormCode(t->FindRecord(2).Get()), "A1-1");
}

}  // namespace
