// The same-kind project import run by the host: a packed bill-priced source
// into a bill-priced project (append and clear, both price choices), a
// ".Rimo9" into a norm-priced project, refusals, failures and repeated runs.

#include <gmock/gmock.h>

#include <tuple>

#include "KiroEngine.h"
#include "ProjFileHost.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Titles with a root, an installation-fee title without real norm items (it
// is dropped) and one with one (kept); a bill item under each; norm items
// with lead and main-norm links, a type-300 norm item, details; a mixed
// resource; a measure title with an item and a measure norm item whose
// main-norm link names a divisional-works norm item.
const char* kSourceRows = R"(
rows Resource
  row ID=1 Code=R1 Description=钢筋 Unit=t CostTypeID=2 BudgetPrice=4000 MarketPrice=4500 DBID=5
  row ID=2 Code=R2 Description=人工 Unit=工日 CostTypeID=1 BudgetPrice=100 DBID=5
  row ID=3 Code=MIX Description=砂浆 Unit=m3 CostTypeID=2 DBID=5
rows MixResLMM
  row ID=1 MasterResID=3 ResID=1 Quantity=0.5
rows FBFX:BQItemTitle
  row ID=4 PID=5 Code=0101 Description=土方
  row ID=5 PID=0 Code=01 Description=土建
  row ID=6 PID=0 Code=安装费用 Description=空的安装费用
  row ID=7 PID=0 Code=安装费用 Description=安装费用
rows FBFX:BQItem
  row ID=1 BQItemTitleID=4 Code=010101001001 Description=挖土方 Unit=m3 QuantityExpr=10*2 TradeSummaryID=1
  row ID=2 BQItemTitleID=6 Code=030101001001 Description=安装 Unit=台 QuantityExpr=1
rows FBFX:BQItem.QuantityVarList
  row ID=1 BQItemID=1 Name=L Value=2*3
rows FBFX:NormItem
  row ID=11 BQItemID=1 Code=A1-1 Description=人工挖土 Unit=m3 QuantityExpr=20 MainNormItemID=12 TradeSummaryID=1
  row ID=12 BQItemID=1 Code=A1-2 Description=运土 Unit=m3 QuantityExpr=5 LeadNormItemID=11
  row ID=13 BQItemID=1 Code=X Description=钢筋 Unit=t NormItemType=300 ResID=1
  row ID=14 BQItemID=2 NormItemTitleID=7 Code=C1 Description=安装 Unit=台 NormItemType=0
  row ID=15 BQItemID=2 NormItemTitleID=6 Code=C2 Description=安装费 Unit=项 NormItemType=100
rows FBFX:LMMDetail
  row ID=1 NormItemID=11 ResID=2 BudgetBaseQuantity=0.5
rows CSXM:MeasureItemTitle
  row ID=1 PID=0 Code=1 Description=措施
rows CSXM:MeasureItem
  row ID=1 MeasureItemTitleID=1 Code=011701001 Description=脚手架 Unit=项
rows CSXM:NormItem
  row ID=1 MeasureItemID=1 Code=B1 Description=脚手架搭设 FBFXMainNormItemID=11
rows Option
  set ActualSteelQuantity 12.5
)";

const char* kTargetRows = R"(
rows Resource
  row ID=1 Code=R1 Description=钢筋 Unit=t CostTypeID=2 BudgetPrice=4000 MarketPrice=4200 DBID=5
rows FBFX:BQItemTitle
  row ID=1 PID=0 Code=99 Description=自有
rows FBFX:BQItem
  row ID=1 BQItemTitleID=1 Code=own Description=自有清单 Unit=m QuantityExpr=1
rows FBFX:NormItem
  row ID=1 BQItemID=1 Code=own Description=自有子目
rows FBFX:LMMDetail
  row ID=1 NormItemID=1 ResID=1
)";

