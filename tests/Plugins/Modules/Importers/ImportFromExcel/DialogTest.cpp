// The Excel import dialog as its user drives it: the catalogue a project
// offers, the sheet chosen per kind, refused workbooks and history projects,
// rule files that cannot be used, closing without an import, the grid's
// actions, the rows the import button accepts, the per-kind states, and
// Escape closing the dialog.

#include <fstream>

#include "ExcelImportFixture.h"
#include "Lumo4ImportFromExcelFrm.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One project setup with the catalogue it should give. A kind of -1 asks for no particular kind.
// The field is 32 bits wide so that 256 reaches the command whole: cut to eight bits it would
// become 0 and lock the dialog to the bill items, where the case expects five nodes and no lock.
// The nodes are written as one string joined by "|".
struct CatalogCase {
    const char* name;
    int estiType;
    const char* region;
    std::int32_t kind;
    const TLumo4BuildPolicy* policy;
    const char* nodes;
    int currentKind;
    bool locked;
    // The page shown when the dialog closes without an import (empty: none).
    const char* page = "";
};

class CatalogTest : public ExcelImportTest, public ::testing::WithParamInterface<CatalogCase> {};

// The project options are set before the dialog opens because the catalogue is built from them.
// The node captions are collected by the callback while the form exists, and the kind and lock are
// read from the command after it has closed.
TEST_P(CatalogTest, OffersTheNodesOfTheProjectAndTheLock) {
    const CatalogCase& c = GetParam();
    GetOptionTable(project.Get())->SetAsInteger("EstiType", c.estiType);
    SetOption("Region", c.region);
    std::string nodes;
    onDialog = [&](TLumo4ImportFromExcelForm& form) {
        for (int i = 0; i < form.tvCatalog->Items().Count(); ++i)
            nodes += (i ? "|" : "") + form.tvCatalog->Items().Item(i)->Text();
    };
    // Run plays the script against the dialog and gives back a text, which is empty when every
    // step went as written. That is why the tests compare it with an empty string: a failed step
    // then shows up in the test's output.
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\nclose cancel\n", c.kind, *c.policy), "");
    EXPECT_EQ(nodes, c.nodes);
    EXPECT_EQ(command->Kind(), c.currentKind);
    EXPECT_EQ(command->Locked(), c.locked);
    if (*c.page) EXPECT_THAT(pages->ShownPages(), ElementsAre(c.page));
    else EXPECT_THAT(pages->ShownPages(), IsEmpty());
    // Closing without an import makes just this one host call and leaves the bill unlocked,
    // whichever kind was shown.
    EXPECT_THAT(hostCalls, ElementsAre("IgnoreLogRemark"));
    EXPECT_FALSE(BQLocked());
}

const char* const kFiveNodes = "分部分项工程量清单|措施项目清单|其他项目清单|零星工作表|甲方评标材料表";

// The first three cases differ only in the kind asked for and must end alike, with kind 0 and no
// lock. EstiType 1 gives the list of bill kinds, while 2 and 3 give the single norm item node and
// kind 5. In the case locked as asked, the kind passed is 3, yet kind 5 is current and only the
// lock is taken over.
INSTANTIATE_TEST_SUITE_P(
    Projects, CatalogTest,
    ::testing::Values(
        CatalogCase{"Unpreset", 1, "", -1, &FirstBuildPolicy(), kFiveNodes, 0, false},
        CatalogCase{"KindSevenIsNoKind", 1, "", 7, &FirstBuildPolicy(), kFiveNodes, 0, false},
        CatalogCase{"Kind256IsNoKindZero", 1, "", 256, &FirstBuildPolicy(), kFiveNodes, 0, false},
        CatalogCase{"ShaanxiOffersProvisionalPrices", 1, "陕西", -1, &FirstBuildPolicy(),
                    "分部分项工程量清单|措施项目清单|其他项目清单|零星工作表|甲方评标材料表|暂定价材料表", 0, false},
        CatalogCase{"LockedToMeasureItems", 1, "", 1, &FirstBuildPolicy(), "措施项目清单", 1, true},
        CatalogCase{"NormPricingOffersNormItemsOnly", 2, "", -1, &FirstBuildPolicy(), "预算书子目导入", 5, false},
        CatalogCase{"NormPricingLockedAsAsked", 3, "", 3, &FirstBuildPolicy(), "预算书子目导入", 5, true},
        // The second build has no kind 6 and does not look at the region;
        // closing shows the page of the kind selected, imported or not.
        CatalogCase{"SecondBuildKindSixIsKindZeroUnlocked", 1, "陕西", 6, &SecondBuildPolicy(), kFiveNodes, 0, false,
                    "Lumo4.Pages.BQItem"},
        CatalogCase{"SecondBuildLockedToTheBidEvaluation", 1, "", 4, &SecondBuildPolicy(), "甲方评标材料表", 4, true,
                    "Lumo4.Pages.OSM"},
        CatalogCase{"SecondBuildNormPricing", 2, "", -1, &SecondBuildPolicy(), "预算书子目导入", 5, false,
                    "Lumo4.Pages.NormItem"}),
    [](const auto& info) { return std::string(info.param.name); });

