// The norm-item import run by the host: another host project's norm items
// replace a norm-priced budget's, with or without the measures.

#include <gmock/gmock.h>

#include "ProjFileHost.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Two norm items, 11 and 12, sit under one bill item and name each other through different fields,
// so both links must follow the copies. R1 also exists in the target, while R2 does not. Of the
// two measure norm items, the second has no code, description or unit, which the import takes as a
// row to drop.
const char* kSourceRows = R"(
rows Resource
  row ID=1 Code=R1 Description=钢筋 Unit=t CostTypeID=2 MarketPrice=4500 DBID=5
  row ID=2 Code=R2 Description=人工 Unit=工日 CostTypeID=1 DBID=5
rows FBFX:BQItemTitle
  row ID=1 PID=0 Code=01
rows FBFX:BQItem
  row ID=1 BQItemTitleID=1 Code=010101001001
rows FBFX:NormItem
  row ID=11 BQItemID=1 Code=A1-1 Description=人工挖土 Unit=m3 QuantityExpr=2*10 MainNormItemID=12
  row ID=12 BQItemID=1 Code=A1-2 Description=运土 Unit=m3 QuantityExpr=5 LeadNormItemID=11
rows FBFX:LMMDetail
  row ID=1 NormItemID=11 ResID=1 BudgetBaseQuantity=0.5
  row ID=2 NormItemID=12 ResID=2
rows CSXM:MeasureItemTitle
  row ID=1 PID=0 Code=1 Description=措施
rows CSXM:MeasureItem
  row ID=1 MeasureItemTitleID=1 Code=M1 Description=脚手架
rows CSXM:NormItem
  row ID=1 MeasureItemID=1 Code=B1 Description=搭设 FBFXMainNormItemID=11
  row ID=2 MeasureItemID=1
)";

// The titles, norm items and measures carry codes the source does not use, so a column of codes
// tells kept rows from replaced ones. R1 differs from the source's R1 in its market price alone
// (4200 against 4500), and the two must still count as one resource.
const char* kTargetRows = R"(
rows Resource
  row ID=1 Code=R1 Description=钢筋 Unit=t CostTypeID=2 MarketPrice=4200 DBID=5
rows FBFX:NormItemTitle
  row ID=1 PID=0 Code=1 Description=自有标题
rows FBFX:NormItem
  row ID=1 NormItemTitleID=1 Code=own Description=自有子目
rows FBFX:LMMDetail
  row ID=1 NormItemID=1 ResID=1
rows CSXM:MeasureItemTitle
  row ID=1 PID=0 Code=9 Description=自有措施
rows CSXM:MeasureItem
  row ID=1 MeasureItemTitleID=1 Code=OWN Description=自有措施项
rows CSXM:NormItem
  row ID=1 MeasureItemID=1 Code=ownB Description=自有措施子目
)";

const std::string kDone = "分部分项与措施项目内子目导入成功！注意：在报表预览界面执行导入后，报表不会立即刷新！";

// Scripts the dialogs of an import that succeeds: pick the file, see the option panel, set the
// box, confirm, then meet the closing prompt. The box is set in both cases, so the result does not
// rest on its initial state. The file name goes between quotes unescaped and must contain none.
std::string Script(const std::string& file, bool measures) {
    return "file \"" + file + "\"\nform ImportLumoDataForm\nexpect pnlOptions.Visible \"true\"\ncheck cbImportMeasure " +
           (measures ? "on" : "off") + "\nclick Button1\nprompt \"" + kDone + "\"\n";
}

class NormItemImportTest : public ProjFileHostTest {
protected:
    void SetUp() override {
        ProjFileHostTest::SetUp();
        // The same rows are built under two extensions, so that the tests together read the source
        // in either form.
        packed = Build("source.Lumo4", kSourceRows);
        plain = Build("source.Kiro", kSourceRows);
        target = Build("target.Kiro", kTargetRows, true);
    }
    // Paths as Build returns them; they go straight into Script, Host, Load and Dump.
    std::string packed, plain, target;
};