std::string ImportScript(int dataSetting, int marketPrice, const std::string& file, const std::string& done) {
    return "file \"" + file + "\"\nform Lumo4ImportSettingForm\nselect rgDataSetting #" + std::to_string(dataSetting) +
           "\nselect rgMarketPrice #" + std::to_string(marketPrice) + "\nclick btnOK\nprompt \"" + done + "\"\n";
}

const std::string kBillDone = "分部分项工程量清单与措施项目清单导入成功！*";
const std::string kFailed = "导入失败！如果导入的是不同版本的工程文件，请先升级到当前版本！";
// kFailed with its cause on the next line.
std::string FailedBecause(const std::string& cause) { return kFailed + "\\n\\r详细信息: " + cause; }

class SameKindImportTest : public ProjFileHostTest {
protected:
    void SetUp() override {
        ProjFileHostTest::SetUp();
        source = Build("source.Lumo4", kSourceRows);
        target = Build("target.Kiro", kTargetRows);
    }
    std::string source, target;
};

TEST_F(SameKindImportTest, AppendCopiesEveryRecordWithItsLinksAfterTheProjectsOwn) {
    const THostRun run = Host(target, ImportScript(1, 0, source, kBillDone), "import-proj");
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(target);
    EXPECT_THAT(DanglingLinks(m.Get()), IsEmpty());

    // Titles: the source root is dropped (the source has titles), its
    // top-level titles go under the project's root, children follow their
    // parents' copies, the empty installation-fee title is not imported.
    EXPECT_THAT(Column(m.Get(), "FBFX:BQItemTitle", "Code"), ElementsAre("<null>", "99", "01", "0101", "安装费用"));
    ComPtr<IKiroRecord> top = Find(m.Get(), "FBFX:BQItemTitle", "Code", "01");
    EXPECT_EQ(top->GetAsInteger("PID"), 0);
    EXPECT_EQ(Find(m.Get(), "FBFX:BQItemTitle", "Code", "0101")->GetAsInteger("PID"), top->GetID());
    EXPECT_EQ(Find(m.Get(), "FBFX:BQItemTitle", "Code", "安装费用")->GetAsInteger("PID"), 0);

    // Items and norm items in source order after the project's own, with
    // new identifiers and links among the copies.
    EXPECT_THAT(Column(m.Get(), "FBFX:BQItem", "Code"), ElementsAre("own", "010101001001", "030101001001"));
    ComPtr<IKiroRecord> item = Find(m.Get(), "FBFX:BQItem", "Code", "010101001001");
    EXPECT_EQ(item->GetAsInteger("BQItemTitleID"), Find(m.Get(), "FBFX:BQItemTitle", "Code", "0101")->GetID());
    EXPECT_TRUE(Find(m.Get(), "FBFX:BQItem", "Code", "030101001001")->IsNull("BQItemTitleID"));
    EXPECT_EQ(item->GetExpression("QuantityExpr"), "10*2");
    EXPECT_DOUBLE_EQ(item->GetAsFloat("QuantityExpr"), 20);
    EXPECT_THAT(Column(m.Get(), "FBFX:BQItem.QuantityVarList", "Value"), ElementsAre("2*3"));
    EXPECT_THAT(Column(m.Get(), "FBFX:NormItem", "Code"), ElementsAre("own", "A1-1", "A1-2", "R1", "C1", "C2"));
    ComPtr<IKiroRecord> n1 = Find(m.Get(), "FBFX:NormItem", "Code", "A1-1");
    ComPtr<IKiroRecord> n2 = Find(m.Get(), "FBFX:NormItem", "Code", "A1-2");
    EXPECT_NE(n1->GetID(), 11);
    EXPECT_EQ(n1->GetAsInteger("BQItemID"), item->GetID());
    EXPECT_EQ(n1->GetAsInteger("MainNormItemID"), n2->GetID());
    EXPECT_EQ(n2->GetAsInteger("LeadNormItemID"), n1->GetID());
    EXPECT_EQ(n1->GetExpression("QuantityExpr"), "20");
    EXPECT_EQ(n1->GetAsInteger("TradeSummaryID"), 1);
    // The type-300 norm item takes the code of its resource's copy.
    EXPECT_EQ(Find(m.Get(), "FBFX:NormItem", "Code", "R1")->GetAsInteger("ResID"), 1);
    ComPtr<IKiroRecord> detail = FindTable(m.Get(), "FBFX:LMMDetail")->GetRecord(1);
    EXPECT_EQ(detail->GetAsInteger("NormItemID"), n1->GetID());
    EXPECT_EQ(detail->GetAsInteger("BQItemID"), item->GetID());
    EXPECT_EQ(Find(m.Get(), "Resource", "ID", detail->GetAsString("ResID"))->GetAsString("Code"), "R2");
    EXPECT_EQ(Find(m.Get(), "CSXM:NormItem", "Code", "B1")->GetAsInteger("FBFXMainNormItemID"), n1->GetID());
    EXPECT_EQ(Find(m.Get(), "CSXM:MeasureItemTitle", "Code", "1")->GetAsInteger("PID"), 0);

    // The project's equal resource stands for the source's; with the
    // project's prices chosen its market price stays.
    EXPECT_THAT(Column(m.Get(), "Resource", "Code"), ElementsAre("R1", "R2", "MIX"));
    EXPECT_EQ(Find(m.Get(), "Resource", "Code", "R1")->GetAsFloat("MarketPrice"), 4200);
    ComPtr<IKiroRecord> mix = Find(m.Get(), "MixResLMM", "ResID", "1");
    EXPECT_EQ(mix->GetAsInteger("MasterResID"), Find(m.Get(), "Resource", "Code", "MIX")->GetID());

    EXPECT_EQ(GetOptionTable(m.Get())->GetAsString("ActualSteelQuantity"), "12.5");
    // The host's operations after the transfer, in their order (the first
    // line of each per-record one), then the end of the command.
    std::vector<std::string> after;
    bool transferDone = false;
    auto operation = [](const std::string& line) { return line.substr(0, line.find(' ')); };
    for (const std::string& line : run.HostLines()) {
        transferDone |= line.rfind("HandleNormCodes", 0) == 0;
        if (!transferDone) continue;
        if (after.empty() || operation(after.back()) != operation(line) || operation(line) == "HandleNormCodes")
            after.push_back(line);
    }
    EXPECT_THAT(after, ElementsAre("HandleNormCodes FBFX:NormItem", "HandleNormCodes CSXM:NormItem",
                                   "AdjustNormItemType CSXM:NormItem 1", "DealSignleResMarketRate 1 0",
                                   ImportEndLines()[0], ImportEndLines()[1], "IgnoreLogRemark"));
    EXPECT_TRUE(run.Shows("[script] [prompt] 分部分项工程量清单与措施项目清单导入成功！注意：在报表预览界面执行导入后，报表不会立即刷新！"));
}