// Escape closes the dialog as its close button does.
TEST_F(ExcelImportTest, EscapeClosesTheDialogAsItsCloseButton) {
    // The start value of -1 is not mrCancel, so the test also fails if the callback never runs.
    // The result is read right after the key is offered, before the script's own close step can
    // set it.
    int result = -1;
    onDialog = [&](TLumo4ImportFromExcelForm& form) {
        EXPECT_TRUE(form.OfferCancelKey());
        result = form.ModalResult();
    };
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\nclose cancel\n"), "");
    EXPECT_EQ(result, mrCancel);
}

TEST_F(ExcelImportTest, TheBidEvaluationNodeTakesTheTablesCaption) {
    // The caption is changed before the dialog opens and must appear in place of the built-in name
    // of the fifth node. The other four keep theirs.
    FindTable(project.Get(), "MaterialForEvaluation")->SetCaption("甲供材料评标表");
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "expect tvCatalog.Items \"分部分项工程量清单|措施项目清单|其他项目清单|零星工作表|甲供材料评标表\"\n"
                  "close cancel\n"),
              "");
}

// Each kind picks its sheet: the remembered one, else the first matching
// the kind's pattern, else the first; a kind never opened shows nothing.
TEST_F(ExcelImportTest, EachKindChoosesItsSheetAndKeepsItsInputs) {
    // One workbook serves every kind, which sets the three ways of choosing apart: the bill items
    // match the second sheet, the measure items the third, and the day work matches none and falls
    // back to the cover sheet. The history project inputs are enabled for the bill items only.
    // Switching to a kind not yet opened must empty the inputs without losing those of the kind
    // left behind.
    const std::string book = kFixtures + "sheets.xls";
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "expect acImport.Enabled \"false\"\n"
                  "click btnDB\n"
                  "file \"" + book + "\"\n"
                  "expect cmbSheet.Items \"封面|分部分项工程量清单表|措施项目\"\n"
                  "expect cmbSheet.Text \"分部分项工程量清单表\"\n"
                  "expect acImport.Enabled \"true\"\n"
                  "expect edtLumo.Enabled \"true\"\n"
                  "select tvCatalog \"措施项目清单\"\n"
                  "expect edtExcel.Text \"\"\n"
                  "expect cmbSheet.Count \"0\"\n"
                  "click btnDB\n"
                  "file \"" + book + "\"\n"
                  "expect cmbSheet.Text \"措施项目\"\n"
                  "expect edtLumo.Enabled \"false\"\n"
                  "expect acLumo.Enabled \"false\"\n"
                  "select tvCatalog \"零星工作表\"\n"
                  "click btnDB\n"
                  "file \"" + book + "\"\n"
                  "expect cmbSheet.Text \"封面\"\n"
                  // Back to bill items: the workbook and sheet as left; a
                  // sheet picked by hand is remembered over the pattern.
                  "select tvCatalog \"分部分项工程量清单\"\n"
                  "expect edtExcel.Text \"" + book + "\"\n"
                  "expect cmbSheet.Text \"分部分项工程量清单表\"\n"
                  "select cmbSheet \"措施项目\"\n"
                  "select tvCatalog \"其他项目清单\"\n"
                  "expect edtExcel.Text \"\"\n"
                  "select tvCatalog \"分部分项工程量清单\"\n"
                  "expect cmbSheet.Text \"措施项目\"\n"
                  // A cancelled file dialog keeps the inputs.
                  "click btnDB\n"
                  "file cancel\n"
                  "expect edtExcel.Text \"" + book + "\"\n"
                  "close cancel\n"),
              "");
    // Choosing files and sheets alone must have no effect outside the dialog: no page shown, no
    // further host call and nothing handed to the opener.
    EXPECT_THAT(pages->ShownPages(), IsEmpty());
    EXPECT_THAT(hostCalls, ElementsAre("IgnoreLogRemark"));
    EXPECT_THAT(opener.calls, IsEmpty());
}

