// The view grid: geometry with fixed and hidden rows, the cell under the
// pointer, edit permission, switch cells, fitting, and reading only the
// cells on screen.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "DemoForm.h"
#include "TestFolders.h"

namespace {

// A grid that keeps its texts in memory and records each call of the size hook, so tests can check
// both without a data source.
class TTextGrid : public TVelaCustomViewGrid {
public:
    explicit TTextGrid(TComponent* owner) : TVelaCustomViewGrid(owner) {}
    // Indexed by row, then column, the reverse of the argument order in the methods below. Rows
    // can differ in length and exist only once something has been stored in them.
    std::vector<std::vector<std::string>> texts;
    std::vector<std::array<int, 4>> sizeChanges;

protected:
    std::string QueryCellText(int col, int row) const override {
        // The row is tested before it is indexed. A cell that was never stored reads as empty, so
        // the table need not match the grid's size.
        if (row < static_cast<int>(texts.size()) && col < static_cast<int>(texts[row].size())) return texts[row][col];
        return {};
    }
    void StoreCellText(int col, int row, const std::string& text) override {
        // The table grows only as far as the stored cell. The row has to exist before its own
        // length can be looked at.
        if (row >= static_cast<int>(texts.size())) texts.resize(row + 1);
        if (col >= static_cast<int>(texts[row].size())) texts[row].resize(col + 1);
        texts[row][col] = text;
    }
    void DoSizeChanged(int oldCols, int newCols, int oldRows, int newRows) override {
        sizeChanges.push_back({oldCols, newCols, oldRows, newRows});
    }
};

// With columns 50 wide and rows 20 high, an unscrolled cell starts at x = 50 * column and y = 20 *
// row, which the expected coordinates in the tests rely on.
struct GridFixture : testing::Test {
    TForm form{nullptr};
    // Owned by the form, so it is not deleted here. The form has to be declared first because its
    // address is used in this initializer.
    TTextGrid* grid = new TTextGrid(&form);
    void SetUp() override {
        form.SetBounds(0, 0, 400, 300);
        grid->SetParent(&form);
        grid->SetAlign(alClient);
        form.Show();
        grid->SetFixedCols(1);
        grid->SetFixedRows(1);
        grid->ChangeSize(6, 100);
        grid->SetDefaultRowHeight(20);
        for (int c = 0; c < 6; ++c) grid->SetColWidths(c, 50);
    }
    void TearDown() override { form.Hide(); }
};

TEST_F(GridFixture, CellUnderThePointerSkipsHiddenRowsAndFollowsScrolling) {
    grid->SetRowHeights(2, 0);
    EXPECT_EQ(grid->MouseCoord(10, 5), (TGridCoord{0, 0}));
    EXPECT_EQ(grid->MouseCoord(60, 25), (TGridCoord{1, 1}));
    // Here 45 / 20 gives the third visible row, which is row 3 because row 2 has no height.
    EXPECT_EQ(grid->MouseCoord(60, 45), (TGridCoord{1, 3}));  // row 2 is hidden
    EXPECT_TRUE(grid->CellRect(1, 2).IsEmpty());
    EXPECT_EQ(grid->CellRect(1, 3), Bounds(50, 40, 50, 20));

    // Row 50 now lies directly below the fixed row, at y = 20, and rows scrolled out of view have
    // no rectangle.
    grid->SetTopRow(50);
    EXPECT_EQ(grid->TopRow(), 50);
    EXPECT_EQ(grid->MouseCoord(60, 5), (TGridCoord{1, 0}));  // the fixed row stays
    EXPECT_EQ(grid->MouseCoord(60, 25), (TGridCoord{1, 50}));
    EXPECT_EQ(grid->CellRect(1, 50), Bounds(50, 20, 50, 20));
    EXPECT_TRUE(grid->CellRect(1, 3).IsEmpty());
    // The six columns end at x = 300.
    EXPECT_EQ(grid->MouseCoord(399, 299).X, -1);  // beyond the last column
}

TEST_F(GridFixture, SizeChangesReachTheHookAndColumnsMove) {
    // Drops the entries left by the fixture's setup, so the indexes below count from here.
    grid->sizeChanges.clear();
    grid->ChangeSize(7, 100);
    grid->ChangeSize(7, 100);  // the hook runs also when nothing changes
    ASSERT_EQ(grid->sizeChanges.size(), 2u);
    EXPECT_EQ(grid->sizeChanges[0], (std::array<int, 4>{6, 7, 100, 100}));
    for (int c = 0; c < 7; ++c) {
        // Width and tag both encode the original column, which makes it recognisable after the
        // move.
        grid->SetColWidths(c, 10 + c);
        grid->SetColTags(c, c);
    }
    // Column 2 ends up at index 5, and columns 3 to 5 each shift one place to the left. Its width
    // of 10 + 2 = 12 travels with it.
    grid->MoveColumn(2, 5);
    std::vector<std::intptr_t> tags;
    for (int c = 0; c < 7; ++c) tags.push_back(grid->ColTags(c));
    EXPECT_EQ(tags, (std::vector<std::intptr_t>{0, 1, 3, 4, 5, 2, 6}));
    EXPECT_EQ(grid->ColWidths(5), 12);
}

TEST_F(GridFixture, EditPermissionFollowsFixedEditCountsThenTheHook) {
    grid->ChangeSize(8, 10);
    grid->SetFixedCols(4);
    grid->SetFixedRows(4);
    // Of the four fixed columns the first three can be edited and column 3 cannot; the same holds
    // for rows. So (1, 5) and (0, 0) are editable, while (3, 5) and (5, 3) are not.
    grid->SetFixedEditCols(3);
    grid->SetFixedEditRows(3);
    struct Case {
        int col, row;
        bool editable;
    };
    for (const Case& c : std::vector<Case>{{1, 5, true}, {3, 5, false}, {5, 5, true}, {5, 1, true}, {5, 3, false}, {0, 0, true}})
        EXPECT_EQ(grid->CanEditCell(c.col, c.row), c.editable) << c.col << "," << c.row;
    // The hook receives the permission worked out so far. Combining with it lets the hook withdraw
    // permission for row 5 without granting it to a fixed cell.
    grid->OnQueryCellEdit = [](TVelaCustomViewGrid*, int, int row, bool& canEdit) { canEdit = canEdit && row != 5; };
    EXPECT_FALSE(grid->CanEditCell(1, 5));
    // A refused edit reports false to the caller.
    EXPECT_FALSE(grid->EditCell(5, 5, "x"));
    EXPECT_TRUE(grid->EditCell(5, 6, "x"));
    EXPECT_EQ(grid->Cells(5, 6), "x");
}

TEST_F(GridFixture, ClickTogglesAnEditableSwitchCellAndReportsTheCell) {
    grid->OnQueryCellAttr = [](TVelaCustomViewGrid*, int col, int row, TVelaCellAttrs& attrs) {
        // Only column 1 below the header holds switches, so the clicks below all land on switch
        // cells.
        if (col == 1 && row > 0) attrs.Switch = 1;
    };
    grid->OnQueryCellEdit = [](TVelaCustomViewGrid*, int, int row, bool& canEdit) { canEdit = row != 4; };
    std::vector<TGridCoord> downs;
    grid->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int x, int y) { downs.push_back(grid->MouseCoord(x, y)); };
    auto click = [&](int col, int row, TMouseButton button = mbLeft) {
        const TRect r = grid->CellRect(col, row);
        grid->MouseDown(button, 0, r.Left + 5, r.Top + 5);
        grid->MouseUp(button, 0, r.Left + 5, r.Top + 5);
    };
    click(1, 3);
    // An empty switch cell counts as off, so the first click stores T and the second F.
    EXPECT_EQ(grid->Cells(1, 3), "T");
    click(1, 3);
    EXPECT_EQ(grid->Cells(1, 3), "F");
    click(1, 4);  // not editable
    EXPECT_EQ(grid->Cells(1, 4), "");
    click(1, 5, mbRight);
    EXPECT_EQ(grid->Cells(1, 5), "");
    // Pressed on one cell and released on another: no toggle.
    const TRect a = grid->CellRect(1, 6), b = grid->CellRect(1, 7);
    grid->MouseDown(mbLeft, 0, a.Left + 5, a.Top + 5);
    grid->MouseUp(mbLeft, 0, b.Left + 5, b.Top + 5);
    EXPECT_EQ(grid->Cells(1, 6), "");
    EXPECT_EQ(grid->Cells(1, 7), "");
    // Four clicks and the press on row 6 make five. Presses are reported even where nothing
    // toggles, and releases add none.
    ASSERT_EQ(downs.size(), 5u);
    EXPECT_EQ(downs[0], (TGridCoord{1, 3}));
    EXPECT_EQ(downs[4], (TGridCoord{1, 6}));
}

