#pragma once
// The cell storage of the string grid: per cell a text (an owned copy, or
// nothing for the empty text) and an untyped reference the grid does not
// own, in one flat table of rows by columns that follows the grid's size
// and column moves.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One line of a column: the cell's text and its reference.
struct TCellLine {
    std::string Text;
    void* Object = nullptr;
};
using TCellColumn = std::vector<TCellLine>;

class TVelaCellStorage {
public:
    int RowCount() const { return rows_; }
    int ColCount() const { return cols_; }

    // The cell's text; "" for an empty cell. Cells outside the storage
    // raise the list index error.
    std::string_view CellText(int col, int row) const;
    std::string GetCell(int col, int row) const { return std::string(CellText(col, row)); }
    // Copies the text; the empty text leaves the cell empty.
    void SetCell(int col, int row, std::string_view text);
    void* GetObject(int col, int row) const;
    void SetObject(int col, int row, void* object);
    // Whether the cell holds a text copy.
    bool HasText(int col, int row) const;

    // Every row from 0 to RowCount - 1 of one column.
    TCellColumn GetCol(int col) const;

    // Brings the storage to `rows` rows of `cols` cells. Cells keep their
    // place; cut-off cells lose their text, added cells start empty.
    void ResizeStorage(int cols, int rows);
    // In every row, the cell at `from` moves to `to`; those between shift by one.
    void MoveColumn(int from, int to);
    void Clear() { ResizeStorage(cols_, 0); }

private:
    // A text copy is its length (4 bytes), its bytes and a NUL.
    struct TSlot {
        std::unique_ptr<char[]> text;  // null: empty
        void* object = nullptr;
    };
    static std::string_view TextOf(const TSlot& slot);
    std::size_t IndexOf(int col, int row) const;

    std::vector<TSlot> slots_;
    int cols_ = 0;
    int rows_ = 0;
};
