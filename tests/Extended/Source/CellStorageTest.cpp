#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "VelaCellStorage.h"

namespace {

// Fills every cell with "c<col>r<row>".
void FillNamed(TVelaCellStorage& storage) {
    for (int row = 0; row < storage.RowCount(); ++row)
        for (int col = 0; col < storage.ColCount(); ++col)
            storage.SetCell(col, row, "c" + std::to_string(col) + "r" + std::to_string(row));
}

std::string Named(int col, int row) { return "c" + std::to_string(col) + "r" + std::to_string(row); }

}  // namespace

TEST(CellStorage, EmptyTextIsNeverStored) {
    TVelaCellStorage storage;
    storage.ResizeStorage(3, 2);
    EXPECT_EQ(storage.GetCell(1, 1), "");
    storage.SetCell(1, 1, "单价");
    EXPECT_TRUE(storage.HasText(1, 1));
    EXPECT_EQ(storage.GetCell(1, 1), "单价");
    storage.SetCell(1, 1, "");
    EXPECT_FALSE(storage.HasText(1, 1));
    EXPECT_EQ(storage.GetCell(1, 1), "");
}

TEST(CellStorage, SetCellCopiesTheText) {
    TVelaCellStorage storage;
    storage.ResizeStorage(1, 1);
    std::string text = "abc";
    storage.SetCell(0, 0, text);
    text[0] = 'X';
    EXPECT_EQ(storage.GetCell(0, 0), "abc");
}

// Texts of every length up to past a block's end are kept byte for byte,
// beside each other and across the change to a new block; one cell above
// another with the same text shares it, one with a text that differs late
// does not.
TEST(CellStorage, TextsOfEveryLengthAreKeptWhole) {
    TVelaCellStorage storage;
    const int rows = 3000;
    storage.ResizeStorage(2, rows);
    auto textOf = [](int row) {
        std::string text;
        for (int i = 0; i < row % 41 + 1; ++i) text += static_cast<char>('a' + (row + 7 * i) % 26);
        return text;
    };
    const std::string wide(400, 'w');
    for (int row = 0; row < rows; ++row) {
        storage.SetCell(0, row, textOf(row));
        storage.SetCell(1, row, wide + textOf(row));  // about 1.2 MB of texts: a second block
    }
    for (int row = 0; row < rows; ++row) {
        ASSERT_EQ(storage.GetCell(0, row), textOf(row)) << row;
        ASSERT_EQ(storage.GetCell(1, row), wide + textOf(row)) << row;
    }
    storage.SetCell(0, 1, "0101010010");
    storage.SetCell(0, 2, "0101010010");
    storage.SetCell(0, 3, "0101010011");
    EXPECT_EQ(storage.CellText(0, 2).data(), storage.CellText(0, 1).data());
    EXPECT_EQ(storage.GetCell(0, 3), "0101010011");
}

// A cell shares the copy of the cell above only when every byte is the
// same: texts of each length up to past the short compares, differing from
// the text above in one byte at each place, keep copies of their own.
TEST(CellStorage, TextDifferingFromTheCellAboveInAnyByteIsNotShared) {
    TVelaCellStorage storage;
    storage.ResizeStorage(1, 2);
    for (std::size_t length = 1; length <= 40; ++length) {
        std::string above;
        for (std::size_t i = 0; i < length; ++i) above += static_cast<char>('a' + i % 26);
        storage.SetCell(0, 0, above);
        for (std::size_t at = 0; at < length; ++at) {
            std::string text = above;
            text[at] = '#';
            storage.SetCell(0, 1, text);
            ASSERT_NE(storage.CellText(0, 1).data(), storage.CellText(0, 0).data()) << length << " " << at;
            ASSERT_EQ(storage.GetCell(0, 1), text);
            storage.SetCell(0, 1, above);
            ASSERT_EQ(storage.CellText(0, 1).data(), storage.CellText(0, 0).data()) << length << " " << at;
        }
    }
}

TEST(CellStorage, ResizeKeepsTextsInPlace) {
    struct Case {
        const char* what;
        int cols, rows;        // resized to this ...
        int backCols, backRows;  // ... and back to this
    };
    const Case cases[] = {
        {"columns shrink and grow", 5, 4, 7, 4},
        {"rows shrink and grow", 7, 2, 7, 4},
        {"both shrink and grow", 3, 1, 7, 4},
        {"to no rows and back", 7, 0, 7, 4},
        {"grow and shrink", 9, 6, 7, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVelaCellStorage storage;
        storage.ResizeStorage(7, 4);
        FillNamed(storage);
        storage.ResizeStorage(c.cols, c.rows);
        ASSERT_EQ(storage.ColCount(), c.cols);
        ASSERT_EQ(storage.RowCount(), c.rows);
        storage.ResizeStorage(c.backCols, c.backRows);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 7; ++col) {
                const bool kept = col < c.cols && row < c.rows;
                EXPECT_EQ(storage.GetCell(col, row), kept ? Named(col, row) : "") << col << "," << row;
            }
    }
}

TEST(CellStorage, MoveColumnReordersEveryRow) {
    struct Case {
        int from, to;
        std::vector<int> order;  // old column shown at each position
    };
    const Case cases[] = {
        {2, 5, {0, 1, 3, 4, 5, 2, 6}},
        {5, 2, {0, 1, 5, 2, 3, 4, 6}},
        {0, 6, {1, 2, 3, 4, 5, 6, 0}},
        {6, 0, {6, 0, 1, 2, 3, 4, 5}},
        {3, 3, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        TVelaCellStorage storage;
        storage.ResizeStorage(7, 3);
        FillNamed(storage);
        int marker = 0;
        storage.SetObject(c.from, 1, &marker);
        storage.MoveColumn(c.from, c.to);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 7; ++col) EXPECT_EQ(storage.GetCell(col, row), Named(c.order[col], row));
        EXPECT_EQ(storage.GetObject(c.to, 1), &marker) << "references move with their texts";
    }
}

TEST(CellStorage, GetColGivesEveryRowInOrder) {
    TVelaCellStorage storage;
    storage.ResizeStorage(3, 6);
    FillNamed(storage);
    storage.SetCell(2, 4, "");
    const TCellColumn lines = storage.GetCol(2);
    ASSERT_EQ(lines.size(), 6u);
    for (int row = 0; row < 6; ++row) EXPECT_EQ(lines[row].Text, row == 4 ? "" : Named(2, row));
}

TEST(CellStorage, CellsOutsideRaiseAndChangeNothing) {
    TVelaCellStorage storage;
    storage.ResizeStorage(2, 2);
    storage.SetCell(1, 1, "x");
    EXPECT_THROW(storage.GetCell(2, 0), std::out_of_range);
    EXPECT_THROW(storage.GetCell(0, -1), std::out_of_range);
    EXPECT_THROW(storage.SetCell(0, 2, "y"), std::out_of_range);
    EXPECT_THROW(storage.MoveColumn(0, 2), std::out_of_range);
    EXPECT_THROW(storage.GetCol(5), std::out_of_range);
    EXPECT_EQ(storage.GetCell(1, 1), "x");
    EXPECT_EQ(storage.RowCount(), 2);
}
