// Where the two builds' Excel imports differ, each case run under both
// policies: the bid-evaluation sheet, the end of an import (after-import
// call or steel step and other-cost runner), what closing the dialog shows
// and locks, and the import button that closes the dialog after a success.

#include <fstream>

#include "ExcelImportFixture.h"
#include "KiroDump.h"
#include "KiroSchemaText.h"
#include "Lumo4ImportFromExcelFrm.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::string kSuccess = "导入成功!\\r\\n注意：在报表预览界面执行导入后，报表不会立即刷新；";

struct TBuild {
    const char* name;
    const TLumo4BuildPolicy* policy;
};
const TBuild kBuilds[] = {{"first", &FirstBuildPolicy()}, {"second", &SecondBuildPolicy()}};
bool IsSecond(const TBuild& b) { return b.policy == &SecondBuildPolicy(); }

std::string BillImport(const std::string& history = "") {
    return "form Lumo4ImportFromExcelForm\n"
           "click btnDB\n"
           "file \"" + kCorpusBill + "\"\n" +
           (history.empty() ? "" : "type edtLumo \"" + history + "\"\n") + "click btnImport\n";
}

TEST_F(ExcelImportTest, TheBidEvaluationMaterialsPickTheirBuildsSheet) {
    for (const TBuild& b : kBuilds) {
        SCOPED_TRACE(b.name);
        const std::string wanted = IsSecond(b) ? "甲方材料" : "甲方评标材料表";
        EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                      "click btnDB\n"
                      "file \"" + kFixtures + "owner.xls\"\n"
                      "expect cmbSheet.Text \"甲方材料\"\n"  // bill items: no match, the first sheet
                      "select tvCatalog \"甲方评标材料表\"\n"
                      "click btnDB\n"
                      "file \"" + kFixtures + "owner.xls\"\n"
                      "expect cmbSheet.Text \"" + wanted + "\"\n"
                      "close cancel\n",
                      -1, *b.policy),
                  "");
    }
}

// A bill import, then a second press: the second build closes the dialog
// after that import; the first keeps it open until it is closed.
TEST_F(ExcelImportTest, ABillImportEndsAsItsBuildSays) {
    for (const TBuild& b : kBuilds) {
        SCOPED_TRACE(b.name);
        SetUp();
        const std::string again = "click btnImport\nconfirm \"当前页面存在内容*\" yes\nprompt \"" + kSuccess + "\"\n";
        EXPECT_EQ(Run(BillImport() + "prompt \"" + kSuccess + "\"\n" + again + (IsSecond(b) ? "" : "click btnCancel\n"), -1,
                      *b.policy),
                  "");
        EXPECT_EQ(Count("FBFX:BQItem"), 9);
        EXPECT_TRUE(BQLocked());
        EXPECT_THAT(pages->ShownPages(), ElementsAre("Lumo4.Pages.BQItem"));
        const std::vector<std::string> end =
            IsSecond(b) ? std::vector<std::string>{"TYNOtherCostBaseRunner.Excute", "TYNOtherCostBaseRunner.Excute",
                                                   "IgnoreLogRemark"}
                        : std::vector<std::string>{"DoAfterExecute 1", "DoAfterExecute 1", "IgnoreLogRemark"};
        EXPECT_THAT(hostCalls, ElementsAreArray(end));
        TearDown();
    }
}

TEST_F(ExcelImportTest, AMeasureImportLocksTheBillInTheSecondBuildOnly) {
    for (const TBuild& b : kBuilds) {
        SCOPED_TRACE(b.name);
        SetUp();
        EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                      "select tvCatalog \"措施项目清单\"\n"
                      "click btnDB\n"
                      "file \"" + kCorpusBill + "\"\n"
                      "click btnImport\n"
                      "prompt \"" + kSuccess + "\"\n"
                      "select tvCatalog \"其他项目清单\"\n"
                      "click btnCancel\n",
                      -1, *b.policy),
                  "");
        EXPECT_GT(Count("CSXM:MeasureItem"), 0);
        EXPECT_EQ(BQLocked(), IsSecond(b));
        // The first build shows what was imported, the second what was
        // selected last.
        EXPECT_THAT(pages->ShownPages(), ElementsAre(IsSecond(b) ? "Lumo4.Pages.Other" : "Lumo4.Pages.Measure"));
        TearDown();
    }
}

