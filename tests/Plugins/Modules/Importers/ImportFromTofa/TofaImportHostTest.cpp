// The host's import-tofa command end to end: takeoff projects built at test
// time from SQL, served by the stand-in takeoff server from the program
// folder, imported into a new project by a script, the saved project read
// back.

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "ProjFileHost.h"
#include "TofaTestSupport.h"
#include "KiroDump.h"
#include "SteelLibrary.h"

namespace {

constexpr const char* kGUID = "{5A1C7E20-93B4-4D6F-8E21-7C0A9B3D4E5F}";

// A bill-mode takeoff project. Bill items 1, 2, 3 and 6 and measure item 4;
// item 3 is left out by the first import.
std::string TakeoffV1(const std::string& guid) {
    return R"(PRAGMA application_id = 1416586849;
CREATE TABLE "Project" ("BidMode" INTEGER);
INSERT INTO "Project" VALUES (0);
CREATE TABLE "ProjInfo" ("ProjInfoCode" TEXT, "ProjInfoVal" TEXT);
INSERT INTO "ProjInfo" VALUES ('QDKID', '1'), ('DEKID', '1'), ('GUID', ')" + guid + R"(');
CREATE TABLE "BillItem" ("ID" INTEGER, "BillItemCode" TEXT, "BillItemName" TEXT, "Unit" TEXT,
  "Quantity" REAL, "ZBSQty" REAL, "CsxmFlag" BOOLEAN, "NormItemCount" INTEGER);
INSERT INTO "BillItem" VALUES
  (1, '010101001001', '平整场地', 'm2', 100, NULL, 0, 1),
  (2, '010401003001', '实心砖墙', 'm3', 36.25, NULL, 0, 2),
  (3, '010501001001', '垫层', 'm3', 10, NULL, 0, 1),
  (6, '010502001001', '矩形柱', 'm3', 8, NULL, 0, 1),
  (4, '011701001001', '综合脚手架', '项', 1, NULL, 1, 1);
CREATE TABLE "BillWorkItem" ("ID" INTEGER, "BillItemID" INTEGER, "WorkItemName" TEXT, "Content" TEXT);
INSERT INTO "BillWorkItem" VALUES (11, 1, '场地平整', '挖填找平'), (21, 2, '砌砖', NULL);
CREATE TABLE "BillItemAttr" ("ID" INTEGER, "BillItemID" INTEGER, "AttrName" TEXT, "AttrValue" TEXT);
INSERT INTO "BillItemAttr" VALUES (101, 2, '砖品种', '标准砖'), (102, 2, '砂浆强度等级', 'M5'),
  (103, 1, '土壤类别', '三类土');
CREATE TABLE "NormItem" ("ID" INTEGER, "BillItemID" INTEGER, "NormItemCode" TEXT, "NormItemName" TEXT,
  "Unit" TEXT, "Quantity" REAL);
CREATE TABLE "WorkItemNormItemSum" ("ID" INTEGER, "BillItemID" INTEGER, "WorkItemID" INTEGER,
  "NormItemCode" TEXT, "NormItemName" TEXT, "Unit" TEXT, "Quantity" REAL, "DBItemID" INTEGER);
INSERT INTO "WorkItemNormItemSum" VALUES
  (1001, 1, 11, '1-1', '平整', '100m2', 1, 101),
  (1002, 2, 21, '4-1', '砖基础', '10m3', 3.625, 201),
  (1003, 2, 21, 'B:12', '补充砌筑', 'm3', 2, 5),
  (1004, 3, NULL, '5-1', '垫层', '10m3', 1, 301),
  (1007, 6, NULL, '5-7', '矩形柱', '10m3', 0.8, 302),
  (1005, 4, NULL, '1-2', '挖土', '100m3', 0.5, 102);
)";
}

// The same project later: item 1's quantity and its norm code changed, item
// 2 and item 6 changed their codes, item 5 is new.
std::string TakeoffV2(const std::string& guid) {
    return TakeoffV1(guid) + R"(
UPDATE "BillItem" SET "Quantity" = 120 WHERE "ID" = 1;
UPDATE "BillItem" SET "BillItemCode" = '010401003002' WHERE "ID" = 2;
DELETE FROM "BillItem" WHERE "ID" IN (6, 4);
INSERT INTO "BillItem" VALUES (5, '010503001001', '矩形梁', 'm3', 5, NULL, 0, 1),
  (6, '010502001002', '矩形柱', 'm3', 8, NULL, 0, 1), (4, '011701001001', '综合脚手架', '项', 1, NULL, 1, 1);
UPDATE "BillWorkItem" SET "Content" = '挖填找平运' WHERE "ID" = 11;
UPDATE "BillItemAttr" SET "AttrValue" = '二类土' WHERE "ID" = 103;
UPDATE "WorkItemNormItemSum" SET "NormItemCode" = '1-2', "DBItemID" = 102 WHERE "ID" = 1001;
DELETE FROM "WorkItemNormItemSum" WHERE "ID" IN (1007, 1005);
INSERT INTO "WorkItemNormItemSum" VALUES (1006, 5, NULL, '4-10', '混水砖墙', '10m3', 0.5, 202),
  (1007, 6, NULL, '5-7', '矩形柱', '10m3', 0.8, 302), (1005, 4, NULL, '1-2', '挖土', '100m3', 0.5, 102);
)";
}

