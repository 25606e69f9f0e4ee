// The Excel import frame, and the road of an import through it: a script
// loads a real bill of quantities with the bill-item rules, corrects a column
// by the field menu, unticks an item row, and the import table holds the
// ticked rows.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "ExcelGridFactory.h"
#include "GridAssert.h"
#include "TestFolders.h"
#include "VelaText.h"
#include "KiroExcelDataAdapter.h"
#include "KiroExcelImportFram.h"
#include "VelaActions.h"
#include "VelaApplication.h"
#include "VelaExcelGrid.h"
#include "VelaScript.h"

namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;

const std::string kBill = LUMO4_WORKBOOKS_DIR "/boq-1.xls";
const std::string kBillSheet = "分部分项工程量清单";
const std::string kBillRules = LUMO4_SOURCE_DIR "/module-data/rules/RuleImportBQItem";

// An xml_node is only a handle into its document, so the fixture holds the parsed rules as a
// member. They stay alive while a test uses its frame, which is a local and goes first. A second
// LoadBillRules in one test frees the earlier document.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override { TApplication::Instance(true); }

    void LoadBillRules(TKiroExcelImportFrame& frame) {
        rules = LoadRuleDocument(kBillRules);
        frame.LoadGridRule(FindExcelGridRule(*rules));
    }

    std::unique_ptr<pugi::xml_document> rules;
};

// The grid hangs in the frame by parent and not by owner: Controls(0) is the grid while its
// Owner() is null. Widening the frame from 320 to 500 must carry the grid along through alClient,
// with no call on the grid itself.
TEST_F(FrameTest, TheFrameOwnsOneGridThatFillsIt) {
    TKiroExcelImportFrame frame(nullptr);
    EXPECT_EQ(frame.Name(), "KiroExcelImportFrame");
    EXPECT_EQ(frame.Width(), 320);
    EXPECT_EQ(frame.Height(), 240);
    ASSERT_EQ(frame.ControlCount(), 1);
    EXPECT_EQ(frame.Controls(0), frame.Grid);
    EXPECT_EQ(frame.Grid->Align(), alClient);
    EXPECT_EQ(frame.Grid->Owner(), nullptr);
    frame.SetBounds(0, 0, 500, 300);
    EXPECT_EQ(frame.Grid->Width(), 500);
}

TEST_F(FrameTest, AMissingRuleElementOrFileIsAnAssertionAndLeavesTheGridAsItWas) {
    TKiroExcelImportFrame frame(nullptr);
    LoadBillRules(frame);
    // A good load comes first, so that the row and field counts taken next have something to lose
    // if a failing call cleared the grid.
    ASSERT_TRUE(frame.LoadFromExcel(kBill, kBillSheet));
    const int rows = frame.Grid->InnerGrid->RowCount();
    const int fields = frame.Grid->Fields.Count();

    try {
        frame.LoadGridRule(pugi::xml_node());
        // FAIL() returns from the test, so the comparisons at the end run only after both calls
        // have thrown.
        FAIL() << "no assertion";
    } catch (const EGridAssertion& e) {
        // The file name carried by the exception shows that the frame itself raised the assertion,
        // before the call got as far as the grid's own code.
        EXPECT_THAT(e.File(), EndsWith("KiroExcelImportFram.cpp"));
    }
    try {
        frame.LoadFromExcel(kBill + ".missing", kBillSheet);
        FAIL() << "no assertion";
    } catch (const EGridAssertion& e) {
        EXPECT_THAT(e.File(), EndsWith("KiroExcelImportFram.cpp"));
    }
    EXPECT_EQ(frame.Grid->InnerGrid->RowCount(), rows);
    EXPECT_EQ(frame.Grid->Fields.Count(), fields);
}

TEST_F(FrameTest, AFileThatCannotBeReadRaisesNothing) {
    const std::filesystem::path junk = TestRunFolder() / "frame-test-junk.xls";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the frame opens the file.
    std::ofstream(junk) << "not a workbook";
    TKiroExcelImportFrame frame(nullptr);
    // Starts as true, so the check for false proves that the call returned a result. Unlike a
    // missing file, which is an assertion, a file that exists but is no workbook gives false.
    bool loaded = true;
    EXPECT_NO_THROW(loaded = frame.LoadFromExcel(junk.string(), ""));
    EXPECT_FALSE(loaded);
    std::filesystem::remove(junk);
}

// ---------------------------------------------------------------- the road of an import

// A dialog of the kind the Excel import has: the file and sheet boxes, a
// load button that loads the rules and the sheet through the frame and
// recognises, and an import button that builds the import table.
class TImportForm : public TForm {
public:
    explicit TImportForm(const std::string& ruleFile) : TForm(nullptr), ruleFile_(ruleFile) {
        // The script finds the form and its boxes and buttons by these names, so a name changed
        // here must change in the script too.
        SetName("frmImport");
        SetBounds(0, 0, 1000, 700);
        auto* top = new TPanel(this);
        top->SetParent(this);
        top->SetHeight(40);
        top->SetAlign(alTop);
        edtExcel = AddEdit(top, "edtExcel", 8);
        edtSheet = AddEdit(top, "edtSheet", 420);
        AddButton(top, "btnLoad", 640, [this](TObject*) { Load(); });
        AddButton(top, "btnImport", 740, [this](TObject*) { Import(); });
        auto* pnlGrid = new TPanel(this);
        pnlGrid->SetName("pnlGrid");
        pnlGrid->SetParent(this);
        pnlGrid->SetAlign(alClient);
        frame = new TKiroExcelImportFrame(nullptr);
        frame->SetParent(pnlGrid);
        frame->SetAlign(alClient);
    }
    // The frame is made without an owner, so the form deletes it here. This runs before the base
    // destructor frees the panels the form owns, so the frame goes while its parent panel still
    // exists.
    ~TImportForm() override { delete frame; }