// Sheets whose names differ only in letter case or a leading blank: the
// sheet picked is the sheet imported, also when the kind's remembered sheet
// is picked again after a switch of kinds.
TEST_F(ExcelImportTest, TheSheetPickedIsTheSheetImported) {
    // Each sheet holds one item whose name tells the sheet's position, so the imported text shows
    // which sheet was really read. The pick is by position, as "#1", since a pick by name could
    // not tell "BILL" from "bill" if the comparison ignored case.
    const struct {
        const char* pick;
        const char* sheet;
        const char* item;
    } cases[] = {
        {"#0", "BILL", "第1表的清单项"},
        {"#1", "bill", "第2表的清单项"},
        {"#2", "x", "第3表的清单项"},
        {"#3", " x", "第4表的清单项"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        // The fixture is set up again on each pass, so that the one row counted below belongs to
        // this pass's sheet and not to an earlier import.
        SetUp();
        EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                      "click btnDB\n"
                      "file \"" + kFixtures + "twins.xls\"\n"
                      "expect cmbSheet.Items \"BILL|bill|x| x\"\n"
                      "select cmbSheet " + c.pick + "\n"
                      "select tvCatalog \"措施项目清单\"\n"
                      "select tvCatalog \"分部分项工程量清单\"\n"
                      "expect cmbSheet.Text \"" + c.sheet + "\"\n"
                      "click btnImport\n"
                      "prompt \"导入成功!*\"\n"
                      "click btnCancel\n"),
                  "");
        ComPtr<IKiroTable> items = FindTable(project.Get(), "FBFX:BQItem");
        EXPECT_EQ(items->GetRecordCount(), 1);
        // A failed EXPECT does not end the test, so the count is checked again before the first
        // record is read.
        if (items->GetRecordCount() > 0) {
            EXPECT_EQ(items->GetRecord(0)->GetAsString("Description"), c.item);
        }
        TearDown();
    }
}

TEST_F(ExcelImportTest, AKindWhoseWorkbookIsGoneShowsNothingOfThePreviousKind) {
    onDialog = [&](TLumo4ImportFromExcelForm& form) {
        // The state of kind 1 is filled in behind the dialog's back with a workbook that does not
        // exist. Asking for a state makes its kind current, so kind 0 has to be set again
        // afterwards, or the script would load its workbook into the wrong kind.
        ComPtr<IImportExcelInfo> info(form.GetExcelInfo());
        info->GetState(1)->SetExcelFile((programFolder / "gone.xls").string());
        info->GetState(1)->SetSheetName("措施项目清单");
        info->SetCurrentKind(0);
    };
    // A good workbook is loaded for the bill items first. Without it the empty inputs and the
    // grid's 5 rows, its size with nothing loaded, would prove nothing, because they would look
    // the same before the switch.
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kCorpusBill + "\"\n"
                  "expect acImport.Enabled \"true\"\n"
                  "select tvCatalog \"措施项目清单\"\n"
                  "expect edtExcel.Text \"\"\n"
                  "expect cmbSheet.Count \"0\"\n"
                  "expect :TSplitStringGrid.RowCount \"5\"\n"
                  "expect acImport.Enabled \"false\"\n"
                  "close cancel\n"),
              "");
}

// A workbook that cannot be opened and the prompt expected for it. A "*" at the end of the prompt
// accepts any further text.
struct RefusedCase {
    const char* name;
    const char* file;
    const char* prompt;
};

class RefusedWorkbookTest : public ExcelImportTest, public ::testing::WithParamInterface<RefusedCase> {};

// The good workbook comes first so that the refused one has something to clear. After the prompt,
// the file name, the sheet list and the grid must all be back to empty. Keeping the old grid under
// an emptied file name would let the user import rows of a workbook no longer shown.
TEST_P(RefusedWorkbookTest, IsReportedAndLeavesNothingToImport) {
    const RefusedCase& c = GetParam();
    EXPECT_EQ(Run(std::string("form Lumo4ImportFromExcelForm\n"
                              "click btnDB\n"
                              "file \"") + kCorpusBill + "\"\n"
                  "expect acImport.Enabled \"true\"\n"
                  "click btnDB\n"
                  "file \"" + LUMO4_WORKBOOKS_DIR + c.file + "\"\n"
                  "prompt \"" + c.prompt + "\"\n"
                  "expect edtExcel.Text \"\"\n"
                  "expect cmbSheet.Count \"0\"\n"
                  "expect acImport.Enabled \"false\"\n"
                  "expect :TSplitStringGrid.RowCount \"5\"\n"
                  "close cancel\n"),
              "");
}