// A norm-mode takeoff project.
std::string TakeoffNorm(const std::string& guid) {
    return R"(PRAGMA application_id = 1416586849;
CREATE TABLE "Project" ("BidMode" INTEGER);
INSERT INTO "Project" VALUES (2);
CREATE TABLE "ProjInfo" ("ProjInfoCode" TEXT, "ProjInfoVal" TEXT);
INSERT INTO "ProjInfo" VALUES ('QDKID', '1'), ('DEKID', '1'), ('GUID', ')" + guid + R"(');
CREATE TABLE "BillItem" ("ID" INTEGER, "BillItemCode" TEXT, "BillItemName" TEXT, "Unit" TEXT,
  "Quantity" REAL, "ZBSQty" REAL, "CsxmFlag" BOOLEAN);
CREATE TABLE "NormItem" ("ID" INTEGER, "BillItemID" INTEGER, "NormItemCode" TEXT, "NormItemName" TEXT,
  "Unit" TEXT, "Quantity" REAL, "DBItemID" INTEGER);
INSERT INTO "NormItem" VALUES (1, NULL, '1-1', '平整', '100m2', 2, 101), (2, NULL, 'B:7', '补充', 'm3', 3, 9);
)";
}

// A packed norm-mode takeoff project (the model of a ".Tofa9"): norm item
// 1-1 of the project's own library 1 (item 101) in "100m2", with a
// conversion row. `drop` names the sections (a database, table or property
// table line with what follows it) to leave out.
std::string PackedNormProject(const std::string& guid, const std::vector<std::string>& drop = {}) {
    const std::string text = R"(database Rimo
table NormItem
  key ID
  value Code string
  value Description string
  value Unit string
  value Quantity float
  value DBID integer
  value DBItemID integer
  row ID=1 Code=1-1 Description=平整 Unit=100m2 Quantity=22.105 DBID=1 DBItemID=101
table ConvInfo
  key ID
  value NormItemID integer
  value ConvString string
  value Remark string
  value Source integer
  row ID=1 NormItemID=1 ConvString=R*1.1 Remark=人工调整 Source=2
database Option
proptable Option
  property EstiStyle integer 3
  property NormDBID integer 1
  property BQDBID integer 1
  property FileID string )" + guid + "\n";
    std::string kept;
    std::istringstream in(text);
    bool dropping = false;
    for (std::string line; std::getline(in, line);) {
        const bool header = line.rfind("  ", 0) != 0;
        if (header) dropping = std::find(drop.begin(), drop.end(), line) != drop.end();
        if (!dropping) kept += line + "\n";
    }
    return kept;
}

// Opens `file`, imports what the preview ticked and closes the dialog.
std::string ImportAllScript(const std::string& file) {
    return "form Lumo4ImportFromTofaForm\nclick acBrowser\nfile \"" + file +
           "\"\nclick acImportFromTofa\nprompt \"导入Tofa工程文件完成!*\"\nclose cancel\n";
}

class TofaImportHostTest : public ProjFileHostTest {
protected:
    void SetUp() override {
        ProjFileHostTest::SetUp();
        fs::copy_file(tofa_test::BuiltServer(), dir / "program" / "TofaIntf.dll");
        // The norm library the direct input and the library list read.
        fs::create_directories(dir / "program" / "NormDB");
        fs::copy_file(fs::path(LUMO4_OUTPUT_DIR) / "bin" / "NormDB" / "1.Kiro", dir / "program" / "NormDB" / "1.Kiro",
                      fs::copy_options::overwrite_existing);
    }
    std::string Takeoff(const std::string& name, const std::string& sql) const {
        fs::remove(Path(name));
        tofa_test::RunSql(Path(name), sql);
        return Path(name);
    }
    std::string NewProject(bool norm = false) const {
        const THostRun run = Shell(Bin("lumo4-host") + " new " + Path("P.Lumo4") + (norm ? " norm" : ""));
        EXPECT_EQ(run.status, 0) << run.output;
        return Path("P.Lumo4");
    }
    THostRun Import(const std::string& project, const std::string& script) const {
        return Host(project, script, "import-tofa");
    }
    // The folders left under the program folder's "Temp".
    std::vector<std::string> TempFolders() const {
        std::vector<std::string> found;
        if (fs::is_directory(dir / "program" / "Temp"))
            for (const auto& e : fs::directory_iterator(dir / "program" / "Temp")) found.push_back(e.path().string());
        return found;
    }
    // Dangling links but a norm item's work scope, which is -1 when its
    // bill item's work scope was not imported.
    static std::vector<std::string> Dangling(IKiroModel* m) {
        std::vector<std::string> out;
        for (const std::string& link : DanglingLinks(m))
            if (link.find(".BQWorkScopeID") == std::string::npos) out.push_back(link);
        return out;
    }
    // Takeoff id -> project id of a map table; fails on a takeoff id mapped twice.
    static std::map<std::int64_t, std::int64_t> MapOf(IKiroModel* m, const char* table) {
        std::map<std::int64_t, std::int64_t> map;
        ComPtr<IKiroTable> t = FindTable(m, table);
        for (int i = 0; i < t->GetRecordCount(); ++i) {
            ComPtr<IKiroRecord> r = t->GetRecord(i);
            EXPECT_TRUE(map.emplace(r->GetAsInteger("ItemID_Tofa"), r->GetID()).second) << table << " maps twice";
        }
        return map;
    }
};

