/*
 * Checks that the string grid's texts stay in step with its columns and rows when the grid is
 * resized or a column is moved, and that the split grid keeps its list of split rows. The fixture
 * asks for the application instance before a test creates its grid.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VelaApplication.h"
#include "VelaStringGrid.h"

namespace {

// The text records the cell's original place, so a moved or stale text can be recognised.
std::string Named(int col, int row) { return std::to_string(col) + ":" + std::to_string(row); }

class StringGridTest : public ::testing::Test {
protected:
    void SetUp() override { TApplication::Instance(true); }
};

}  // namespace

// Shrinking must drop texts for good. Columns go from 7 to 5 to 7 and rows from 3 to 2 to 4, so
// cell 4,1 keeps "4:1" while 5,0 and 0,2 come back empty.
TEST_F(StringGridTest, StorageFollowsTheGridsSize) {
    TVelaStringGrid grid(nullptr);
    EXPECT_EQ(grid.Storage().ColCount(), grid.ColCount()) << "sized at creation";
    EXPECT_EQ(grid.Storage().RowCount(), grid.RowCount());
    grid.ChangeSize(7, 3);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 7; ++col) grid.SetCells(col, row, Named(col, row));
    grid.SetColCount(5);
    grid.SetColCount(7);
    grid.SetRowCount(2);
    grid.SetRowCount(4);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 7; ++col) {
            const bool kept = col < 5 && row < 2;
            EXPECT_EQ(grid.Cells(col, row), kept ? Named(col, row) : "") << col << "," << row;
        }
    EXPECT_EQ(grid.GetCol(3).size(), 4u);
}

TEST_F(StringGridTest, MovedColumnsTakeTheirTextsAndWidths) {
    TVelaStringGrid grid(nullptr);
    grid.ChangeSize(7, 2);
    for (int col = 0; col < 7; ++col) {
        grid.SetColWidths(col, 50 + col);
        for (int row = 0; row < 2; ++row) grid.SetCell(col, row, Named(col, row));
    }
    grid.MoveColumn(2, 5);
    // Column 2 ends at index 5 and columns 3 to 5 shift one place left, so index 5 has width 52
    // and index 2 has width 53.
    const std::vector<int> order = {0, 1, 3, 4, 5, 2, 6};
    for (int col = 0; col < 7; ++col) {
        EXPECT_EQ(grid.ColWidths(col), 50 + order[col]);
        for (int row = 0; row < 2; ++row) EXPECT_EQ(grid.Cells(col, row), Named(order[col], row));
    }
}

TEST_F(StringGridTest, SplitRowsHaveRowStyleTwo) {
    TSplitStringGrid grid(nullptr);
    grid.SetRowStyle(2, 2);
    // Setting the same style twice must still list the row once.
    grid.SetRowStyle(2, 2);
    EXPECT_EQ(grid.SplitRows(), std::vector<int>{2});
    EXPECT_EQ(grid.GetRowStyle(2), 2);
    grid.SetRowStyle(2, 0);
    EXPECT_TRUE(grid.SplitRows().empty());
    EXPECT_EQ(grid.GetRowStyle(2), 0) << "the view grid's own style again";
    grid.SetRowStyle(3, 1);
    EXPECT_EQ(grid.GetRowStyle(3), 0) << "only style 2 is kept by the split grid";
}
