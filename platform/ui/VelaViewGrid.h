#pragma once
// The view grid: a scrolling grid of cells whose texts and looks come from
// hooks. It keeps no cell texts itself; it asks QueryCellText and the
// attribute query only for the cells it shows, so very long sheets scroll
// without cost. Rows of height 0 are hidden.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VelaControls.h"

class QAbstractScrollArea;
class QWidget;

struct TGridCoord {
    int X = -1;  // column
    int Y = -1;  // row
    friend bool operator==(const TGridCoord&, const TGridCoord&) = default;
};

// Attribute numbers of the cell-attribute query.
enum TVelaCellAttr : unsigned {
    caFontName = 1,
    caFontColor = 2,
    caFontStyle = 3,
    caColor = 4,
    caAlignment = 5,
    caHeaderLook = 9,  // a value of 3 draws the cell as a raised header
    caSwitch = 11,     // 1: the cell is a tick box showing "T"/"F"
    caMergeId = 12,    // equal non-zero ids on one row draw as one merged cell
    caEditButton = 13, // 1: the cell carries an edit button at its right edge
};

// What the grid asks for one cell. The grid fills the defaults; the handler
// overrides those it knows (Asks tells which ones the grid needs now).
struct TVelaCellAttrs {
    std::uint32_t Asked = 0;
    bool Asks(TVelaCellAttr attr) const { return (Asked & (1u << attr)) != 0; }
    std::string FontName;
    TColor FontColor = clWindowText;
    TFontStyles FontStyle = 0;
    TColor Color = clWindow;
    TAlignment Alignment = taLeftJustify;
    int HeaderLook = 0;
    int Switch = 0;
    int MergeId = 0;
    int EditButton = 0;
};

class TVelaCustomViewGrid;
using TVelaCellAttrEvent =
    std::function<void(TVelaCustomViewGrid* sender, int col, int row, TVelaCellAttrs& attrs)>;
using TVelaCellEditEvent = std::function<void(TVelaCustomViewGrid* sender, int col, int row, bool& canEdit)>;
using TVelaCellEvent = std::function<void(TVelaCustomViewGrid* sender, int col, int row)>;

class TVelaCustomViewGrid : public TCustomControl {
public:
    static constexpr int kInitialColCount = 5;
    static constexpr int kInitialRowCount = 5;

    explicit TVelaCustomViewGrid(TComponent* owner);
    ~TVelaCustomViewGrid() override;
    std::string ClassName() const override { return "TVelaCustomViewGrid"; }

    // Size. ChangeSize sets both counts and then runs DoSizeChanged once.
    int ColCount() const { return static_cast<int>(colWidths_.size()); }
    int RowCount() const { return static_cast<int>(rowHeights_.size()); }
    void SetColCount(int count) { ChangeSize(count, RowCount()); }
    void SetRowCount(int count) { ChangeSize(ColCount(), count); }
    void ChangeSize(int cols, int rows);

    // Fixed (non-scrolling) rows and columns, and how many of the leading
    // fixed ones still take edits.
    int FixedCols() const { return fixedCols_; }
    int FixedRows() const { return fixedRows_; }
    void SetFixedCols(int v);
    void SetFixedRows(int v);
    int FixedEditCols() const { return fixedEditCols_; }
    int FixedEditRows() const { return fixedEditRows_; }
    void SetFixedEditCols(int v) { fixedEditCols_ = v; }
    void SetFixedEditRows(int v) { fixedEditRows_ = v; }

    int DefaultColWidth() const { return defaultColWidth_; }
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void SetDefaultColWidth(int v) { defaultColWidth_ = v; }
    // Also gives every row the new height.
    void SetDefaultRowHeight(int v);
    int ColWidths(int col) const { return colWidths_.at(col); }
    int RowHeights(int row) const { return rowHeights_.at(row); }
    void SetColWidths(int col, int width);
    // Height 0 hides the row.
    void SetRowHeights(int row, int height);
    std::intptr_t RowTags(int row) const { return rowTags_.at(row); }
    void SetRowTags(int row, std::intptr_t tag) { rowTags_.at(row) = tag; }
    std::intptr_t ColTags(int col) const { return colTags_.at(col); }
    void SetColTags(int col, std::intptr_t tag) { colTags_.at(col) = tag; }
    virtual int GetRowStyle(int row) const;
    virtual void SetRowStyle(int row, int style);

    // Moves column `from` to position `to` (widths and tags move with it).
    virtual void MoveColumn(int from, int to);