const char* kFirstImport = R"(form Lumo4ImportFromTofaForm
expect :TTBXImageTabSet.VisibleItems "清单项目|措施项目"
expect acBrowser.Enabled true
expect acImportFromTofa.Enabled false
click acBrowser
file "FILE"
expect acBrowser.Enabled false
expect acImportFromTofa.Enabled true
expect BQItemGrid.Cell[3,6] "010501001001"
tick BQItemGrid 1 6
expect BQItemGrid.Cell[1,7] "F"
click acImportFromTofa
prompt "导入Tofa工程文件完成!*"
expect acImportFromTofa.Enabled false
close cancel
)";

std::string WithFile(std::string script, const std::string& file) {
    const std::size_t at = script.find("FILE");
    return script.replace(at, 4, file);
}

TEST_F(TofaImportHostTest, FirstImportWritesTheTickedRowsAndAReImportUpdatesThem) {
    for (const std::string& guid : {std::string(kGUID), std::string("{5a1c7e20-93b4-4d6f-8e21-7c0a9b3d4e5f}")}) {
        SCOPED_TRACE(guid);
        fs::remove(Path("P.Lumo4"));
        const std::string project = NewProject();
        const THostRun first = Import(project, WithFile(kFirstImport, Takeoff("v1.Tofa", TakeoffV1(kGUID))));
        ASSERT_EQ(first.status, 0) << first.output;
        ComPtr<IKiroModel> m = Load(project);
        EXPECT_EQ(Column(m.Get(), "FBFX:BQItem", "Code"), (std::vector<std::string>{"010101001001", "010401003001", "010502001001"}));
        EXPECT_EQ(Column(m.Get(), "FBFX:BQItem", "EstiStyle"), std::vector<std::string>(3, "2"));
        EXPECT_EQ(Column(m.Get(), "CSXM:MeasureItem", "Code"), std::vector<std::string>{"011701001001"});
        EXPECT_EQ(Column(m.Get(), "FBFX:NormItem", "Code"), (std::vector<std::string>{"1-1", "4-1", "12", "5-7"}));
        EXPECT_EQ(Column(m.Get(), "FBFX:NormItem", "NormItemType"), (std::vector<std::string>{"0", "0", "1", "0"}));
        EXPECT_EQ(Column(m.Get(), "FBFX:NormItem", "DBItemID"), (std::vector<std::string>{"101", "201", "<null>", "302"}));
        // The takeoff's own description and quantity win over the library's.
        EXPECT_EQ(Column(m.Get(), "FBFX:NormItem", "Description"), (std::vector<std::string>{"平整", "砖基础", "补充砌筑", "矩形柱"}));
        EXPECT_EQ(Column(m.Get(), "CSXM:NormItem", "Code"), std::vector<std::string>{"1-2"});
        EXPECT_EQ(Column(m.Get(), "FBFX:BQSpec", "Content"), (std::vector<std::string>{"标准砖", "M5", "三类土"}));
        EXPECT_EQ(Column(m.Get(), "FBFX:BQWorkScope", "Description"), (std::vector<std::string>{"场地平整", "砌砖"}));
        EXPECT_EQ(MapOf(m.Get(), "TofaBQItemMap").size(), 3u);
        EXPECT_EQ(MapOf(m.Get(), "TofaBQNormItemMap").size(), 4u);
        EXPECT_EQ(MapOf(m.Get(), "TofaMeasureItemMap").size(), 1u);
        EXPECT_EQ(MapOf(m.Get(), "TofaBQWorkScopeMap").size(), 2u);
        EXPECT_EQ(FindTable(m.Get(), "InvisibleOption").As<IKiroPropTable>()->GetAsString("TofaFileID"), kGUID);
        EXPECT_EQ(Dangling(m.Get()), std::vector<std::string>{});
        const std::map<std::int64_t, std::int64_t> bills1 = MapOf(m.Get(), "TofaBQItemMap");
        const std::int64_t scope11 = MapOf(m.Get(), "TofaBQWorkScopeMap").at(11);

        // Opened again: only what changed shows, ticked; item 6 is left out.
        const std::string second = std::string(R"(form Lumo4ImportFromTofaForm
click acBrowser
file ")") + Takeoff("v2.Tofa", TakeoffV2(guid)) + R"("
expect tbiBQItemDisplayDiff.Checked true
expect tbiBQItemDisplayAll.Checked false
expect BQItemGrid.Cell[3,10] "010502001002"
tick BQItemGrid 1 10
click acImportFromTofa
prompt "导入Tofa工程文件完成!*"
close cancel
)";
        const THostRun run2 = Import(project, second);
        ASSERT_EQ(run2.status, 0) << run2.output;
        m = Load(project);
        ComPtr<IKiroTable> bills = FindTable(m.Get(), "FBFX:BQItem");
        // Updated in place, replaced, kept, appended; no item twice.
        ComPtr<IKiroRecord> p1 = bills->FindRecord(bills1.at(1));
        ASSERT_TRUE(p1);
        EXPECT_DOUBLE_EQ(p1->GetAsFloat("QuantityExpr"), 120);
        EXPECT_FALSE(bills->FindRecord(bills1.at(2)));
        ASSERT_TRUE(bills->FindRecord(bills1.at(6)));
        EXPECT_EQ(bills->FindRecord(bills1.at(6))->GetAsString("Code"), "010502001001");
        std::vector<std::string> codes = Column(m.Get(), "FBFX:BQItem", "Code");
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, (std::vector<std::string>{"010101001001", "010401003002", "010501001001", "010502001001",
                                                   "010503001001"}));
        const std::map<std::int64_t, std::int64_t> bills2 = MapOf(m.Get(), "TofaBQItemMap");
        EXPECT_EQ(bills2.size(), 5u);
        for (const auto& [takeoff, id] : bills2) EXPECT_TRUE(bills->FindRecord(id)) << takeoff;
        // The work scope is the same record with the new content; the spec is new.
        ComPtr<IKiroRecord> scope = FindTable(m.Get(), "FBFX:BQWorkScope")->FindRecord(scope11);
        ASSERT_TRUE(scope);
        EXPECT_EQ(scope->GetAsString("Content"), "挖填找平运");
        ComPtr<IKiroRecord> spec = Find(m.Get(), "FBFX:BQSpec", "Description", "土壤类别");
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->GetAsString("Content"), "二类土");
        EXPECT_EQ(Column(m.Get(), "FBFX:BQSpec", "Description").size(), 3u);
        // Item 1's norm item is replaced by the new code; nothing dangles.
        ComPtr<IKiroRecord> norm = Find(m.Get(), "FBFX:NormItem", "BQItemID", std::to_string(bills1.at(1)));
        ASSERT_TRUE(norm);
        EXPECT_EQ(norm->GetAsString("Code"), "1-2");
        EXPECT_FALSE(Find(m.Get(), "FBFX:NormItem", "Code", "1-1"));
        EXPECT_EQ(Dangling(m.Get()), std::vector<std::string>{});
        EXPECT_EQ(Column(m.Get(), "CSXM:MeasureItem", "Code").size(), 1u);
    }
}