// For the protected workbook the reader's own message is fixed to the letter, while for the
// damaged one only the dialog's part of the text is checked.
INSTANTIATE_TEST_SUITE_P(
    Workbooks, RefusedWorkbookTest,
    ::testing::Values(RefusedCase{"PasswordProtected", "/password.xls",
                                  "打开Excel文件错误,文件格式不正确\\n\\r详细信息: Error on reading record # 2\\rFile is "
                                  "password protected"},
                      RefusedCase{"Corrupted", "/damaged.xls", "打开Excel文件错误,文件格式不正确\\n\\r详细信息: *"}),
    [](const auto& info) { return std::string(info.param.name); });

// A rule file that cannot be used is named, and no grid stays importable.
TEST_F(ExcelImportTest, ABadRuleFileIsShownByNameAndEmptiesTheInputs) {
    // The module folder is copied because the test spoils two of its rule files, which other tests
    // also read. The extension is then made anew on the copy, and the folder is passed with a
    // closing slash because rule file names are appended to it directly.
    const std::filesystem::path folder = programFolder / "module";
    std::filesystem::copy(moduleFolder, folder, std::filesystem::copy_options::recursive);
    // This file is well-formed XML but holds no grid rule, while the next one is missing
    // altogether. Both must lead to the same prompt naming the full path. The stream is a
    // temporary, closed at the end of the statement, so the text is on disk before the dialog
    // reads it.
    std::ofstream(folder / "RuleImportMeasureItem") << "<ImportRule><NoRules/></ImportRule>";
    std::filesystem::remove(folder / "RuleImportDayWorkItem");
    ext = NewExtension(folder.string() + "/");
    const std::string measureRules = (folder / "RuleImportMeasureItem").string();
    const std::string dayWorkRules = (folder / "RuleImportDayWorkItem").string();
    // The workbook itself is good here, so what is refused is the rule file of the chosen kind.
    // The second half repeats the steps for another kind, showing that the dialog can still be
    // used after the first failure.
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "select tvCatalog \"措施项目清单\"\n"
                  "click btnDB\n"
                  "file \"" + kCorpusBill + "\"\n"
                  "prompt \"导入规则文件[" + measureRules + "]不能使用*\"\n"
                  "expect edtExcel.Text \"\"\n"
                  "expect acImport.Enabled \"false\"\n"
                  "select tvCatalog \"零星工作表\"\n"
                  "click btnDB\n"
                  "file \"" + kCorpusBill + "\"\n"
                  "prompt \"导入规则文件[" + dayWorkRules + "]不能使用*\"\n"
                  "expect acImport.Enabled \"false\"\n"
                  "close cancel\n"),
              "");
}