// A project whose items have no title of their own gets one over them
// before the titled items of the source come in beside it.
TEST_F(SameKindImportTest, AProjectsUntitledItemsGetATitleBeforeTheImport) {
    const std::string untitled = Build("untitled.Kiro", R"(
rows FBFX:BQItem
  row ID=1 Code=own Description=自有清单 Unit=m QuantityExpr=1
rows CSXM:MeasureItem
  row ID=1 Code=ownm Description=自有措施 Unit=项
)");
    const THostRun run = Host(untitled, ImportScript(1, 0, source, kBillDone), "import-proj");
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(untitled);
    EXPECT_THAT(DanglingLinks(m.Get()), IsEmpty());
    for (const auto& [items, titles, link, code] :
         {std::tuple{"FBFX:BQItem", "FBFX:BQItemTitle", "BQItemTitleID", "own"},
          std::tuple{"CSXM:MeasureItem", "CSXM:MeasureItemTitle", "MeasureItemTitleID", "ownm"}}) {
        SCOPED_TRACE(items);
        ComPtr<IKiroRecord> own = Find(m.Get(), items, "Code", code);
        ASSERT_TRUE(own);
        ASSERT_FALSE(own->IsNull(link));
        ComPtr<IKiroRecord> title = FindTable(m.Get(), titles)->FindRecord(own->GetAsInteger(link));
        ASSERT_TRUE(title);
        EXPECT_NE(title->GetID(), 0);
        EXPECT_EQ(title->GetAsInteger("PID"), 0);
        EXPECT_TRUE(title->IsNull("Code"));
    }
    EXPECT_THAT(Column(m.Get(), "FBFX:BQItemTitle", "Code"), ElementsAre("<null>", "<null>", "01", "0101", "安装费用"));
}