TEST_F(TofaImportHostTest, AFailedImportLeavesTheProjectAsItWas) {
    // A project whose template lacks the work scopes.
    std::string schema = tofa_test::ReadFile(fs::path(LUMO4_SOURCE_DIR) / "module-data/templates/Project.kiroschema");
    const std::size_t from = schema.find("table FBFX:BQWorkScope");
    schema.erase(from, schema.find("table ", from + 6) - from);
    const std::string project = BuildFromScratch("P.Kiro", schema);
    const std::string before = Dump(project);
    const std::string script = std::string(R"(form Lumo4ImportFromTofaForm
click acBrowser
file ")") + Takeoff("v1.Tofa", TakeoffV1(kGUID)) + R"("
click acImportFromTofa
prompt "导入Tofa文件失败!*"
expect acImportFromTofa.Enabled true
close cancel
)";
    const THostRun run = Import(project, script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Shows("FBFX:BQWorkScope")) << run.output;
    EXPECT_EQ(Dump(project), before);
}

TEST_F(TofaImportHostTest, RefusedFilesChangeNothing) {
    const std::string project = NewProject();
    const std::string before = Dump(project);
    const std::string script = std::string(R"(form Lumo4ImportFromTofaForm
click acBrowser
file ")") + Path("missing.Tofa") + R"("
prompt "您选择的文件不存在,请重新选择!"
file cancel
click acBrowser
file ")" + Takeoff("noid.Tofa", TakeoffV1("")) + R"("
prompt "选择导入的Tofa工程文件没有工程标识，请重新选择!"
expect edtTofaPath.Text ""
expect acImportFromTofa.Enabled false
expect acBrowser.Enabled true
close cancel
)";
    const THostRun run = Import(project, script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Dump(project), before);
}

TEST_F(TofaImportHostTest, AHostileFileEndsInAnErrorAndNothingIsWrittenBesideAFile) {
    const std::string project = NewProject();
    // A project in WAL mode, alone in its folder, imports as any other.
    fs::create_directories(dir / "takeoff");
    const std::string wal = Takeoff("takeoff/wal.Tofa", TakeoffV1(kGUID) + "PRAGMA journal_mode = WAL;");
    const THostRun imported = Import(project, WithFile(kFirstImport, wal));
    ASSERT_EQ(imported.status, 0) << imported.output;
    EXPECT_EQ(Column(Load(project).Get(), "FBFX:BQItem", "Code").size(), 3u);
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(dir / "takeoff")) beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"wal.Tofa"});

    // Bill items that repeat without end are refused when the file is opened.
    const std::string before = Dump(project);
    const std::string endless = Takeoff("endless.Tofa", TakeoffV1(kGUID) + R"(
ALTER TABLE "BillItem" RENAME TO "Rows";
CREATE VIEW "BillItem" AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n)
  SELECT "Rows".* FROM n, "Rows";
)");
    const THostRun run = Import(project, std::string(R"(form Lumo4ImportFromTofaForm
click acBrowser
file ")") + endless + R"("
prompt "打开当前选择的Tofa工程文件出错, 请重新选择文件!*"
expect acImportFromTofa.Enabled false
close cancel
)");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Dump(project), before);
}

