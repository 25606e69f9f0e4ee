/*
 * Keeps the cell texts in storage_ beside the base grid and applies column moves and size changes
 * to both, so one column and row index means the same cell in each.
 */
#include "VelaStringGrid.h"

#include <algorithm>

TVelaStringGrid::TVelaStringGrid(TComponent* owner) : TVelaCustomViewGrid(owner) {
    // A size change during base construction cannot reach this class's DoSizeChanged, so storage_
    // gets its first size here.
    storage_.ResizeStorage(ColCount(), RowCount());
}

TVelaStringGrid::~TVelaStringGrid() = default;

void TVelaStringGrid::MoveColumn(int from, int to) {
    storage_.MoveColumn(from, to);
    TVelaCustomViewGrid::MoveColumn(from, to);
}

std::string TVelaStringGrid::QueryCellText(int col, int row) const { return storage_.GetCell(col, row); }

void TVelaStringGrid::StoreCellText(int col, int row, const std::string& text) { storage_.SetCell(col, row, text); }

void TVelaStringGrid::DoSizeChanged(int oldCols, int newCols, int oldRows, int newRows) {
    TVelaCustomViewGrid::DoSizeChanged(oldCols, newCols, oldRows, newRows);
    storage_.ResizeStorage(newCols, newRows);
}

int TSplitStringGrid::GetRowStyle(int row) const {
    if (std::find(splitRows_.begin(), splitRows_.end(), row) != splitRows_.end()) return kSplitRowStyle;
    return TVelaStringGrid::GetRowStyle(row);
}

void TSplitStringGrid::SetRowStyle(int row, int style) {
    const auto it = std::find(splitRows_.begin(), splitRows_.end(), row);
    if (style == kSplitRowStyle) {
        // Each row is listed at most once, so the single erase below fully ends its split style.
        if (it == splitRows_.end()) splitRows_.push_back(row);
    } else if (it != splitRows_.end()) {
        splitRows_.erase(it);
    }
    InvalidateRow(row);
}

int TSplitStringGrid::BottomRow() const {
    if (ClientWidth() <= 0 || ClientHeight() <= 0) return TopRow() - 1;
    const int row = MouseCoord(0, ClientHeight() - 1).Y;
    if (row < 0) return RowCount() - 1;
    // With FixedRows 2 and TopRow 5, a bottom pixel in row 1 gives 4, so a loop from TopRow to
    // BottomRow runs zero times.
    return row < FixedRows() ? TopRow() - 1 : row;
}

void TSplitStringGrid::Paint() {
    if (OnBeforePaint) OnBeforePaint();
    TVelaStringGrid::Paint();
}