TEST_F(SameKindImportTest, ClearReplacesTheItemsAndKeepsRootTitlesAtZero) {
    const THostRun run = Host(target, ImportScript(0, 1, source, kBillDone), "import-proj");
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(target);
    EXPECT_THAT(DanglingLinks(m.Get()), IsEmpty());
    EXPECT_THAT(Column(m.Get(), "FBFX:BQItemTitle", "Code"), ElementsAre("<null>", "01", "0101", "安装费用"));
    EXPECT_EQ(FindTable(m.Get(), "FBFX:BQItemTitle")->GetRecord(0)->GetID(), 0);
    EXPECT_EQ(FindTable(m.Get(), "CSXM:MeasureItemTitle")->GetRecord(0)->GetID(), 0);
    EXPECT_THAT(Column(m.Get(), "FBFX:BQItem", "Code"), ElementsAre("010101001001", "030101001001"));
    EXPECT_THAT(Column(m.Get(), "FBFX:NormItem", "Code"), ElementsAre("A1-1", "A1-2", "R1", "C1", "C2"));
    EXPECT_EQ(FindTable(m.Get(), "FBFX:LMMDetail")->GetRecordCount(), 1);  // the project's own went with its norm item
    // The imported file's market price; its library stays recorded.
    ComPtr<IKiroRecord> r1 = Find(m.Get(), "Resource", "Code", "R1");
    EXPECT_EQ(r1->GetAsFloat("MarketPrice"), 4500);
    EXPECT_EQ(r1->GetAsInteger("DBID"), 5);
    EXPECT_EQ(Find(m.Get(), "FBFX:NormItem", "Code", "A1-1")->GetAsInteger("TradeSummaryID"), 1);
}

// The copies' gross-rate templates: the source's where the project has it,
// none where the source has none, else the project's option (a measure item
// only when priced as a whole, EstiStyle 2, by its own option); a bill item's
// inner template is cleared.
TEST_F(SameKindImportTest, CopiesTakeTheSourcesTemplateOrTheProjectsOption) {
    const std::string from = Build("templates.Lumo4", R"(
rows FBFX:BQItemTitle
  row ID=1 PID=0 Code=01 Description=土建
rows FBFX:BQItem
  row ID=1 BQItemTitleID=1 Code=B1 GrossRateTempletID=3 InnerGrossRateTempletID=9
  row ID=2 BQItemTitleID=1 Code=B2 GrossRateTempletID=8 InnerGrossRateTempletID=9
rows FBFX:NormItem
  row ID=1 BQItemID=1 Code=N1 GrossRateTempletID=3
  row ID=2 BQItemID=1 Code=N2 GrossRateTempletID=8
  row ID=3 BQItemID=2 Code=N3
rows CSXM:MeasureItemTitle
  row ID=1 PID=0 Code=1 Description=措施
rows CSXM:MeasureItem
  row ID=1 MeasureItemTitleID=1 Code=M1 EstiStyle=2 GrossRateTempletID=8
  row ID=2 MeasureItemTitleID=1 Code=M2 EstiStyle=1 GrossRateTempletID=8
)");
    const std::string into = Build("templates.Kiro", R"(
rows GrossRateTempletDict
  row ID=3 Description=建筑
  row ID=4 Description=装饰
rows Option
  set GrossRateTempletID 4
  set CSXMGrossRateTempletID 3
)");
    const THostRun run = Host(into, ImportScript(0, 0, from, kBillDone), "import-proj");
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(into);
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"FBFX:BQItem", "B1", "3"},   {"FBFX:BQItem", "B2", "4"},         {"FBFX:NormItem", "N1", "3"},
        {"FBFX:NormItem", "N2", "4"}, {"FBFX:NormItem", "N3", "<null>"}, {"CSXM:MeasureItem", "M1", "3"},
        {"CSXM:MeasureItem", "M2", "8"}};
    for (const auto& [table, code, templet] : cases) {
        ComPtr<IKiroRecord> rec = Find(m.Get(), table, "Code", code);
        ASSERT_TRUE(rec) << code;
        EXPECT_EQ(rec->IsNull("GrossRateTempletID") ? "<null>" : rec->GetAsString("GrossRateTempletID"), templet)
            << code;
    }
    for (const char* code : {"B1", "B2"})
        EXPECT_TRUE(Find(m.Get(), "FBFX:BQItem", "Code", code)->IsNull("InnerGrossRateTempletID")) << code;
}