// Rows the project cannot hold faithfully are refused with the message of a
// row that cannot be imported; the others are imported.
TEST_F(TofaImportHostTest, RowsWithoutAFiniteQuantityOrLinkedAcrossItemsAreRefused) {
    const std::string project = NewProject();
    const std::string file = Takeoff("unsound.Tofa", TakeoffV1(kGUID) + R"(
UPDATE "BillItem" SET "Quantity" = 9e999 WHERE "ID" = 6;
UPDATE "BillItem" SET "Quantity" = -9e999 WHERE "ID" = 4;
UPDATE "WorkItemNormItemSum" SET "Quantity" = 9e999 WHERE "ID" = 1004;
-- Bill item 1's norm item under bill item 2's work item.
UPDATE "WorkItemNormItemSum" SET "WorkItemID" = 21 WHERE "ID" = 1001;
)");
    const THostRun run = Import(project, std::string(R"(form Lumo4ImportFromTofaForm
click acBrowser
file ")") + file + R"("
prompt "记录[ 010502001001 矩形柱]不能导入, 程序会继续导入其它内容"
prompt "记录[ 011701001001 综合脚手架]不能导入, 程序会继续导入其它内容"
prompt "记录[ 1-1 平整]不能导入, 程序会继续导入其它内容"
prompt "记录[ 5-1 垫层]不能导入, 程序会继续导入其它内容"
click acImportFromTofa
prompt "导入Tofa工程文件完成!*"
close cancel
)");
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(project);
    EXPECT_EQ(Column(m.Get(), "FBFX:BQItem", "Code"), (std::vector<std::string>{"010101001001", "010401003001", "010501001001"}));
    EXPECT_EQ(Column(m.Get(), "FBFX:BQItem", "QuantityExpr"), (std::vector<std::string>{"100", "36.25", "10"}));
    EXPECT_EQ(Column(m.Get(), "CSXM:MeasureItem", "Code"), std::vector<std::string>{});
    EXPECT_EQ(Column(m.Get(), "FBFX:NormItem", "Code"), (std::vector<std::string>{"4-1", "12"}));
    EXPECT_EQ(Dangling(m.Get()), std::vector<std::string>{});
}

// Many rows that cannot be imported: the first few are shown one by one,
// the rest counted in one prompt.
TEST_F(TofaImportHostTest, ManyRowsThatCannotBeImportedEndInOneCountingPrompt) {
    const std::string project = NewProject();
    const std::string file = Takeoff("repeated.Tofa", TakeoffV1(kGUID) + R"(
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000)
INSERT INTO "BillItem" SELECT 1, '010101001001', '平整场地', 'm2', 100, NULL, 0, 1 FROM n;
)");
    std::string script = "form Lumo4ImportFromTofaForm\nclick acBrowser\nfile \"" + file + "\"\n";
    for (int i = 0; i < 5; ++i) script += "prompt \"记录[ 010101001001 平整场地]不能导入, 程序会继续导入其它内容\"\n";
    script += "prompt \"另有2995条记录不能导入, 程序已继续导入其它内容\"\n"
              "click acImportFromTofa\nprompt \"导入Tofa工程文件完成!*\"\nclose cancel\n";
    const THostRun run = Import(project, script);
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(project);
    EXPECT_EQ(Column(m.Get(), "FBFX:BQItem", "Code"),
              (std::vector<std::string>{"010101001001", "010401003001", "010501001001", "010502001001"}));
    EXPECT_EQ(Column(m.Get(), "FBFX:NormItem", "Code"), (std::vector<std::string>{"1-1", "4-1", "12", "5-1", "5-7"}));
}

TEST_F(TofaImportHostTest, WithoutTheServerTheCommandSaysWhy) {
    fs::remove(dir / "program" / "TofaIntf.dll");
    const std::string project = NewProject();
    const THostRun run = Import(project, "prompt \"导入Tofa文件失败!*\"\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Shows("TofaIntf.dll")) << run.output;
    EXPECT_EQ(run.HostLines(), std::vector<std::string>{"IgnoreLogRemark"});
}

TEST_F(TofaImportHostTest, NormPricingImportsNormItemsAndRunsTheAfterImportStep) {
    const std::string project = NewProject(true);
    const std::string refused = std::string(R"(form Lumo4ImportFromTofaForm
expect :TTBXImageTabSet.VisibleItems "定额子目"
expect tbxlbMsg.Caption "提示: 没有调整过的子目默认不显示。"
click acBrowser
file ")") + Takeoff("bill.Tofa", TakeoffV1(kGUID)) + R"("
prompt "定额模式的工程不能导入清单模式的Tofa文件，请重新选择"
click acBrowser
file ")" + Takeoff("norm.Tofa", TakeoffNorm(kGUID)) + R"("
click acImportFromTofa
prompt "导入Tofa工程文件完成!*"
close cancel
)";
    const THostRun run = Import(project, refused);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> lines = run.HostLines();
    // The first build's after-import operation; the second build's steel
    // step (nothing to adjust here) and other-cost runner.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DoAfterExecute 1"), SecondBuild() ? 0 : 1) << run.output;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "TYNOtherCostBaseRunner.Excute"), SecondBuild() ? 1 : 0) << run.output;
    ComPtr<IKiroModel> m = Load(project);
    EXPECT_EQ(Column(m.Get(), "FBFX:NormItem", "Code"), (std::vector<std::string>{"1-1", "7"}));
    EXPECT_EQ(FindTable(m.Get(), "InvisibleOption").As<IKiroPropTable>()->GetAsString("TofaFileID"), kGUID);
}