TEST_F(ExcelImportTest, AHistoryProjectMustBeReadableAndOnTheSameLibraries) {
    const std::filesystem::path unreadable = programFolder / "broken.Lumo4";
    std::ofstream(unreadable) << "not a project";
    const std::filesystem::path other = programFolder / "other.Kiro";
    ComPtr<IKiroModel> otherModel = LoadKiroModel(LUMO4_OUTPUT_DIR "/bin/Template/Project.Kiro");
    // Only the norm library differs in this project, and only the bill library in the one below.
    // Each has to be refused on its own, so a check that looked at one of the two would fail the
    // test. The project saved unchanged from the same template is the accepted counterpart.
    GetOptionTable(otherModel.Get())->SetAsInteger("NormDBID", 2);
    KiroEngine().SaveModel(otherModel.Get(), other.string());
    const std::filesystem::path otherBill = programFolder / "other-bill.Kiro";
    ComPtr<IKiroModel> otherBillModel = LoadKiroModel(LUMO4_OUTPUT_DIR "/bin/Template/Project.Kiro");
    GetOptionTable(otherBillModel.Get())->SetAsInteger("BQDBID", 2);
    KiroEngine().SaveModel(otherBillModel.Get(), otherBill.string());
    const std::filesystem::path same = programFolder / "same.Kiro";
    KiroEngine().SaveModel(LoadKiroModel(LUMO4_OUTPUT_DIR "/bin/Template/Project.Kiro").Get(), same.string());

    // The files are tried from worst to best, and the field must be empty after each refusal. Once
    // a fitting project has been accepted, a path typed by hand to a file that is not there must
    // disable the import, although the workbook is still loaded.
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kCorpusBill + "\"\n"
                  "click btnLumo\n"
                  "file \"" + unreadable.string() + "\"\n"
                  "prompt \"打开Lumo4.0文件错误,文件格式不正确\\n\\r详细信息: 打开Lumo4预算文件[\\\"" +
                      unreadable.string() + "\\\"]的属性表出错!\"\n"
                  "expect edtLumo.Text \"\"\n"
                  "click btnLumo\n"
                  "file \"" + other.string() + "\"\n"
                  "prompt \"您选择的工程模板清单库与定额库与当前工程不一致，请重新选择!\"\n"
                  "expect edtLumo.Text \"\"\n"
                  "click btnLumo\n"
                  "file \"" + otherBill.string() + "\"\n"
                  "prompt \"您选择的工程模板清单库与定额库与当前工程不一致，请重新选择!\"\n"
                  "expect edtLumo.Text \"\"\n"
                  "click btnLumo\n"
                  "file \"" + same.string() + "\"\n"
                  "expect edtLumo.Text \"" + same.string() + "\"\n"
                  "type edtLumo \"" + (programFolder / "missing.Lumo4").string() + "\"\n"
                  "expect acImport.Enabled \"false\"\n"
                  "close cancel\n"),
              "");
}

// The cover sheet has no recognised row: the import stops before anything.
TEST_F(ExcelImportTest, ASheetWithoutRecognisedRowsImportsNothing) {
    // The cover sheet is picked by hand because the pattern would choose the bill sheet. The
    // import button can still be pressed, so the stop comes from the import itself and not from a
    // disabled action.
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kFixtures + "sheets.xls\"\n"
                  "select cmbSheet \"封面\"\n"
                  "click btnImport\n"
                  "prompt \"您没有进行行数据识别或者没有识别出行数据.您可以在每条记录上进行手动行识别.\"\n"
                  "click btnCancel\n"),
              "");
    EXPECT_EQ(Count("FBFX:BQItem"), 0);
    EXPECT_FALSE(BQLocked());
    EXPECT_THAT(pages->ShownPages(), IsEmpty());
    EXPECT_THAT(hostCalls, ElementsAre("IgnoreLogRemark"));
}

// The grid's actions on the sample bill (grid row = Excel row + 3): the
// title "A.1" in grid row 7, the items in rows 8 to 10 and the unrecognised
// total "合计" in row 14.
TEST_F(ExcelImportTest, TheGridActionsDoWhatTheirCaptionsSayAsAUserClicksThem) {
    // Cells are addressed as column, then row. Column 1 holds the tick, column 2 the record type,
    // and row 0 the field that a column is mapped to. Hidden rows are recognised by a height of 0
    // against the usual 20.
    const std::string grid = ":TSplitStringGrid";
    // The steps build on each other. Everything is unticked first, so that the ticks seen after
    // selecting all come from that action. Those ticks then decide which rows are hidden: rows 7
    // and 8 vanish, while row 14 stays because it has no record type and so was never ticked. The
    // last two parts undo a change made by hand and expect the recognition to bring the earlier
    // state back.
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kFixtures + "sample-bill.xls\"\n"
                  "expect acHindReconized.Caption \"隐藏已识别行\"\n"
                  "expect acDisplayAll.Caption \"显示所有行\"\n"
                  "expect Button1.Caption \"识别列\"\n"
                  "expect Button2.Caption \"识别行\"\n"
                  "expect " + grid + ".Cell[2,7] \"分部\"\n"
                  "expect " + grid + ".Cell[2,8] \"清单项\"\n"
                  "expect " + grid + ".Cell[2,14] \"\"\n"
                  "expect " + grid + ".Cell[6,0] \"编码\"\n"
                  // 全部取消 and 全部选择: a row without a record type stays unticked.
                  "click acCancelAll\n"
                  "expect " + grid + ".Cell[1,7] \"F\"\n"
                  "expect " + grid + ".Cell[1,8] \"F\"\n"
                  "click acSelectAll\n"
                  "expect " + grid + ".Cell[1,7] \"T\"\n"
                  "expect " + grid + ".Cell[1,8] \"T\"\n"
                  "expect " + grid + ".Cell[1,14] \"F\"\n"
                  "expect " + grid + ".Cell[1,4] \"F\"\n"
                  // 隐藏已识别行 hides the ticked rows; 显示所有行 shows them again.
                  "expect " + grid + ".RowHeight[8] \"20\"\n"
                  "click acHindReconized\n"
                  "expect " + grid + ".RowHeight[7] \"0\"\n"
                  "expect " + grid + ".RowHeight[8] \"0\"\n"
                  "expect " + grid + ".RowHeight[14] \"20\"\n"
                  "click acDisplayAll\n"
                  "expect " + grid + ".RowHeight[8] \"20\"\n"
                  // 识别列 maps again a column the user cleared.
                  "menu " + grid + " 6 1 \"清除已匹配字段\"\n"
                  "expect " + grid + ".Cell[6,0] \"\"\n"
                  "click Button1\n"
                  "expect " + grid + ".Cell[6,0] \"编码\"\n"
                  // 识别行 recognises again a row the user typed by hand.
                  "menu " + grid + " 3 14 \"清单项\"\n"
                  "expect " + grid + ".Cell[2,14] \"清单项\"\n"
                  "click Button2\n"
                  "expect " + grid + ".Cell[2,14] \"\"\n"
                  "close cancel\n"),
              "");
}