TEST_F(SameKindImportTest, RepeatedRunsLinkEachRunsCopiesAmongThemselves) {
    // The project itself is packed too, and saved packed again.
    const std::string packedTarget = Build("target.Lumo4", kTargetRows);
    const std::string script = ImportScript(1, 0, source, kBillDone);
    const THostRun run = Host(packedTarget, script + script, "import-proj", "--repeat 2");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(IsKiroFile(packedTarget));
    ComPtr<IKiroModel> m = Load(packedTarget);
    EXPECT_THAT(Column(m.Get(), "FBFX:NormItem", "Code"),
                ElementsAre("own", "A1-1", "A1-2", "R1", "C1", "C2", "A1-1", "A1-2", "R1", "C1", "C2"));
    EXPECT_THAT(DanglingLinks(m.Get()), IsEmpty());
    for (int copy = 0; copy < 2; ++copy) {
        ComPtr<IKiroRecord> n1 = Find(m.Get(), "FBFX:NormItem", "Code", "A1-1", copy);
        ComPtr<IKiroRecord> n2 = Find(m.Get(), "FBFX:NormItem", "Code", "A1-2", copy);
        ASSERT_TRUE(n1 && n2);
        EXPECT_EQ(n1->GetAsInteger("MainNormItemID"), n2->GetID()) << copy;
        EXPECT_EQ(n2->GetAsInteger("LeadNormItemID"), n1->GetID()) << copy;
        EXPECT_EQ(n1->GetExpression("QuantityExpr"), "20") << copy;
    }
}

TEST_F(SameKindImportTest, AFailureMidTransferRollsEverythingBack) {
    // A type-300 norm item whose resource does not exist.
    const std::string broken =
        Build("broken.Lumo4", std::string(kSourceRows) +
                                  "rows FBFX:NormItem\n  row ID=16 BQItemID=1 Code=Y NormItemType=300 ResID=99\n");
    const std::string before = Dump(target);
    const THostRun run = Host(target, "file \"" + broken +
                                          "\"\nform Lumo4ImportSettingForm\nselect rgDataSetting #0\nclick btnOK\nprompt \"" +
                                          FailedBecause("record 16 of table \\\"FBFX:NormItem\\\": the type-300 norm "
                                                        "item names no resource of the file (ResID=99)") +
                                          "\"\n",
                              "import-proj");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Dump(target), before);
    EXPECT_FALSE(run.Shows("IgnoreLogRemark"));
    EXPECT_FALSE(run.Shows("导入成功"));

    // A damaged rule file fails the same way.
    const fs::path modules = dir / "modules";
    fs::copy(moduleFolder, modules, fs::copy_options::recursive);
    std::ofstream(modules / "LumoToLumo.xfr") << "<DataTransfer version=\"1\"><Table source=";
    moduleFolder = modules.string() + "/";
    const THostRun damaged = Host(target, "file \"" + source +
                                              "\"\nform Lumo4ImportSettingForm\nclick btnOK\nprompt \"" + FailedBecause("*") + "\"\n",
                                  "import-proj");
    ASSERT_EQ(damaged.status, 0) << damaged.output;
    EXPECT_EQ(Dump(target), before);
}