// With an actual steel quantity and a norm library that has no
// steel-adjustment item, the second build's norm-mode import fails
// whole: nothing is written and the file's identity is not saved.
TEST_F(TofaImportHostTest, AFailingSteelStepLeavesANormModeImportUnsaved) {
    const std::string project = NewProject(true);
    {
        ComPtr<IKiroModel> m = KiroEngine().LoadModel(project);
        GetOptionTable(m.Get())->SetAsFloat("ActualSteelQuantity", 3.5);
        KiroEngine().SaveModel(m.Get(), project);
    }
    DropSteelAdjustItem(dir / "program" / "NormDB" / "1.Kiro");
    const std::string before = Dump(project);
    const THostRun run = Import(project, std::string(R"(form Lumo4ImportFromTofaForm
click acBrowser
file ")") + Takeoff("norm.Tofa", TakeoffNorm(kGUID)) + R"("
click acImportFromTofa
prompt "*"
close cancel
)");
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(project);
    const std::string fileID = FindTable(m.Get(), "InvisibleOption").As<IKiroPropTable>()->GetAsString("TofaFileID");
    if (SecondBuild()) {
        EXPECT_EQ(Dump(project), before) << run.output;
        EXPECT_EQ(fileID, "");
        EXPECT_FALSE(run.Shows("TYNOtherCostBaseRunner.Excute"));
    } else {
        EXPECT_EQ(fileID, kGUID);
    }
}

// A file whose preview fails half-way (its work items cannot be read) has
// already compared its items with the last import; nothing of that reaches
// the next file the dialog opens, whose append deletes no item.
TEST_F(TofaImportHostTest, AFileRefusedHalfWayLeavesNothingToTheNextOne) {
    const std::string project = NewProject();
    const THostRun first = Import(project, ImportAllScript(Takeoff("v1.Tofa", TakeoffV1(kGUID))));
    ASSERT_EQ(first.status, 0) << first.output;
    const std::string broken = Takeoff("broken.Tofa", TakeoffV1(kGUID) +
                                                          "UPDATE \"BillItem\" SET \"BillItemCode\" = '010401003009' WHERE \"ID\" = 2;\n"
                                                          "DROP TABLE \"BillWorkItem\";\n");
    const std::string other = Takeoff("other.Tofa", TakeoffV1("{9D2F4A61-0C3B-4E7A-B815-26F0E9C4D7A3}"));
    const THostRun run = Import(project, "form Lumo4ImportFromTofaForm\nclick acBrowser\nfile \"" + broken +
                                             "\"\nprompt \"打开当前选择的Tofa工程文件出错, 请重新选择文件!*\"\n"
                                             "expect acImportFromTofa.Enabled false\nclick acBrowser\nfile \"" + other +
                                             "\"\nconfirm \"与上一次导入的不是同一文件，是否删除已存在的清单项？\" no\n"
                                             "click acImportFromTofa\nprompt \"导入Tofa工程文件完成!*\"\nclose cancel\n");
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(project);
    std::vector<std::string> codes = Column(m.Get(), "FBFX:BQItem", "Code");
    std::sort(codes.begin(), codes.end());
    // The first import's four bill items and the appended four.
    EXPECT_EQ(codes, (std::vector<std::string>{"010101001001", "010101001001", "010401003001", "010401003001",
                                               "010501001001", "010501001001", "010502001001", "010502001001"}));
    EXPECT_EQ(Dangling(m.Get()), std::vector<std::string>{});
}

// Re-imported with a new description and quantity, a measure item that no
// project measure item was chosen for (the project's "综合脚手架" does not
// hold "综合脚手架(新)") updates the item the last import made.
TEST_F(TofaImportHostTest, AChangedMeasureItemWithoutAChosenItemIsWritten) {
    const std::string project = NewProject();
    const THostRun first = Import(project, ImportAllScript(Takeoff("v1.Tofa", TakeoffV1(kGUID))));
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_EQ(Column(Load(project).Get(), "CSXM:MeasureItem", "Description"), std::vector<std::string>{"综合脚手架"});
    const std::string changed =
        Takeoff("v3.Tofa", TakeoffV1(kGUID) + "UPDATE \"BillItem\" SET \"BillItemName\" = '综合脚手架(新)', \"Quantity\" = 2 "
                                              "WHERE \"ID\" = 4;\n");
    const THostRun run = Import(project, "form Lumo4ImportFromTofaForm\nclick acBrowser\nfile \"" + changed +
                                             "\"\nexpect MeasureItemGrid.Cell[5,1] \"综合脚手架(新)\"\n"
                                             "expect MeasureItemGrid.Cell[2,1] \"2\"\nexpect MeasureItemGrid.Cell[1,1] \"T\"\n"
                                             "click acImportFromTofa\nprompt \"导入Tofa工程文件完成!*\"\nclose cancel\n");
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(project);
    EXPECT_EQ(Column(m.Get(), "CSXM:MeasureItem", "Description"), std::vector<std::string>{"综合脚手架(新)"});
    EXPECT_EQ(Column(m.Get(), "CSXM:MeasureItem", "QuantityExpr"), std::vector<std::string>{"2"});
    EXPECT_EQ(Column(m.Get(), "CSXM:NormItem", "Code"), std::vector<std::string>{"1-2"});
    EXPECT_EQ(Dangling(m.Get()), std::vector<std::string>{});
}

