// The host's grid module that the matching dialogs show their tables in:
// columns, cell texts, ticks, what its handlers decide, and its lifetime
// beside its form.

#include <gmock/gmock.h>

#include "KiroEngine.h"
#include "KiroSchemaText.h"
#include "PavoGridModule.h"
#include "PavoHost.h"
#include "VelaApplication.h"
#include "VelaControls.h"

namespace {

ComPtr<IKiroModel> SmallModel() {
    ComPtr<IKiroModel> model = KiroEngine().CreateModel(false);
    // Each field serves a case: Hidden has no caption and so gets no column, Qty holds the
    // expression text 2*3, and row 2 leaves Done unset, which the grid shows as F.
    ReadKiroSchemaText(model.Get(), R"(database DB
table T
  key ID
  value Name string "名称"
  value Done boolean "完成"
  expr Qty "数量"
  value Hidden integer
  row ID=1 Name=a Done=True Qty=2*3 Hidden=9
  row ID=2 Name=b
)",
                       "grid module test");
    return model;
}

// Takes every cell; "Name" is read-only; keeps the edits it was offered and
// lets them through.
class TRecordingHandler final : public TKiroGridEventHandler {
public:
    // The methods below use field or record without a null check and rely on this refusal.
    bool Accepts(IKiroField* field, IKiroRecord* record) override { return field && record; }
    bool DoQueryReadOnly(const TKiroGridCell&, IKiroField* field, IKiroRecord*, bool& readOnly) override {
        // The answer goes into readOnly; the true returned next says that the handler has decided.
        readOnly = field->GetName() == "Name";
        return true;
    }
    bool DoQueryEditHide(const TKiroGridCell&, IKiroField*, IKiroRecord*, std::string& text, bool&) override {
        Offered.push_back(text);
        // False leaves the storing to the grid: the handler writes nothing to the record, yet the
        // new text ends up there.
        return false;
    }
    bool DoEditButtonClick(const TKiroGridCell& cell, IKiroField*, IKiroRecord* record) override {
        // Notes the column and the record's ID, not the grid row; in SmallModel the two numbers
        // happen to agree.
        Clicks.push_back(std::to_string(cell.col) + "," + std::to_string(record->GetID()));
        return true;
    }
    std::vector<std::string> Offered;
    std::vector<std::string> Clicks;
};

class GridModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        TApplication::Instance(true);
        form = std::make_unique<TForm>(nullptr);
        // The form owns the panel, so this plain pointer is dead once the form is reset.
        panel = new TPanel(form.get());
        panel->SetParent(form.get());
        panel->SetAlign(alClient);
        // The part after the last dot becomes the grid's name, here TestGrid.
        module = CreatePavoModule(registry.Get(), "Lumo4.modules.Importers.TestGrid", panel);
        model = SmallModel();
        module->ShowTable(model->GetDatabase(0)->GetTable(0).Get());
        // Borrowed pointer: the grid is destroyed with the module or the form, whichever goes
        // first, and must not be used after that.
        grid = module.As<IGridControlOwner>()->GetGridControl();
    }
    // Members are destroyed in reverse order, so the module is released before the form it sits
    // on, and the registry reference goes last.
    ComPtr<TPavoRegistry> registry = MakeCom<TPavoRegistry>();
    std::unique_ptr<TForm> form;
    TPanel* panel = nullptr;
    ComPtr<IGridModule> module;
    ComPtr<IKiroModel> model;
    TPavoDataGrid* grid = nullptr;
};

TEST_F(GridModuleTest, ShowsTheCaptionedFieldsWithExpressionTextsAndTicks) {
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->Name(), "TestGrid");
    EXPECT_EQ(grid->Parent(), panel);
    // Three captioned fields plus the leading column 0 make 4 columns; two records plus the
    // caption row make 3 rows.
    ASSERT_EQ(grid->ColCount(), 4);
    ASSERT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->Cells(1, 0) + "|" + grid->Cells(2, 0) + "|" + grid->Cells(3, 0), "名称|完成|数量");
    // Cells takes the column first, then the row. Qty shows its text 2*3, not the value 6.
    EXPECT_EQ(grid->Cells(0, 2) + "|" + grid->Cells(1, 1) + "|" + grid->Cells(2, 1) + "|" + grid->Cells(3, 1), "2|a|T|2*3");
    EXPECT_EQ(grid->Cells(2, 2), "F");
    EXPECT_EQ(grid->CellAttrs(2, 1).Switch, 1);
    // Without a handler nothing is editable and no cell has a button.
    EXPECT_FALSE(grid->CanEditCell(1, 1));
    EXPECT_FALSE(grid->EditCell(3, 1, "7"));
    EXPECT_FALSE(grid->HasEditButton(3, 1));
}

TEST_F(GridModuleTest, TheAcceptingHandlerAnswersReadOnlyEditsAndButtons) {
    ComPtr<TRecordingHandler> handler = MakeCom<TRecordingHandler>();
    module.As<IGridControlOwner>()->AddEventHandler(handler.Get());
    // Still false, but now because the handler declares Name read-only.
    EXPECT_FALSE(grid->CanEditCell(1, 1));
    EXPECT_TRUE(grid->EditCell(3, 1, "4+1"));
    ComPtr<IKiroRecord> first = model->GetDatabase(0)->GetTable(0)->GetRecord(0);
    // The record keeps the typed expression and evaluates it on reading: 4+1 stays as text and
    // reads as 5.
    EXPECT_EQ(first->GetExpression("Qty"), "4+1");
    EXPECT_DOUBLE_EQ(first->GetAsFloat("Qty"), 5);
    // A tick offers "True" or "False".
    EXPECT_TRUE(grid->EditCell(2, 2, "T"));
    // Grid row 2 is record index 1, as row 0 holds the captions.
    EXPECT_TRUE(model->GetDatabase(0)->GetTable(0)->GetRecord(1)->GetAsBoolean("Done"));
    EXPECT_THAT(handler->Offered, ::testing::ElementsAre("4+1", "True"));
    EXPECT_FALSE(grid->HasEditButton(2, 1));
    EXPECT_TRUE(grid->ClickEditButton(3, 2));
    EXPECT_THAT(handler->Clicks, ::testing::ElementsAre("3,2"));
    // Once removed, the handler decides nothing.
    module.As<IGridControlOwner>()->RemoveEventHandler(handler.Get());
    // Column 3 is the telling one: the handler had left it editable, while column 1 would be
    // refused either way.
    EXPECT_FALSE(grid->CanEditCell(3, 1));
}

TEST_F(GridModuleTest, TheGridGoesWithTheModuleOrWithItsForm) {
    // This drops the fixture's reference to the module, and the grid must leave the panel with it.
    module = nullptr;
    EXPECT_EQ(panel->ControlCount(), 0);
    module = CreatePavoModule(registry.Get(), "X.Again", panel);
    // Now the other order: the form takes the panel and grid away while the module is still held.
    // The module must notice, returning a null grid and throwing from Refresh instead of touching
    // a destroyed control.
    form.reset();
    EXPECT_EQ(module.As<IGridControlOwner>()->GetGridControl(), nullptr);
    EXPECT_THROW(module->Refresh(), std::logic_error);
    EXPECT_THROW(CreatePavoModule(registry.Get(), "X.NoPanel", nullptr), std::invalid_argument);
}

}  // namespace