TEST_F(SameKindImportTest, RefusedFilesAndCancelledDialogsChangeNothing) {
    const std::string otherLibrary = Build("other.Lumo4", "rows Option\n  set NormDBID 2\n");
    const std::string normPriced = Build("norm.Lumo4", "", true);
    const std::string text = Write("text.Kiro", "neither a model file nor a packed project");
    const std::string foreign = Zip("foreign.Lumo4", {{"LumoIntf.Kiro", "not a model"}});
    const std::string noModel = Zip("nomodel.Lumo4", {{"readme.txt", "x"}});
    const std::string upward = Zip("upward.Lumo4", {{"../x", "x"}, {"LumoIntf.Kiro", "x"}});
    const std::string absolute = Zip("absolute.Lumo4", {{"/x", "x"}, {"LumoIntf.Kiro", "x"}});
    std::string truncated = Path("truncated.Lumo4");
    {
        std::ifstream in(source, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    const std::string optionless = BuildFromScratch("optionless.Lumo4", "database BusinessDB\ntable Resource\n  key ID\n");
    struct Case {
        std::string name;
        std::string script;
    };
    const std::string open = "无法打开工程文件“";
    const std::vector<Case> cases = {
        {"other library", "file \"" + otherLibrary + "\"\nprompt \"定额库不同，请重新选择！\"\n"},
        {"other kind", "file \"" + normPriced + "\"\nprompt \"只能导入相同类型的工程文件\"\n"},
        {"file cancelled", "file cancel\n"},
        {"settings cancelled", "file \"" + source + "\"\nform Lumo4ImportSettingForm\nclick btnCancel\n"},
        {"neither", "file \"" + text + "\"\nprompt \"" + open + text + "”：*\"\n"},
        {"foreign", "file \"" + foreign + "\"\nprompt \"" + open + foreign + "”：*\"\n"},
        {"no model", "file \"" + noModel + "\"\nprompt \"" + open + noModel + "”：*\"\n"},
        {"upward entry", "file \"" + upward + "\"\nprompt \"" + open + upward + "”：*\"\n"},
        {"absolute entry", "file \"" + absolute + "\"\nprompt \"" + open + absolute + "”：*\"\n"},
        {"truncated", "file \"" + truncated + "\"\nprompt \"" + open + truncated + "”：*\"\n"},
        {"no options", "file \"" + optionless + "\"\nprompt \"" + open + optionless + "”：*\"\n"},
    };
    const std::string before = Dump(target);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const THostRun run = Host(target, c.script, "import-proj");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_FALSE(run.Shows("IgnoreLogRemark")) << run.output;
        EXPECT_FALSE(run.Shows("DoAfterExecute")) << run.output;
        EXPECT_EQ(Dump(target), before);
    }
    // Nothing was unpacked outside the program folder's "Temp", and nothing stays there.
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "program" / "x"));
    EXPECT_FALSE(fs::exists(dir / "program" / "Temp" / "x"));
    for (const auto& entry : fs::directory_iterator(dir / "program"))
        EXPECT_TRUE(entry.path().filename() == "Temp" || entry.path().filename() == "NormDB") << entry.path();
}