// A packed project's norm item of the project's own library 1, item 101,
// is entered from the library (the first build asks by "[1].[101]", the
// second by its code), its conversion applied in the first build. The
// preview shows the unit and the quantity the project receives, and the
// unpacked copy of the file is gone when the dialog is.
TEST_F(TofaImportHostTest, APackedNormItemComesFromTheProjectsLibraryAsThePreviewShowsIt) {
    const std::string project = NewProject(true);
    const std::string packed = BuildFromScratch("norm.Tofa9", PackedNormProject(kGUID));
    const THostRun run = Import(project, "form Lumo4ImportFromTofaForm\nclick acBrowser\nfile \"" + packed +
                                             "\"\nexpect NormItemGrid.Cell[3,1] \"1-1\"\n"
                                             "expect NormItemGrid.Cell[5,1] \"m2\"\n"
                                             "expect NormItemGrid.Cell[6,1] \"" + (SecondBuild() ? "22.105" : "22.105 * 100") +
                                             "\"\nclick acImportFromTofa\nprompt \"导入Tofa工程文件完成!*\"\nclose cancel\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(run.Shows("无法识别的换算信息")) << run.output;
    ComPtr<IKiroModel> m = Load(project);
    ComPtr<IKiroTable> norms = FindTable(m.Get(), "FBFX:NormItem");
    ASSERT_EQ(norms->GetRecordCount(), 1);
    ComPtr<IKiroRecord> norm = norms->GetRecord(0);
    EXPECT_EQ(norm->GetAsString("Code"), "1-1");
    EXPECT_EQ(norm->GetAsString("Description"), "平整");
    EXPECT_EQ(norm->GetAsInteger("NormItemType"), 0);
    EXPECT_EQ(norm->GetAsInteger("DBID"), 1);
    EXPECT_EQ(norm->GetAsInteger("DBItemID"), 101);
    EXPECT_EQ(norm->GetAsString("Unit"), "100m2");
    EXPECT_EQ(norm->GetExpression("QuantityExpr"), SecondBuild() ? "22.105" : "22.105 * 100");
    const std::vector<std::string> lines = run.HostLines();
    const std::string applied = "ConvInfoParser.Apply FBFX:NormItem " + std::to_string(norm->GetID()) + " R*1.1";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), applied), SecondBuild() ? 0 : 1) << run.output;
    EXPECT_EQ(TempFolders(), std::vector<std::string>{});
}

// The measure grid names the project measure item a takeoff measure item
// was tied to by its description.
TEST_F(TofaImportHostTest, TheMeasureGridShowsTheChosenProjectMeasureItem) {
    const std::string project =
        Build("P.Lumo4", "rows CSXM:MeasureItem\n  row ID=7 Code=011701001001 Description=综合脚手架(地上) Unit=项 QuantityExpr=1\n");
    const THostRun run = Import(project, "form Lumo4ImportFromTofaForm\nclick acBrowser\nfile \"" +
                                             Takeoff("v1.Tofa", TakeoffV1(kGUID)) +
                                             "\"\nexpect MeasureItemGrid.Cell[3,1] \"综合脚手架(地上)\"\nclose cancel\n");
    ASSERT_EQ(run.status, 0) << run.output;
}