    // Cell text through the hooks.
    std::string Cells(int col, int row) const { return QueryCellText(col, row); }
    void SetCells(int col, int row, const std::string& text);
    // The attributes the grid would use for the cell (defaults, then the hooks).
    TVelaCellAttrs CellAttrs(int col, int row, std::uint32_t asked = 0xFFFFFFFFu) const;
    // Whether the cell takes edits: the default rule, then OnQueryCellEdit.
    bool CanEditCell(int col, int row) const;
    // Edits a cell as the user would; false when the cell takes no edits.
    bool EditCell(int col, int row, const std::string& text);
    // Whether the cell shows an edit button, and a click on it as the user
    // makes it (false when the cell has none).
    bool HasEditButton(int col, int row) const;
    bool ClickEditButton(int col, int row);

    // Geometry in client coordinates.
    TGridCoord MouseCoord(int x, int y) const;
    // Empty when the cell is not on screen (scrolled away, hidden).
    TRect CellRect(int col, int row) const;
    // The first scrolling row and column on screen.
    int TopRow() const;
    int LeftCol() const;
    void SetTopRow(int row);
    void SetLeftCol(int col);
    // Scrolls so that the cell is on screen.
    void MakeVisible(int col, int row);
    int Col() const { return col_; }
    int Row() const { return row_; }
    void SetCurrent(int col, int row);

    // Fits a column's width to its texts (every shown row, or only the rows
    // now on screen), and a row's height to its texts (line breaks count).
    void SetColSuitWidth(int col, bool visibleRowsOnly);
    void SetRowSuitHeight(int row);

    void InvalidateCell(int col, int row);
    void InvalidateRow(int row);
    void InvalidateCol(int col);

    TVelaCellAttrEvent OnQueryCellAttr;
    TVelaCellEditEvent OnQueryCellEdit;
    // After a switch cell was toggled or a cell edited.
    TVelaCellEvent OnCellChanged;
    // A click on a cell's edit button.
    TVelaCellEvent OnEditButtonClick;

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void DblClick() override;

    // The cell area (without the scroll bars).
    TRect ClientRect() const override;

    // Counts cell-text queries (for checking that only shown cells are read).
    std::uint64_t TextQueries() const { return textQueries_; }

    // Used by the layer itself.
    void KeyDown(int key, TShiftState shift);
    void ScrollTo(int pixelX, int pixelY);
    void UpdateScrollBars();

protected:
    // The cell-text hooks; the base keeps no texts (empty, stores nothing).
    virtual std::string QueryCellText(int col, int row) const;
    virtual void StoreCellText(int col, int row, const std::string& text);
    // Fills attributes beyond the defaults; the base runs OnQueryCellAttr.
    virtual void QueryCellAttrs(int col, int row, TVelaCellAttrs& attrs) const;
    // Runs after the counts change, with the old and new counts.
    virtual void DoSizeChanged(int oldCols, int newCols, int oldRows, int newRows);
    // A click on an editable switch cell: toggles "T" and "F".
    virtual void ToggleSwitchCell(int col, int row);
    // A click on a cell's edit button; the base runs OnEditButtonClick.
    virtual void DoEditButtonClick(int col, int row);
    // Draws one cell (or merged run of cells) into rect.
    virtual void DrawCell(int col, int row, const TRect& rect, const TVelaCellAttrs& attrs,
                          const std::string& text);
    void Paint() override;

private:
    struct TAxis {
        std::vector<std::int64_t> starts;  // prefix sums, rebuilt lazily
        bool dirty = true;
    };
    // The scroll area made in the constructor while it is the control's
    // widget; null once it is gone.
    QAbstractScrollArea* Area() const;
    // The widget cells are drawn on, while it is shown; null otherwise.
    QWidget* ShownClient() const;
    const std::vector<std::int64_t>& RowStarts() const;
    const std::vector<std::int64_t>& ColStarts() const;
    int RowAtScrollPixel(std::int64_t y) const;
    int ColAtScrollPixel(std::int64_t x) const;
    std::int64_t FixedHeight() const;
    std::int64_t FixedWidth() const;
    int RowTopOnScreen(int row) const;  // INT32_MIN when not on screen
    int ColLeftOnScreen(int col) const;
    void PaintRegion(int firstCol, int lastCol, int firstRow, int lastRow, int x0, int y0);
    void StartEditor(int col, int row);

    QAbstractScrollArea* area_ = nullptr;
    std::vector<int> colWidths_;
    std::vector<int> rowHeights_;
    std::vector<std::intptr_t> colTags_;
    std::vector<std::intptr_t> rowTags_;
    std::vector<int> rowStyles_;
    mutable TAxis rowAxis_;
    mutable TAxis colAxis_;
    int fixedCols_ = 1;
    int fixedRows_ = 1;
    int fixedEditCols_ = 0;
    int fixedEditRows_ = 0;
    int defaultColWidth_ = 64;
    int defaultRowHeight_ = 20;
    int col_ = 1;
    int row_ = 1;
    std::int64_t scrollY_ = 0;
    std::int64_t scrollX_ = 0;
    TGridCoord pressed_;
    mutable std::uint64_t textQueries_ = 0;
};