    TKiroExcelImportFrame* frame;
    TEdit* edtExcel;
    TEdit* edtSheet;
    // Empty until btnImport is clicked. It holds a reference of its own, so the table can be read
    // after the dialog has closed.
    ComPtr<IKiroModel> model;

private:
    TEdit* AddEdit(TWinControl* parent, const char* name, int left) {
        auto* edit = new TEdit(this);
        edit->SetName(name);
        edit->SetParent(parent);
        edit->SetBounds(left, 8, 400, 23);
        return edit;
    }
    void AddButton(TWinControl* parent, const char* name, int left, TNotifyEvent onClick) {
        auto* button = new TButton(this);
        button->SetName(name);
        button->SetParent(parent);
        button->SetBounds(left, 6, 90, 27);
        button->OnClick = std::move(onClick);
    }
    // Recognition has to come after the sheet, because loading a sheet empties the column
    // mappings. The rules are kept in a member since the grid rule handed over is a node inside
    // them.
    void Load() {
        rules_ = LoadRuleDocument(ruleFile_);
        frame->LoadGridRule(FindExcelGridRule(*rules_));
        frame->LoadFromExcel(TrimText(edtExcel->Text()), TrimText(edtSheet->Text()));
        frame->RecognizeFields();
        frame->RecognizeRecords();
    }
    void Import() { model = TKiroExcelDataAdapter(frame->Grid).Execute(); }

    std::string ruleFile_;
    std::unique_ptr<pugi::xml_document> rules_;
};

// Loading puts 名称 over grid column 7. The menu on the link cell (8, 1) moves it to column 8, which
// leaves the name cell of column 7 empty. The tick then turns row 9 from T to F, and as data
// starts in grid row 4, that is Excel row 9 - 3 = 6, the number absent from the expected rows.
TEST_F(FrameTest, AScriptCorrectsAColumnUnticksAnItemAndImportsTheTickedRows) {
    // Grid column 8 is sheet column D (the item features), grid row 9 the
    // item in Excel row 6.
    const std::string script = "form frmImport\n"
                               "type edtExcel \"" + kBill + "\"\n"
                               "type edtSheet \"" + kBillSheet + "\"\n"
                               "click btnLoad\n"
                               "expect :TSplitStringGrid.Cell[7,0] 名称\n"
                               "expect :TSplitStringGrid.Cell[1,9] T\n"
                               "menu :TSplitStringGrid 8 1 名称\n"
                               "expect :TSplitStringGrid.Cell[7,0] \"\"\n"
                               "expect :TSplitStringGrid.Cell[8,0] 名称\n"
                               "tick :TSplitStringGrid 1 9\n"
                               "expect :TSplitStringGrid.Cell[1,9] F\n"
                               "click btnImport\n"
                               "close ok\n";
    TVelaScriptDriver driver(script);
    TImportForm form(kBillRules);
    {
        // The script drives the application only inside this block, which ends before the results
        // are read.
        TScopedScript guard(driver);
        EXPECT_EQ(form.ShowModal(), mrOk);
    }
    // Checked before the model, so a failed script step is reported in its own words and not as a
    // model that was not built.
    ASSERT_EQ(driver.Verdict(), "");
    ASSERT_TRUE(form.model);

    ComPtr<IKiroTable> table = form.model->FindDatabase("DB")->FindTable("ExcelTable");
    ASSERT_TRUE(table);
    std::vector<std::string> fields;
    for (int i = 0; i < table->GetSchemas()->GetCount(); ++i) fields.push_back(table->GetSchemas()->GetItem(i)->GetName());
    EXPECT_THAT(fields, ElementsAre("_ID", "_PID", "_ExcelRowNo", "_RecordType", "Code", "Description", "Unit",
                                    "QuantityExpr"));

    std::vector<std::string> rows;
    for (int i = 0; i < table->GetRecordCount(); ++i) {
        ComPtr<IKiroRecord> r = table->GetRecord(i);
        // Joined with single blanks, so a title row, which has no quantity, ends in a blank, as in
        // "4 Title A.1 ".
        rows.push_back(r->GetAsString("_ExcelRowNo") + " " + r->GetAsString("_RecordType") + " " +
                       r->GetAsString("Code") + " " + r->GetAsString("QuantityExpr"));
    }
    EXPECT_THAT(rows, ElementsAre("4 Title A.1 ", "5 Item 010101001003 765.952", "7 Item 010103001001 1822.707",
                                  "8 Title A.3 ", "9 Item 010401001008 1773.869", "10 Item 010401003006 77.312",
                                  "11 Title A.4 ", "12 Item 010501001007 2907.153",
                                  "13 Item 010502001009 2817.562", "14 Item 010515001006 2283.082",
                                  "15 Title A.9 ", "16 Item 010902001001 558.533"));
    // Record 0 is the title in Excel row 4, so record 1 is the item in row 5. Its Description must
    // be the text of sheet column D, which shows that the import read the mapping as the menu left
    // it.
    ComPtr<IKiroRecord> firstItem = table->GetRecord(1);
    EXPECT_DOUBLE_EQ(firstItem->GetAsFloat("QuantityExpr"), 765.952);
    EXPECT_EQ(firstItem->GetAsString("Description"), "1.部位:屋面\n2.等级:C15");  // the corrected column
    EXPECT_EQ(firstItem->GetAsString("Unit"), "m2");
}

}  // namespace