TEST_F(NormItemImportTest, WithoutMeasuresOnlyTheDivisionalWorksNormItemsAreReplaced) {
    const THostRun run = Host(target, Script(plain, false), "import-lumo-proj");
    // A failed run ends the test here, with the host's output as the message, before a half-done
    // project is loaded.
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(target);
    EXPECT_THAT(DanglingLinks(m.Get()), IsEmpty());
    EXPECT_THAT(Column(m.Get(), "FBFX:NormItem", "Code"), ElementsAre("A1-1", "A1-2"));
    // In the source these items hang under a bill item. Here they arrive under title 0, the one
    // title left once the project's own title "1" is gone.
    EXPECT_THAT(Column(m.Get(), "FBFX:NormItem", "NormItemTitleID"), ElementsAre("0", "0"));
    EXPECT_THAT(Column(m.Get(), "FBFX:NormItemTitle", "Code"), ElementsAre("<null>"));
    ComPtr<IKiroRecord> n1 = Find(m.Get(), "FBFX:NormItem", "Code", "A1-1");
    ComPtr<IKiroRecord> n2 = Find(m.Get(), "FBFX:NormItem", "Code", "A1-2");
    // The source's 11 -> 12 and 12 -> 11 become links between the copies. The copies may have
    // other IDs, so they are found by code.
    EXPECT_EQ(n1->GetAsInteger("MainNormItemID"), n2->GetID());
    EXPECT_EQ(n2->GetAsInteger("LeadNormItemID"), n1->GetID());
    // The text "2*10" must survive, not just its value 20.
    EXPECT_EQ(n1->GetExpression("QuantityExpr"), "2*10");
    // The source's R1 maps onto the project's equal resource.
    EXPECT_THAT(Column(m.Get(), "Resource", "Code"), ElementsAre("R1", "R2"));
    EXPECT_EQ(FindTable(m.Get(), "FBFX:LMMDetail")->GetRecord(0)->GetAsInteger("ResID"), 1);
    // The measures stay as they were.
    EXPECT_THAT(Column(m.Get(), "CSXM:NormItem", "Code"), ElementsAre("ownB"));
    // The row without a code is the root title, which the target's rows do not list; "9" is the
    // project's own.
    EXPECT_THAT(Column(m.Get(), "CSXM:MeasureItemTitle", "Code"), ElementsAre("<null>", "9"));
    const std::vector<std::string> lines = run.HostLines();
    // Stepping back three places from the end needs at least three lines, so a shorter output must
    // stop the test here.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()),
                ElementsAre(ImportEndLines()[0], ImportEndLines()[1], "IgnoreLogRemark"));
}

TEST_F(NormItemImportTest, WithMeasuresTheMeasureTitlesAreReplacedToo) {
    const THostRun run = Host(target, Script(packed, true), "import-lumo-proj");
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(target);
    EXPECT_THAT(DanglingLinks(m.Get()), IsEmpty());
    // The source's root measure title arrives at ID 0.
    ComPtr<IKiroTable> titles = FindTable(m.Get(), "CSXM:MeasureItemTitle");
    // The project's own title "9" has given way to the source's "1", next to the root.
    EXPECT_THAT(Column(m.Get(), "CSXM:MeasureItemTitle", "Code"), ElementsAre("<null>", "1"));
    EXPECT_EQ(titles->GetRecord(0)->GetID(), 0);
    EXPECT_EQ(titles->GetRecord(1)->GetAsInteger("PID"), 0);
    EXPECT_THAT(Column(m.Get(), "CSXM:MeasureItem", "Code"), ElementsAre("M1"));
    // The measure norm item without code, description and unit is dropped
    // again; the other's main-norm link follows the copies.
    EXPECT_THAT(Column(m.Get(), "CSXM:NormItem", "Code"), ElementsAre("B1"));
    // The source names norm item 11, which is A1-1, so the link must hold the ID that A1-1 has in
    // this project.
    EXPECT_EQ(Find(m.Get(), "CSXM:NormItem", "Code", "B1")->GetAsInteger("FBFXMainNormItemID"),
              Find(m.Get(), "FBFX:NormItem", "Code", "A1-1")->GetID());
    EXPECT_EQ(Find(m.Get(), "CSXM:NormItem", "Code", "B1")->GetAsInteger("MeasureItemID"),
              Find(m.Get(), "CSXM:MeasureItem", "Code", "M1")->GetID());
}