// Rules that give every bill item the record type "None": such rows are
// not recognised, so the import stops before its checks touch the ticks.
TEST_F(ExcelImportTest, RowsOfTheRecordTypeNoneAreNotRecognised) {
    // The rules are replaced in a copy of the module folder, so the real ones stay as they are for
    // other tests.
    const std::filesystem::path folder = programFolder / "module";
    std::filesystem::copy(moduleFolder, folder, std::filesystem::copy_options::recursive);
    // The one record rule matches any code with twelve digits, so all the bill items of the sample
    // get the type "None" and no other type can occur. The file is closed at the end of this
    // statement, before the new extension is made.
    std::ofstream(folder / "RuleImportBQItem", std::ios::trunc)
        << "<ImportRule><ExcelGridRule AllowMultiFields=\"False\" AllowMultiRecords=\"False\"><MappingFields>"
           "<MappingField Name=\"编码\" Code=\"Code\" Visible=\"True\" DataKind=\"0\" ExtendInfo=\"\">"
           "<FieldMapRule ClassName=\"TAliasNameFieldMapRule\" KeyNames=\"项目编码\"/></MappingField>"
           "<MappingField Name=\"名称\" Code=\"Description\" Visible=\"True\" DataKind=\"0\" ExtendInfo=\"\">"
           "<FieldMapRule ClassName=\"TAliasNameFieldMapRule\" KeyNames=\"项目名称\"/></MappingField>"
           "</MappingFields><MappingRecords><MappingRecord Name=\"不导入\" Code=\"None\">"
           "<RecordMapRule ClassName=\"TRegExprsRecordMapRule\" FieldNames=\"Code\" RegExprs=\"\\d{12}\" "
           "LogicElement=\"0\"/></MappingRecord></MappingRecords></ExcelGridRule></ImportRule>";
    ext = NewExtension(folder.string() + "/");
    // The row has a visible type name, so selecting all does tick it. The tick must still be there
    // after the prompt: the row checks would have removed it, so its presence shows that the
    // import stopped ahead of them.
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kFixtures + "sample-bill.xls\"\n"
                  "expect :TSplitStringGrid.Cell[2,8] \"不导入\"\n"
                  "click acSelectAll\n"
                  "expect :TSplitStringGrid.Cell[1,8] \"T\"\n"
                  "click btnImport\n"
                  "prompt \"您没有进行行数据识别或者没有识别出行数据.您可以在每条记录上进行手动行识别.\"\n"
                  "expect :TSplitStringGrid.Cell[1,8] \"T\"\n"
                  "close cancel\n"),
              "");
    EXPECT_EQ(Count("FBFX:BQItem"), 0);
    // A successful import would call the host again, so a single call confirms the early stop.
    EXPECT_THAT(hostCalls, ElementsAre("IgnoreLogRemark"));
}

