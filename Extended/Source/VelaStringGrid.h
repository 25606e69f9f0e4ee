#pragma once
// String grids on the view grid: TVelaStringGrid keeps every cell's text in
// storage of its own, in step with the grid's size and column moves;
// TSplitStringGrid can mark rows as split rows (row style 2), which the
// mapping grid draws as one merged cell across the row.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "VelaCellStorage.h"
#include "VelaViewGrid.h"

class TVelaStringGrid : public TVelaCustomViewGrid {
public:
    explicit TVelaStringGrid(TComponent* owner);
    ~TVelaStringGrid() override;
    std::string ClassName() const override { return "TVelaStringGrid"; }

    // Cells outside the grid raise the list index error.
    std::string GetCell(int col, int row) const { return storage_.GetCell(col, row); }
    std::string_view CellText(int col, int row) const { return storage_.CellText(col, row); }
    void SetCell(int col, int row, std::string_view text) { storage_.SetCell(col, row, text); }
    // Gives the cell the text of the cell at (fromCol, fromRow).
    void ShareText(int fromCol, int fromRow, int col, int row) { storage_.ShareText(fromCol, fromRow, col, row); }
    // Empties every cell at once, giving the memory of their texts back.
    void ClearTexts() { storage_.ClearTexts(); }
    void* GetObject(int col, int row) const { return storage_.GetObject(col, row); }
    // Rows 0 to RowCount - 1 of one column: texts with their references.
    TCellColumn GetCol(int col) const { return storage_.GetCol(col); }

    void MoveColumn(int from, int to) override;

    const TVelaCellStorage& Storage() const { return storage_; }

protected:
    std::string QueryCellText(int col, int row) const override;
    void StoreCellText(int col, int row, const std::string& text) override;
    void DoSizeChanged(int oldCols, int newCols, int oldRows, int newRows) override;

private:
    TVelaCellStorage storage_;
};

class TSplitStringGrid : public TVelaStringGrid {
public:
    static constexpr int kSplitRowStyle = 2;

    explicit TSplitStringGrid(TComponent* owner) : TVelaStringGrid(owner) {}
    std::string ClassName() const override { return "TSplitStringGrid"; }

    // 2 for a split row, otherwise the view grid's style.
    int GetRowStyle(int row) const override;
    // Style 2 makes the row a split row; any other style ends that.
    void SetRowStyle(int row, int style) override;
    const std::vector<int>& SplitRows() const { return splitRows_; }

    // The last row on screen, at least partly (the last row when the rows
    // end above the bottom); below TopRow when no scrolling row is shown.
    int BottomRow() const;
    // Runs at the start of each paint, before any cell is drawn.
    std::function<void()> OnBeforePaint;

protected:
    void Paint() override;

private:
    std::vector<int> splitRows_;
};