TEST_F(GridFixture, FitsWidthsAndHeightsToTheTexts) {
    grid->SetCells(2, 1, "short");
    grid->SetCells(2, 2, "a much longer text in this column");
    grid->SetColSuitWidth(2, false);
    const int wide = grid->ColWidths(2);
    // Row 2 holds the long text, so hiding it leaves only "short" to be measured.
    grid->SetRowHeights(2, 0);  // hidden rows do not count
    grid->SetColSuitWidth(2, false);
    const int narrow = grid->ColWidths(2);
    EXPECT_GT(wide, narrow);
    EXPECT_GT(narrow, 10);
    grid->SetColSuitWidth(3, false);  // empty column: padding only
    EXPECT_LT(grid->ColWidths(3), 10);

    grid->SetCells(1, 0, "字段一\n字段二");
    grid->SetRowSuitHeight(0);
    EXPECT_GT(grid->RowHeights(0), grid->DefaultRowHeight());
    // With no text left the height returns to the default and does not shrink below it.
    grid->SetCells(1, 0, "");
    grid->SetRowSuitHeight(0);
    EXPECT_EQ(grid->RowHeights(0), grid->DefaultRowHeight());
}

TEST(UiViewGridLargeTest, PaintsOnlyTheCellsOnScreen) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 600, 400);
    auto* grid = new TDemoGrid(&form, 65535);
    grid->SetParent(&form);
    grid->SetAlign(alClient);
    form.Show();
    // In the run's own folder: builds and engineers run this test side by side.
    const std::filesystem::path png = TestRunFolder() / "ui-grid.png";
    // Grabbing the form makes it paint, which is what causes the text queries counted next.
    ASSERT_TRUE(form.GrabToPng(png.string()));
    const std::uint64_t firstPaint = grid->TextQueries();
    // The lower bound shows that cells were really read, so the upper bound cannot pass on a grid
    // that painted nothing.
    EXPECT_GT(firstPaint, 20u);
    EXPECT_LT(firstPaint, 400u);  // about 20 rows of 4 cells, not 65,536 rows
    grid->SetTopRow(60000);
    EXPECT_EQ(grid->TopRow(), 60000);
    ASSERT_TRUE(form.GrabToPng(png.string()));
    // The counter runs on, so the first paint is subtracted. Scrolling far down must cost no more
    // than painting at the top.
    EXPECT_LT(grid->TextQueries() - firstPaint, 400u);
    // The last row: with the header as row 0, the indexes run to 65535.
    grid->MakeVisible(1, 65535);
    EXPECT_FALSE(grid->CellRect(1, 65535).IsEmpty());
    form.Hide();
    std::filesystem::remove(png);
}

}  // namespace