// A packed project that lacks what its pricing mode reads is refused when
// it is opened, naming what is missing, and leaves the project and the
// program folder as they were; no prompt shows a source file or an
// assertion.
TEST_F(TofaImportHostTest, APackedProjectLackingWhatItsModeReadsIsRefusedNamingIt) {
    struct Case {
        const char* name;
        bool normProject;
        std::vector<std::string> drop;
        const char* why;
    };
    const Case cases[] = {
        {"no Rimo", true, {"database Rimo", "table NormItem", "table ConvInfo"}, "Tofa工程文件错误,缺少数据库[Rimo]"},
        {"no norm items", true, {"table NormItem"}, "Tofa工程文件错误,数据库[Rimo]缺少数据表[NormItem]"},
        {"no options", true, {"database Option", "proptable Option"}, "Tofa工程文件错误,缺少属性表[Option]"},
        {"no Lumo", false, {}, "Tofa工程文件错误,缺少数据库[Lumo]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Path("P.Lumo4"));
        const std::string project = NewProject(c.normProject);
        const std::string before = Dump(project);
        std::string schema = PackedNormProject(kGUID, c.drop);
        if (!c.normProject) {  // a bill-mode file: "EstiStyle" other than 3
            const std::size_t at = schema.find("EstiStyle integer 3");
            schema.replace(at, 19, "EstiStyle integer 1");
        }
        const std::string packed = BuildFromScratch("bad.Tofa9", schema);
        const THostRun run = Import(project, "form Lumo4ImportFromTofaForm\nclick acBrowser\nfile \"" + packed +
                                                 "\"\nprompt \"打开当前选择的Tofa工程文件出错, 请重新选择文件!\\n\\r详细信息:" + c.why +
                                                 "\"\nexpect acImportFromTofa.Enabled false\nclose cancel\n");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_FALSE(run.Shows("Assertion")) << run.output;
        EXPECT_FALSE(run.Shows(".cpp")) << run.output;
        EXPECT_EQ(Dump(project), before);
        EXPECT_EQ(TempFolders(), std::vector<std::string>{});
    }
}

// tofadump reads a packed project from an unpacked copy and removes it.
TEST_F(TofaImportHostTest, TofadumpLeavesNoUnpackedCopy) {
    const std::string packed = BuildFromScratch("norm.Tofa9", PackedNormProject(kGUID));
    const THostRun run = Shell(Bin("tofadump") + " --program-folder " + Path("program") + " " + packed);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Shows("Rimo/NormItem: 1")) << run.output;
    EXPECT_EQ(TempFolders(), std::vector<std::string>{});
}

// The preview's tool buttons as a user clicks them on a first import: ticks
// change on the page shown only, and the filters show the ticked rows, the
// changed rows (none on a first import) and all rows again.
TEST_F(TofaImportHostTest, ThePreviewsToolButtonsTickAndFilterThePageShown) {
    const std::string project = NewProject();
    const std::string before = Dump(project);
    const std::string script = std::string(R"(form Lumo4ImportFromTofaForm
expect tbxlbMsg.Caption "提示: 没有调整过的清单默认不显示。"
expect tbiBQItemSelectAll.Caption "全部选择"
expect tbiBQItemCancelAll.Caption "全部取消"
expect tbiBQItemDisplaySelected.Caption "只显示选择的项"
expect tbiBQItemDisplayDiff.Caption "只显示不同的项"
expect tbiBQItemDisplayAll.Caption "显示所有的项"
click acBrowser
file ")") + Takeoff("v1.Tofa", TakeoffV1(kGUID)) + R"("
expect BQItemGrid.RowCount "10"
expect BQItemGrid.Cell[1,1] "T"
click tbiBQItemCancelAll
expect tbiBQItemCancelAll.Checked true
expect tbiBQItemDisplayAll.Checked false
expect BQItemGrid.Cell[1,1] "F"
expect BQItemGrid.Cell[1,2] "F"
expect BQItemGrid.Cell[1,9] "F"
select pgcGrid "措施项目"
expect MeasureItemGrid.Cell[1,1] "T"
expect MeasureItemGrid.Cell[1,2] "T"
select pgcGrid "清单项目"
tick BQItemGrid 1 3
expect BQItemGrid.Cell[1,4] "T"
click tbiBQItemDisplaySelected
expect tbiBQItemDisplaySelected.Checked true
expect tbiBQItemCancelAll.Checked false
expect BQItemGrid.RowCount "4"
expect BQItemGrid.Cell[3,1] "010401003001"
click tbiBQItemDisplayAll
expect tbiBQItemDisplayAll.Checked true
expect BQItemGrid.RowCount "10"
click tbiBQItemSelectAll
expect tbiBQItemSelectAll.Checked true
expect BQItemGrid.Cell[1,1] "T"
expect BQItemGrid.Cell[1,9] "T"
click tbiBQItemDisplayDiff
expect tbiBQItemDisplayDiff.Checked true
expect BQItemGrid.RowCount "1"
close cancel
)";
    const THostRun run = Import(project, script);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Dump(project), before);
}


// A norm-mode takeoff imported again: only its changed and new norm items
// show, as the comparison with the last import marked them.
TEST_F(TofaImportHostTest, ANormProjectImportedAgainShowsItsChangedAndNewNormItems) {
    const std::string project = NewProject(true);
    const std::string first = std::string(R"(form Lumo4ImportFromTofaForm
click acBrowser
file ")") + Takeoff("norm.Tofa", TakeoffNorm(kGUID)) + R"("
click acImportFromTofa
prompt "导入Tofa工程文件完成!*"
close cancel
)";
    const THostRun run1 = Import(project, first);
    ASSERT_EQ(run1.status, 0) << run1.output;
    const std::string changed = TakeoffNorm(kGUID) + R"(
UPDATE "NormItem" SET "Quantity" = 5 WHERE "ID" = 1;
INSERT INTO "NormItem" VALUES (3, NULL, '1-2', '挖土', 'm3', 1, 102);
)";
    const std::string second = std::string(R"(form Lumo4ImportFromTofaForm
click acBrowser
file ")") + Takeoff("norm2.Tofa", changed) + R"("
expect tbiNormDisplayDiff.Checked true
expect NormItemGrid.RowCount "3"
click tbiNormDisplayAll
expect NormItemGrid.RowCount "4"
close cancel
)";
    const THostRun run2 = Import(project, second);
    ASSERT_EQ(run2.status, 0) << run2.output;
}

}  // namespace