// Rules that give the items coded 0105... the record type "None": ticked by
// 全部选择, such rows are unticked by the checks and stay out of the import,
// while the recognised items go in.
TEST_F(ExcelImportTest, TickedRowsOfTheRecordTypeNoneAreLeftOut) {
    const std::filesystem::path folder = programFolder / "module";
    std::filesystem::copy(moduleFolder, folder, std::filesystem::copy_options::recursive);
    // Two record rules divide the items by the first four digits of their twelve-digit code: 0105
    // gives "None" and 0101 gives an item. With some rows recognised, the import gets past its
    // first check and reaches the row checks, unlike in the test before.
    std::ofstream(folder / "RuleImportBQItem", std::ios::trunc)
        << "<ImportRule><ExcelGridRule AllowMultiFields=\"False\" AllowMultiRecords=\"False\"><MappingFields>"
           "<MappingField Name=\"编码\" Code=\"Code\" Visible=\"True\" DataKind=\"0\" ExtendInfo=\"\">"
           "<FieldMapRule ClassName=\"TAliasNameFieldMapRule\" KeyNames=\"项目编码\"/></MappingField>"
           "<MappingField Name=\"名称\" Code=\"Description\" Visible=\"True\" DataKind=\"0\" ExtendInfo=\"\">"
           "<FieldMapRule ClassName=\"TAliasNameFieldMapRule\" KeyNames=\"项目名称\"/></MappingField>"
           "</MappingFields><MappingRecords><MappingRecord Name=\"不导入\" Code=\"None\">"
           "<RecordMapRule ClassName=\"TRegExprsRecordMapRule\" FieldNames=\"Code\" RegExprs=\"0105\\d{8}\" "
           "LogicElement=\"0\"/></MappingRecord><MappingRecord Name=\"清单项\" Code=\"Item\">"
           "<RecordMapRule ClassName=\"TRegExprsRecordMapRule\" FieldNames=\"Code\" RegExprs=\"0101\\d{8}\" "
           "LogicElement=\"0\"/></MappingRecord></MappingRecords></ExcelGridRule></ImportRule>";
    ext = NewExtension(folder.string() + "/");
    // Grid row 12 is a "None" row and row 8 an item, and both are ticked before the import.
    // Afterwards only row 8 keeps its tick, so the user can see in the grid which rows were left
    // out.
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kFixtures + "sample-bill.xls\"\n"
                  "expect :TSplitStringGrid.Cell[2,12] \"不导入\"\n"
                  "click acSelectAll\n"
                  "expect :TSplitStringGrid.Cell[1,12] \"T\"\n"
                  "click btnImport\n"
                  "prompt \"导入成功!*\"\n"
                  "expect :TSplitStringGrid.Cell[1,12] \"F\"\n"
                  "expect :TSplitStringGrid.Cell[1,8] \"T\"\n"
                  "click btnCancel\n"),
              "");
    ComPtr<IKiroTable> items = FindTable(project.Get(), "FBFX:BQItem");
    std::vector<std::string> codes;
    for (int i = 0; i < items->GetRecordCount(); ++i) codes.push_back(items->GetRecord(i)->GetAsString("Code"));
    // The list is compared as a whole and in order, so a row of type "None" that slipped through
    // would fail the test just as a lost item would.
    EXPECT_THAT(codes, ElementsAre("010101001001", "010101002001", "010103001001"));
}

// A title the user marks by hand on the total row has no code: the row
// checks would refuse it as an item, but titles are not checked.
TEST_F(ExcelImportTest, TitlesAreNotRowChecked) {
    // No step ticks row 14, yet it is ticked after the import, so marking it through the menu was
    // enough and the checks did not take the tick away. The prompt is spelled out in full here,
    // which rules out any added remark about rows left out.
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kFixtures + "sample-bill.xls\"\n"
                  "menu :TSplitStringGrid 3 14 \"分部\"\n"
                  "click btnImport\n"
                  "prompt \"导入成功!\\r\\n注意：在报表预览界面执行导入后，报表不会立即刷新；\"\n"
                  "expect :TSplitStringGrid.Cell[1,14] \"T\"\n"
                  "click btnCancel\n"),
              "");
    ComPtr<IKiroTable> titles = FindTable(project.Get(), "FBFX:BQItemTitle");
    std::vector<std::string> descriptions;
    for (int i = 0; i < titles->GetRecordCount(); ++i) descriptions.push_back(titles->GetRecord(i)->GetAsString("Description"));
    // Contains is used because the sheet's own title "A.1" is a title row as well, and only the
    // added one matters here.
    EXPECT_THAT(descriptions, ::testing::Contains("合计"));
    EXPECT_THAT(opener.calls, IsEmpty());  // nothing was left out
}