// Norm-priced projects take ".Rimo9" files; the measure norm items come
// along only when both sides have a measure norm-item table.
TEST_F(SameKindImportTest, NormPricedProjectsTakeRimoFiles) {
    const char* rows = R"(
rows FBFX:NormItemTitle
  row ID=1 PID=0 Code=1 Description=建筑
rows FBFX:NormItem
  row ID=1 NormItemTitleID=1 Code=A1 Description=挖土 QuantityExpr=3
rows CSXM:MeasureItemTitle
  row ID=1 PID=0 Code=1 Description=措施
rows CSXM:MeasureItem
  row ID=1 MeasureItemTitleID=1 Code=M1 Description=脚手架
rows CSXM:NormItem
  row ID=1 MeasureItemID=1 Code=B1 Description=搭设
)";
    const std::string rimo = Build("source.Rimo9", rows, true);
    const std::string project = Build("norm.Kiro", "", true);
    const std::string done = "子目导入成功！注意：在报表预览界面执行导入后，报表不会立即刷新！";
    THostRun run = Host(project, ImportScript(0, 0, rimo, done), "import-proj");
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(project);
    EXPECT_THAT(Column(m.Get(), "FBFX:NormItem", "Code"), ElementsAre("A1"));
    EXPECT_THAT(Column(m.Get(), "CSXM:NormItem", "Code"), ElementsAre("B1"));
    EXPECT_THAT(DanglingLinks(m.Get()), IsEmpty());

    // A source without a measure norm-item table: "RimoToRimoA.xfr", the
    // project's measure norm items stay.
    const std::string plain = BuildFromScratch("plain.Rimo9", R"(database BusinessDB
table FBFX:NormItemTitle
  key ID
  link PID FBFX:NormItemTitle
  value Code string
  row ID=0
  row ID=1 PID=0 Code=2
table FBFX:NormItem
  key ID
  link NormItemTitleID FBFX:NormItemTitle
  value Code string
  expr QuantityExpr
  row ID=1 NormItemTitleID=1 Code=A9 QuantityExpr=1
proptable Option
  property NormDBID integer 1
)");
    run = Host(project, ImportScript(1, 0, plain, done), "import-proj");
    ASSERT_EQ(run.status, 0) << run.output;
    m = Load(project);
    EXPECT_THAT(Column(m.Get(), "FBFX:NormItem", "Code"), ElementsAre("A1", "A9"));
    EXPECT_THAT(Column(m.Get(), "CSXM:NormItem", "Code"), ElementsAre("B1"));
    EXPECT_THAT(Column(m.Get(), "FBFX:NormItemTitle", "Code"), ElementsAre("<null>", "1", "2"));
}

// What the builds do differently after a bill-mode import: the first copies
// bookmarks and rate locks and applies a labour rate only with its
// definition; the second adds the steel-adjustment norm items.
const char* kSteelSourceRows = R"(
rows Resource
  row ID=1 Code=R1 Description=钢筋 Unit=t CostTypeID=2 DBID=5 SteelTypeID=1
  row ID=2 Code=R2 Description=人工 Unit=工日 CostTypeID=1 DBID=5
rows FBFX:BQItemTitle
  row ID=1 PID=0 Code=01 Description=土建 BookMark=t1 BQRateLocked=True
rows FBFX:BQItem
  row ID=1 BQItemTitleID=1 Code=010515001001 Description=现浇构件钢筋 Unit=t QuantityExpr=2 BookMark=b1 BQRateLocked=True LockedBQRate=5.5
rows FBFX:NormItem
  row ID=11 BQItemID=1 Code=5-17 Description=矩形柱复合木模板 Unit=100m2 QuantityExpr=1 DBID=1 DBItemID=517 FormboardTypeID=1
rows FBFX:LMMDetail
  row ID=1 NormItemID=11 ResID=1
  row ID=2 NormItemID=11 ResID=2
rows Option
  set ActualSteelQuantity 3.5
)";