// Bill items, then measure items in the same dialog: the first build locks
// the bill only when the last import was of bill items, the second after
// any import.
TEST_F(ExcelImportTest, TheBillIsLockedAfterTheLastImportWasOfBillItemsInTheFirstBuild) {
    for (const TBuild& b : kBuilds) {
        SCOPED_TRACE(b.name);
        SetUp();
        EXPECT_EQ(Run(BillImport() + "prompt \"" + kSuccess + "\"\n"
                          "select tvCatalog \"措施项目清单\"\n"
                          "click btnDB\n"
                          "file \"" + kCorpusBill + "\"\n"
                          "click btnImport\n"
                          "prompt \"" + kSuccess + "\"\n" +
                          (IsSecond(b) ? "" : "click btnCancel\n"),
                      -1, *b.policy),
                  "");
        EXPECT_GT(Count("FBFX:BQItem"), 0);
        EXPECT_GT(Count("CSXM:MeasureItem"), 0);
        EXPECT_EQ(BQLocked(), IsSecond(b));
        TearDown();
    }
}

// A failed import leaves the button at 0 in the second build: no lock, and
// the next press imports (fails again here) without closing the dialog.
TEST_F(ExcelImportTest, AFailedImportNeitherLocksNorClosesOnTheNextPress) {
    const std::filesystem::path history = programFolder / "history.Lumo4";
    const std::string unreadable =
        "prompt \"打开Lumo4预算文件[\\\"" + history.string() + "\\\"]的属性表出错!\"\n";
    for (const TBuild& b : kBuilds) {
        SCOPED_TRACE(b.name);
        SetUp();
        std::ofstream(history) << "not a project";
        const std::string before = DumpKiroModel(project.Get());
        EXPECT_EQ(Run(BillImport(history.string()) + unreadable + "click btnImport\n" + unreadable + "click btnCancel\n",
                      -1, *b.policy),
                  "");
        EXPECT_EQ(DumpKiroModel(project.Get()), before);
        EXPECT_FALSE(BQLocked());
        EXPECT_THAT(hostCalls, ElementsAre("IgnoreLogRemark"));
        TearDown();
    }
}

TEST_F(ExcelImportTest, ACancelledMatchingLeavesTheSecondBuildsDialogOpen) {
    const std::filesystem::path history = programFolder / "history.Kiro";
    KiroEngine().SaveModel(LoadKiroModel(LUMO4_OUTPUT_DIR "/bin/Template/Project.Kiro").Get(), history.string());
    int matchings = 0;
    matchRunner = [&](IPavoExtension*, IKiroModel*, IKiroTable*) {
        ++matchings;
        return TBQItemMatchResult{};
    };
    EXPECT_EQ(Run(BillImport(history.string()) + "click btnImport\nclick btnCancel\n", -1, SecondBuildPolicy()), "");
    EXPECT_EQ(matchings, 2);
    EXPECT_EQ(Count("FBFX:BQItem"), 0);
    EXPECT_FALSE(BQLocked());
    EXPECT_THAT(pages->ShownPages(), ElementsAre("Lumo4.Pages.BQItem"));
    EXPECT_THAT(hostCalls, ElementsAre("IgnoreLogRemark"));
}

// With an actual steel quantity, the second build brings the steel
// adjustment in line after the import; the first leaves it to the host.
TEST_F(ExcelImportTest, TheSecondBuildAdjustsTheSteelAfterAnImport) {
    for (const TBuild& b : kBuilds) {
        SCOPED_TRACE(b.name);
        SetUp();
        std::filesystem::create_directories(programFolder / "NormDB");
        std::filesystem::copy_file(LUMO4_OUTPUT_DIR "/bin/NormDB/1.Kiro", programFolder / "NormDB" / "1.Kiro");
        ReadKiroSchemaText(project.Get(),
                           "database BusinessDB\n"
                           "rows Resource\n  row ID=1 Code=steel SteelTypeID=1\n"
                           "rows FBFX:NormItem\n  row ID=1 NormItemTitleID=0 Code=5-17 DBID=1 DBItemID=517 FormboardTypeID=1\n"
                           "rows FBFX:LMMDetail\n  row ID=1 NormItemID=1 ResID=1\n"
                           "rows Option\n  set ActualSteelQuantity 3.5\n",
                           "steel");
        EXPECT_EQ(Run(BillImport() + "prompt \"" + kSuccess + "\"\nclick btnCancel\n", -1, *b.policy), "");
        ComPtr<IKiroTable> normItems = FindTable(project.Get(), "FBFX:NormItem");
        ASSERT_EQ(normItems->GetRecordCount(), IsSecond(b) ? 2 : 1);
        if (IsSecond(b)) {
            ComPtr<IKiroRecord> steel = normItems->GetRecord(1);
            EXPECT_EQ(steel->GetAsInteger("DBItemID"), 9001);
            EXPECT_EQ(steel->GetExpression("QuantityExpr"), "GJTZL");
            EXPECT_THAT(hostCalls, ElementsAre("ImportSingleNormItem 9001", "TYNOtherCostBaseRunner.Excute",
                                               "IgnoreLogRemark"));
        } else {
            EXPECT_THAT(hostCalls, ElementsAre("DoAfterExecute 1", "IgnoreLogRemark"));
        }
        TearDown();
    }
}

}  // namespace