TEST_F(NormItemImportTest, WithoutAMeasureNormItemTableMeasureNormItemsJoinTheDivisionalWorks) {
    // A schema of its own instead of the template's, with neither CSXM:NormItem nor
    // CSXM:MeasureItem. NormDBID has to agree with the source's, because another norm library is
    // turned down before the form opens.
    const std::string project = BuildFromScratch("small.Kiro", R"(database BusinessDB
table FBFX:NormItemTitle
  key ID
  link PID FBFX:NormItemTitle
  value Code string
  row ID=0
table FBFX:NormItem
  key ID
  link NormItemTitleID FBFX:NormItemTitle
  link LeadNormItemID FBFX:NormItem
  value Code string
  value Description string
  value Unit string
  expr QuantityExpr
  value MainNormItemID integer
table FBFX:LMMDetail
  key ID
  link NormItemID FBFX:NormItem
  link ResID Resource
table FBFX:ConvInfo
  key ID
  link NormItemID FBFX:NormItem
table Resource
  key ID
  value Code string
  value Description string
  value Unit string
  value CostTypeID integer
table MixResLMM
  key ID
  link MasterResID Resource
  link ResID Resource
table CSXM:MeasureItemTitle
  key ID
  link PID CSXM:MeasureItemTitle
  value Code string
  row ID=0
  row ID=1 PID=0 Code=keep
proptable Option
  property NormDBID integer 1
)");
    // The box is on, so it is the absent table, not the option, that sends the measure norm items
    // elsewhere.
    const THostRun run = Host(project, Script(packed, true), "import-lumo-proj");
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(project);
    // B1 follows the two bill norm items; the blank measure norm item is dropped on this path too,
    // so there are three rows and not four.
    EXPECT_THAT(Column(m.Get(), "FBFX:NormItem", "Code"), ElementsAre("A1-1", "A1-2", "B1"));
    // Even with the box on, the title "keep" is not replaced here.
    EXPECT_THAT(Column(m.Get(), "CSXM:MeasureItemTitle", "Code"), ElementsAre("<null>", "keep"));
    EXPECT_THAT(DanglingLinks(m.Get()), IsEmpty());
}

TEST_F(NormItemImportTest, AnotherLibraryOrACancelChangesNothing) {
    const std::string other = Build("other.Lumo4", "rows Option\n  set NormDBID 7\n");
    // Taken once before the three runs. They share the target, so its content must equal this
    // after each of them.
    const std::string before = Dump(target);
    // The three ways out, from latest to earliest in the dialogs except the first: a source with
    // another library is refused before the form appears, the form is cancelled, or the file
    // choice itself is cancelled.
    for (const std::string& script :
         {"file \"" + other + "\"\nprompt \"定额库不同，请重新选择！\"\n",
          "file \"" + plain + "\"\nform ImportLumoDataForm\nclick Button2\n", std::string("file cancel\n")}) {
        const THostRun run = Host(target, script, "import-lumo-proj");
        // Refusing or cancelling is not an error for the host, so the status stays 0.
        EXPECT_EQ(run.status, 0) << run.output;
        // A completed import ends its host lines with this one, so it must be absent here.
        EXPECT_FALSE(run.Shows("IgnoreLogRemark")) << run.output;
        EXPECT_EQ(Dump(target), before);
    }
}

// After the norm items are in, the second build adds the steel adjustment
// before the other-cost runner; the main-norm links are remapped last.
TEST_F(NormItemImportTest, TheSecondBuildAdjustsTheSteelBeforeTheOtherCosts) {
    // One norm item with a formwork type and one steel resource in its detail give the adjustment
    // something to work on.
    const std::string source = Build("steel.Kiro", R"(
rows Resource
  row ID=1 Code=R1 Description=钢筋 Unit=t CostTypeID=2 DBID=5 SteelTypeID=1
rows FBFX:NormItem
  row ID=11 Code=5-17 Description=矩形柱复合木模板 Unit=100m2 QuantityExpr=1 DBID=1 DBItemID=517 FormboardTypeID=1
rows FBFX:LMMDetail
  row ID=1 NormItemID=11 ResID=1
)");
    // The actual steel quantity is set in the receiving project, not in the source.
    const std::string project = Build("steel-target.Kiro", "rows Option\n  set ActualSteelQuantity 3.5\n", true);
    const THostRun run = Host(project, Script(source, false), "import-lumo-proj");
    ASSERT_EQ(run.status, 0) << run.output;
    ComPtr<IKiroModel> m = Load(project);
    // 5-294 is not in the source: the second build's import adds it. The parentheses keep the
    // commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(Column(m.Get(), "FBFX:NormItem", "Code"),
              (SecondBuild() ? std::vector<std::string>{"5-17", "5-294"} : std::vector<std::string>{"5-17"}));
    const std::vector<std::string> lines = run.HostLines();
    ASSERT_GE(lines.size(), 4u);
    // The added norm item is reported just before the closing lines, so the second build is
    // checked over four lines and the first over three.
    if (SecondBuild())
        EXPECT_THAT(std::vector<std::string>(lines.end() - 4, lines.end()),
                    ElementsAre("ImportSingleNormItem 9001", ImportEndLines()[0], ImportEndLines()[1], "IgnoreLogRemark"));
    else
        EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()),
                    ElementsAre(ImportEndLines()[0], ImportEndLines()[1], "IgnoreLogRemark"));
}

}  // namespace