TEST_F(SameKindImportTest, EachBuildEndsABillModeImportItsOwnWay) {
    const std::string steelSource = Build("steel.Lumo4", kSteelSourceRows);
    // A rate with a value but no definition text.
    const std::string project = Build("rated.Kiro", "");
    {
        ComPtr<IKiroModel> rated = KiroEngine().LoadModel(project);
        GetOptionTable(rated.Get())->SetAsFloat("LaborBudgetRate", 1.25);
        GetOptionTable(rated.Get())->SetPropertyDefinition("LaborBudgetRate", "");
        KiroEngine().SaveModel(rated.Get(), project);
    }
    const THostRun run = Host(project, ImportScript(1, 0, steelSource, kBillDone), "import-proj");
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(project);
    EXPECT_THAT(DanglingLinks(m.Get()), IsEmpty());
    const bool second = SecondBuild();
    ComPtr<IKiroRecord> item = Find(m.Get(), "FBFX:BQItem", "Code", "010515001001");
    ComPtr<IKiroRecord> title = Find(m.Get(), "FBFX:BQItemTitle", "Code", "01");
    ASSERT_TRUE(item && title);
    EXPECT_EQ(item->IsNull("BookMark") ? "<null>" : item->GetAsString("BookMark"), second ? "<null>" : "b1");
    EXPECT_EQ(title->IsNull("BookMark") ? "<null>" : title->GetAsString("BookMark"), second ? "<null>" : "t1");
    EXPECT_EQ(item->IsNull("BQRateLocked"), second);
    EXPECT_EQ(item->IsNull("LockedBQRate"), second);
    EXPECT_TRUE(title->GetAsBoolean("BQRateLocked"));  // a title's lock goes with the bill in both
    ComPtr<IKiroRecord> labour = Find(m.Get(), "Resource", "Code", "R2");
    ASSERT_TRUE(labour);
    EXPECT_EQ(labour->IsNull("_BudgetRate") ? 0.0 : labour->GetAsFloat("_BudgetRate"), second ? 1.25 : 0.0);

    // One steel-adjustment item for the formwork item that uses steel.
    EXPECT_EQ(Column(m.Get(), "FBFX:NormItem", "Code"),
              (second ? std::vector<std::string>{"5-17", "5-294"} : std::vector<std::string>{"5-17"}));
    const std::vector<std::string> lines = run.HostLines();
    const bool steelAdded = std::find(lines.begin(), lines.end(), "ImportSingleNormItem 9001") != lines.end();
    EXPECT_EQ(steelAdded, second);
    if (second) {
        ComPtr<IKiroRecord> steel = Find(m.Get(), "FBFX:NormItem", "Code", "5-294");
        EXPECT_EQ(steel->GetExpression("QuantityExpr"), "GJTZL");
        EXPECT_EQ(steel->GetAsInteger("DBID"), 1);
        EXPECT_EQ(steel->GetAsInteger("DBItemID"), 9001);
    }
    ASSERT_GE(lines.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()),
                ElementsAre(ImportEndLines()[0], ImportEndLines()[1], "IgnoreLogRemark"));
}

// The steel step runs inside the import: when it fails (the project's norm
// library is missing here) the whole import is undone and reported.
TEST_F(SameKindImportTest, AFailingSteelStepUndoesTheImport) {
    const std::string steelSource = Build("steel.Lumo4", kSteelSourceRows);
    fs::remove(dir / "program" / "NormDB" / "1.Kiro");
    const std::string before = Dump(target);
    const THostRun run = Host(target, ImportScript(1, 0, steelSource, SecondBuild() ? FailedBecause("*") : kBillDone), "import-proj");
    ASSERT_EQ(run.status, 0) << run.output;
    if (SecondBuild()) {
        EXPECT_EQ(Dump(target), before);
        EXPECT_FALSE(run.Shows("IgnoreLogRemark"));
        EXPECT_FALSE(run.Shows("TYNOtherCostBaseRunner.Excute"));
    } else {
        EXPECT_NE(Dump(target), before);
    }
}

}  // namespace