// The dialog says whether its last import ran to its end: a second press
// that stops for want of recognised rows takes the first one's success
// back, and closing shows no page and locks nothing.
TEST_F(ExcelImportTest, APressThatStopsClearsTheImportedFlag) {
    const std::string book = kFixtures + "sheets.xls";
    // The flag stands outside the callback because the import handler set there keeps a reference
    // to it and runs later, when the callback has long returned.
    bool importedAfterFirst = false;
    onDialog = [&](TLumo4ImportFromExcelForm& form) {
        // The handler replaces the dialog's own but passes the request on to the command, so the
        // import runs as usual and its result can be recorded. That result must be returned, as
        // the dialog learns from it whether the import was done.
        form.SetOnImport([&](const TExcelImportRequest& request) {
            const bool done = command->ImportFromForm(request);
            importedAfterFirst = done;
            return done;
        });
    };
    // The first press imports the bill sheet and succeeds. The second, on the cover sheet, stops
    // at the prompt, and the dialog is then closed with the cancel button. What happens on closing
    // depends on the last press alone.
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + book + "\"\n"
                  "expect cmbSheet.Text \"分部分项工程量清单表\"\n"
                  "click btnImport\n"
                  "prompt \"导入成功!*\"\n"
                  "select cmbSheet \"封面\"\n"
                  "click btnImport\n"
                  "prompt \"您没有进行行数据识别或者没有识别出行数据.您可以在每条记录上进行手动行识别.\"\n"
                  "click btnCancel\n"),
              "");
    // Each call of the handler overwrites the flag, so its still being true means that no later
    // call came back with a failure. The row from the first press stays in the project, although
    // the dialog no longer reports an import.
    EXPECT_TRUE(importedAfterFirst);
    EXPECT_EQ(Count("FBFX:BQItem"), 1);
    EXPECT_THAT(pages->ShownPages(), IsEmpty());
    EXPECT_FALSE(BQLocked());
}

// The per-kind states the dialog works on.
TEST_F(ExcelImportTest, EachKindHasItsStateAndAskingForOneMakesItsKindCurrent) {
    // The states are tested without a dialog. Kind 3 is asked for first and no kind is set by
    // hand, so finding it current afterwards can only be the work of GetState.
    ComPtr<IImportExcelInfo> info = CreateImportExcelInfo(ext.Get(), FirstBuildPolicy());
    ComPtr<IExcelStateInfo> dayWork = info->GetState(3);
    ASSERT_TRUE(dayWork);
    EXPECT_EQ(info->GetCurrentState().Get(), dayWork.Get());
    EXPECT_EQ(dayWork->GetRuleFileName(), moduleFolder + "RuleImportDayWorkItem");
    // Only the bill items keep a history project.
    for (std::uint8_t kind = 0; kind < 7; ++kind) {
        SCOPED_TRACE(static_cast<int>(kind));
        ComPtr<IExcelStateInfo> state = info->GetState(kind);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->GetHistoryFile(), "");
        // Every setter is called for every kind, and the history file is read back as empty for
        // all but kind 0. Setting it on another kind is ignored without an error, so a caller need
        // not ask for the kind first.
        state->SetExcelFile("bill.xls");
        state->SetSheetName("清单");
        state->SetHistoryFile("history.Lumo4");
        EXPECT_EQ(state->GetHistoryFile(), kind == 0 ? "history.Lumo4" : "");
        EXPECT_EQ(state->GetExcelFile(), "bill.xls");
        EXPECT_EQ(state->GetSheetName(), "清单");
    }
    // No kind 7: no state, and it is the current kind all the same.
    EXPECT_FALSE(info->GetState(7));
    EXPECT_FALSE(info->GetCurrentState());
    // The first kind that each build lacks is 7 for the first build and 6 for the second. Creating
    // such a state directly throws, whereas GetState above answers with an empty pointer, so
    // callers of the two have to handle an unknown kind differently.
    for (const auto& [kind, policy] : {std::pair{std::uint8_t{7}, &FirstBuildPolicy()}, std::pair{std::uint8_t{6}, &SecondBuildPolicy()}}) {
        SCOPED_TRACE(policy->Name);
        EXPECT_THAT([&] { CreateExcelState(ext.Get(), kind, *policy); },
                    ::testing::ThrowsMessage<std::runtime_error>(::testing::StrEq("不支持此类型导Excel状态")));
    }
}

}  // namespace
