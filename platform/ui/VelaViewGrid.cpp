/*
 * Draws a scrolling cell grid with fixed leading columns and rows, and turns mouse and key input
 * into selection, switch toggles, button clicks and in-place edits. Qt events reach the grid
 * through a scroll area subclass, which forwards them until the grid detaches itself. Geometry
 * rests on per-column and per-row sizes plus a lazily rebuilt table of running offsets, so code
 * that changes a size or a fixed count must mark that axis dirty before it asks for positions or
 * updates the scroll bars. The scroll position is kept in pixels of the scrolling part only, and
 * painting, hit testing and the scroll bars all work from it. Text and attributes are asked for
 * cell by cell when needed, not cached here.
 */
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>
#include <climits>

#include "ListIndexError.h"
#include "UiPrivate.h"
#include "VelaText.h"
#include "VelaViewGrid.h"

namespace {

constexpr int kCellPadding = 3;
constexpr int kEditButtonWidth = 17;

// The edit button's place at the right edge of a cell.
TRect EditButtonRect(const TRect& cell) {
    // The width is capped at one less than the cell's, which keeps the button inside a narrow cell
    // and leaves the last pixel column for the grid line. A cell from 0 to 60 gets a button from
    // 42 to 59; one from 0 to 10 gets 0 to 9.
    const int width = std::min(kEditButtonWidth, cell.Width() - 1);
    return Rect(cell.Right - 1 - width, cell.Top, cell.Right - 1, cell.Bottom - 1);
}

// The Qt side of the grid. It holds a plain pointer back to the grid and checks it in each event
// handler, because the widget can still receive events after the grid's destructor has called
// Detach.
class TGridArea : public QAbstractScrollArea {
public:
    explicit TGridArea(TVelaCustomViewGrid* grid) : grid_(grid) {
        setFocusPolicy(Qt::StrongFocus);
        // Paint fills the whole client area itself, so a background fill by Qt would be wasted
        // work.
        viewport()->setAutoFillBackground(false);
    }
    void Detach() { grid_ = nullptr; }
    // A viewport that is not visible may not have been laid out yet, so its current size means
    // little; the maximum viewport size stands in for it.
    QSize ViewportSize() const { return viewport()->isVisible() ? viewport()->size() : maximumViewportSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!grid_) return;
        QPainter painter(viewport());
        grid_->PaintNow(&painter);
    }
    // Runs when either scroll bar moves. The deltas are ignored and the absolute bar values are
    // passed on, so the grid's position cannot drift from the bars through summed steps.
    void scrollContentsBy(int, int) override {
        if (grid_) grid_->ScrollTo(horizontalScrollBar()->value(), verticalScrollBar()->value());
    }
    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        if (grid_) grid_->UpdateScrollBars();
    }
    // The base handler is not called, so arrow and page keys move the current cell instead of
    // scrolling the area directly.
    void keyPressEvent(QKeyEvent* event) override {
        if (grid_) grid_->KeyDown(event->key(), ShiftFrom(event->modifiers(), Qt::NoButton));
    }

private:
    TVelaCustomViewGrid* grid_;
};

// Decides whether a switch cell counts as on. Surrounding blanks and letter case do not matter, so
// " true " is on; text outside the three accepted forms, the empty string included, is off.
bool IsTrueText(const std::string& text) {
    const std::string_view t = TrimmedView(text);
    return SameTextAscii(t, "T") || SameTextAscii(t, "True") || t == "1";
}

// Splits at line feeds and drops one carriage return before each, so "a\r\nb" gives "a" and "b".
// The result has at least one entry even for empty text, and a trailing line feed adds an empty
// last line, which counts towards the row height in SetRowSuitHeight.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The metrics of the font the grid draws the cell's text with.
QFontMetrics CellFontMetrics(const TVelaCustomViewGrid& grid, int col, int row, const QFont& base) {
    const TVelaCellAttrs attrs = grid.CellAttrs(col, row, (1u << caFontName) | (1u << caFontStyle));
    TFont font = grid.Font();
    font.Name = attrs.FontName;
    font.Style = attrs.FontStyle;
    return QFontMetrics(ToQFont(font, base));
}

}  // namespace

// The area must be stored and attached before ChangeSize, since that call updates the scroll bars
// through Area(). While the constructor runs, ChangeSize reaches this class's own empty
// DoSizeChanged, not one from a derived class.
TVelaCustomViewGrid::TVelaCustomViewGrid(TComponent* owner) : TCustomControl(owner, TNoWidget{}) {
    SetBounds(0, 0, 320, 120);
    auto* area = new TGridArea(this);
    area_ = area;
    AttachWidget(*this, area, area->viewport());
    BindCanvas();
    ChangeSize(kInitialColCount, kInitialRowCount);
}

// Cuts the widget's way back to the grid, so a late paint, resize or key event finds a null
// pointer and does nothing. If the widget has already gone, Area() returns null and there is
// nothing to detach.
TVelaCustomViewGrid::~TVelaCustomViewGrid() {
    if (auto* area = static_cast<TGridArea*>(Area())) area->Detach();
}

// The pointer kept from the constructor saves a type check on every
// geometry query; the widget's guarded pointer tells whether it still lives.
QAbstractScrollArea* TVelaCustomViewGrid::Area() const {
    return area_ != nullptr && Native().widget.data() == area_ ? area_ : nullptr;
}

// Measures the viewport, without the scroll bars. Once the widget is gone it falls back to the
// control's own bounds, so geometry queries still get an answer.
TRect TVelaCustomViewGrid::ClientRect() const {
    const auto* area = static_cast<const TGridArea*>(Area());
    if (!area) return Rect(0, 0, Width(), Height());
    const QSize size = area->ViewportSize();
    return Rect(0, 0, size.width(), size.height());
}

// ---------------------------------------------------------------- size

void TVelaCustomViewGrid::ChangeSize(int cols, int rows) {
    cols = std::max(cols, 0);
    rows = std::max(rows, 0);
    const int oldCols = ColCount();
    const int oldRows = RowCount();
    colWidths_.resize(static_cast<std::size_t>(cols), defaultColWidth_);
    colTags_.resize(static_cast<std::size_t>(cols), 0);
    rowHeights_.resize(static_cast<std::size_t>(rows), defaultRowHeight_);
    rowTags_.resize(static_cast<std::size_t>(rows), 0);
    rowStyles_.resize(static_cast<std::size_t>(rows), 0);
    rowAxis_.dirty = colAxis_.dirty = true;
    // The current cell is pulled into the new size, and out of the fixed part where possible. With
    // col_ 4, one fixed column and a shrink to 3 columns, the bounds are 1 and 2, so col_ becomes
    // 2. The inner min keeps the lower bound from passing the upper one, which std::clamp does not
    // allow. With no columns col_ is 0, an index that names no cell.
    col_ = std::clamp(col_, std::min(fixedCols_, std::max(cols - 1, 0)), std::max(cols - 1, 0));
    row_ = std::clamp(row_, std::min(fixedRows_, std::max(rows - 1, 0)), std::max(rows - 1, 0));
    DoSizeChanged(oldCols, cols, oldRows, rows);
    UpdateScrollBars();
    Invalidate();
}

void TVelaCustomViewGrid::DoSizeChanged(int, int, int, int) {}

// The count is limited only from below and may exceed the number of columns. That is why loops and
// table builds elsewhere take the smaller of fixedCols_ and ColCount() before indexing; the row
// count works the same way.
void TVelaCustomViewGrid::SetFixedCols(int v) {
    fixedCols_ = std::max(v, 0);
    colAxis_.dirty = true;
    UpdateScrollBars();
    Invalidate();
}

void TVelaCustomViewGrid::SetFixedRows(int v) {
    fixedRows_ = std::max(v, 0);
    rowAxis_.dirty = true;
    UpdateScrollBars();
    Invalidate();
}

// Overwrites the height of each existing row, fixed ones included, so heights set one by one
// through SetRowHeights are lost.
void TVelaCustomViewGrid::SetDefaultRowHeight(int v) {
    defaultRowHeight_ = std::max(v, 0);
    std::fill(rowHeights_.begin(), rowHeights_.end(), defaultRowHeight_);
    rowAxis_.dirty = true;
    UpdateScrollBars();
    Invalidate();
}

// A negative width is stored as 0, which hides the column from painting, hit testing and key
// movement. An index out of range throws from at(), and an unchanged width returns early to save
// the rebuild and repaint.
void TVelaCustomViewGrid::SetColWidths(int col, int width) {
    int& w = colWidths_.at(static_cast<std::size_t>(col));
    if (w == std::max(width, 0)) return;
    w = std::max(width, 0);
    colAxis_.dirty = true;
    UpdateScrollBars();
    Invalidate();
}

void TVelaCustomViewGrid::SetRowHeights(int row, int height) {
    int& h = rowHeights_.at(static_cast<std::size_t>(row));
    if (h == std::max(height, 0)) return;
    h = std::max(height, 0);
    rowAxis_.dirty = true;
    UpdateScrollBars();
    Invalidate();
}

int TVelaCustomViewGrid::GetRowStyle(int row) const { return rowStyles_.at(static_cast<std::size_t>(row)); }

void TVelaCustomViewGrid::SetRowStyle(int row, int style) {
    rowStyles_.at(static_cast<std::size_t>(row)) = style;
    InvalidateRow(row);
}

// The target is the column's final index, counted after it has been taken out. Moving 0 to 2 in
// widths 10, 20, 30, 40 leaves 20, 30, 40 after the erase and gives 20, 30, 10, 40. Widths and
// tags travel together; cell text is not touched here. A bad index throws before anything has
// changed.
void TVelaCustomViewGrid::MoveColumn(int from, int to) {
    const int count = ColCount();
    if (from < 0 || from >= count) throw EListIndexError(from);
    if (to < 0 || to >= count) throw EListIndexError(to);
    if (from == to) return;
    auto move = [from, to](auto& list) {
        auto value = list[static_cast<std::size_t>(from)];
        list.erase(list.begin() + from);
        list.insert(list.begin() + to, value);
    };
    move(colWidths_);
    move(colTags_);
    colAxis_.dirty = true;
    Invalidate();
}

// ---------------------------------------------------------------- cells

std::string TVelaCustomViewGrid::QueryCellText(int, int) const { return {}; }
void TVelaCustomViewGrid::StoreCellText(int, int, const std::string&) {}

// Stores without asking CanEditCell and without raising OnCellChanged; EditCell is the path that
// does both.
void TVelaCustomViewGrid::SetCells(int col, int row, const std::string& text) {
    StoreCellText(col, row, text);
    InvalidateCell(col, row);
}

void TVelaCustomViewGrid::QueryCellAttrs(int col, int row, TVelaCellAttrs& attrs) const {
    if (OnQueryCellAttr) OnQueryCellAttr(const_cast<TVelaCustomViewGrid*>(this), col, row, attrs);
}

// Fills in the defaults first and then lets QueryCellAttrs change them, so a handler sets only
// what differs. The asked mask tells the handler which attributes the caller will read, which lets
// it skip costly ones; the remaining fields may then hold just their defaults.
TVelaCellAttrs TVelaCustomViewGrid::CellAttrs(int col, int row, std::uint32_t asked) const {
    TVelaCellAttrs attrs;
    attrs.Asked = asked;
    const bool fixed = col < fixedCols_ || row < fixedRows_;
    attrs.Color = fixed ? clBtnFace : clWindow;
    attrs.FontColor = Font().Color;
    attrs.FontStyle = Font().Style;
    attrs.FontName = Font().Name;
    QueryCellAttrs(col, row, attrs);
    return attrs;
}

// Fixed cells are read-only except for the leading ones counted by fixedEditCols_ and
// fixedEditRows_. With 2 fixed columns and fixedEditCols_ at 1, column 0 passes the test and
// column 1 does not. The handler runs last and can overturn the answer either way, but it is not
// asked about cells outside the grid.
bool TVelaCustomViewGrid::CanEditCell(int col, int row) const {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return false;
    bool canEdit = (col >= fixedCols_ || col < fixedEditCols_) && (row >= fixedRows_ || row < fixedEditRows_);
    if (OnQueryCellEdit) OnQueryCellEdit(const_cast<TVelaCustomViewGrid*>(this), col, row, canEdit);
    return canEdit;
}

// Stores before it notifies, so a handler that reads the cell back sees the new text. Returns
// false, with nothing stored, if the cell may not be edited.
bool TVelaCustomViewGrid::EditCell(int col, int row, const std::string& text) {
    if (!CanEditCell(col, row)) return false;
    StoreCellText(col, row, text);
    InvalidateCell(col, row);
    if (OnCellChanged) OnCellChanged(this, col, row);
    return true;
}

bool TVelaCustomViewGrid::HasEditButton(int col, int row) const {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return false;
    return CellAttrs(col, row, 1u << caEditButton).EditButton != 0;
}

// Presses the button from code, without a mouse position. The current cell moves only if the
// target lies outside the fixed part, and it moves before the handler runs.
bool TVelaCustomViewGrid::ClickEditButton(int col, int row) {
    if (!HasEditButton(col, row)) return false;
    if (col >= fixedCols_ && row >= fixedRows_) SetCurrent(col, row);
    DoEditButtonClick(col, row);
    return true;
}

void TVelaCustomViewGrid::DoEditButtonClick(int col, int row) {
    if (OnEditButtonClick) OnEditButtonClick(this, col, row);
}

// Does not check whether the cell may be edited; the mouse and key handlers ask CanEditCell first.
// The stored value is normalised to "T" or "F", so a cell holding "1" becomes "F" and then "T" on
// the next toggle.
void TVelaCustomViewGrid::ToggleSwitchCell(int col, int row) {
    StoreCellText(col, row, IsTrueText(QueryCellText(col, row)) ? "F" : "T");
    InvalidateCell(col, row);
    if (OnCellChanged) OnCellChanged(this, col, row);
}

// ---------------------------------------------------------------- geometry

namespace {

// Builds running offsets from the first scrolling entry: sizes 20, 5, 10, 15 with first at 1 give
// 0, 5, 15, 30. The last entry is the total, and at least the leading 0 is present, so back() is
// valid even with no scrolling entries. The sums are 64-bit because a long sheet can exceed the
// range of int.
void Rebuild(std::vector<std::int64_t>& starts, const std::vector<int>& sizes, int first) {
    const int n = std::max(static_cast<int>(sizes.size()) - first, 0);
    starts.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i) starts[static_cast<std::size_t>(i) + 1] = starts[static_cast<std::size_t>(i)] + sizes[static_cast<std::size_t>(first + i)];
}

// The final total is left out of the search, and callers must keep pos between 0 and that total.
// With starts 0, 10, 10, 30 and pos 10 the answer is 2, since entry 1 has size 0.
int IndexAt(const std::vector<std::int64_t>& starts, std::int64_t pos) {
    // The last entry starting at or before pos: skips entries of size 0.
    auto it = std::upper_bound(starts.begin(), starts.end() - 1, pos);
    return static_cast<int>(it - starts.begin()) - 1;
}

}  // namespace

// Rebuilds the table only when a change has marked it dirty. Index 0 is the first scrolling row,
// so callers subtract fixedRows_ from a row number. The reference shows new contents after the
// next rebuild, so do not hold it across a size change.
const std::vector<std::int64_t>& TVelaCustomViewGrid::RowStarts() const {
    if (rowAxis_.dirty) {
        Rebuild(rowAxis_.starts, rowHeights_, std::min(fixedRows_, RowCount()));
        rowAxis_.dirty = false;
    }
    return rowAxis_.starts;
}

const std::vector<std::int64_t>& TVelaCustomViewGrid::ColStarts() const {
    if (colAxis_.dirty) {
        Rebuild(colAxis_.starts, colWidths_, std::min(fixedCols_, ColCount()));
        colAxis_.dirty = false;
    }
    return colAxis_.starts;
}

std::int64_t TVelaCustomViewGrid::FixedHeight() const {
    std::int64_t h = 0;
    for (int r = 0; r < std::min(fixedRows_, RowCount()); ++r) h += rowHeights_[static_cast<std::size_t>(r)];
    return h;
}

std::int64_t TVelaCustomViewGrid::FixedWidth() const {
    std::int64_t w = 0;
    for (int c = 0; c < std::min(fixedCols_, ColCount()); ++c) w += colWidths_[static_cast<std::size_t>(c)];
    return w;
}

// Takes a pixel counted from the top of the scrolling rows, not from the screen. Returns -1 when
// there are no scrolling rows or the pixel lies outside them.
int TVelaCustomViewGrid::RowAtScrollPixel(std::int64_t y) const {
    const auto& starts = RowStarts();
    if (starts.size() < 2 || y < 0 || y >= starts.back()) return -1;
    return IndexAt(starts, y) + fixedRows_;
}

int TVelaCustomViewGrid::ColAtScrollPixel(std::int64_t x) const {
    const auto& starts = ColStarts();
    if (starts.size() < 2 || x < 0 || x >= starts.back()) return -1;
    return IndexAt(starts, x) + fixedCols_;
}

// Returns INT_MIN for a row that does not exist or is out of view. A row partly scrolled away
// still gets a position, which then lies above the lower edge of the fixed band, so a normal
// result can even be negative and -1 could not serve as the marker.
int TVelaCustomViewGrid::RowTopOnScreen(int row) const {
    if (row < 0 || row >= RowCount()) return INT_MIN;
    if (row < fixedRows_) {
        int y = 0;
        for (int r = 0; r < row; ++r) y += rowHeights_[static_cast<std::size_t>(r)];
        return y;
    }
    const std::int64_t fixedHeight = FixedHeight();
    const std::int64_t y = fixedHeight + RowStarts()[static_cast<std::size_t>(row - fixedRows_)] - scrollY_;
    // The test is done in 64 bits before the cast, so far-off rows of a long sheet are rejected
    // rather than wrapped into a plausible screen position.
    if (y < fixedHeight - rowHeights_[static_cast<std::size_t>(row)] || y > ClientHeight()) return INT_MIN;
    return static_cast<int>(y);
}

int TVelaCustomViewGrid::ColLeftOnScreen(int col) const {
    if (col < 0 || col >= ColCount()) return INT_MIN;
    if (col < fixedCols_) {
        int x = 0;
        for (int c = 0; c < col; ++c) x += colWidths_[static_cast<std::size_t>(c)];
        return x;
    }
    const std::int64_t fixedWidth = FixedWidth();
    const std::int64_t x = fixedWidth + ColStarts()[static_cast<std::size_t>(col - fixedCols_)] - scrollX_;
    if (x < fixedWidth - colWidths_[static_cast<std::size_t>(col)] || x > ClientWidth()) return INT_MIN;
    return static_cast<int>(x);
}

// Empty for a cell that is off screen, hidden or outside the grid; callers test for that instead
// of checking indexes. The rectangle of a partly scrolled cell is not trimmed and can reach under
// the fixed bands.
TRect TVelaCustomViewGrid::CellRect(int col, int row) const {
    // The row first: of a long sheet most rows are off screen.
    const int y = RowTopOnScreen(row);
    if (y == INT_MIN) return {};
    const int x = ColLeftOnScreen(col);
    if (x == INT_MIN) return {};
    const int w = colWidths_[static_cast<std::size_t>(col)];
    const int h = rowHeights_[static_cast<std::size_t>(row)];
    if (w <= 0 || h <= 0) return {};
    return Bounds(x, y, w, h);
}

// Maps a client position to a cell. Inside the fixed bands the sizes are summed until they pass
// the pointer, which steps over hidden entries; beyond them the scroll position is added. With a
// fixed height of 20 and scrollY_ at 100, y = 35 looks up content pixel 115.
TGridCoord TVelaCustomViewGrid::MouseCoord(int x, int y) const {
    if (x < 0 || y < 0 || x >= ClientWidth() || y >= ClientHeight()) return {};
    TGridCoord coord;
    const std::int64_t fh = FixedHeight(), fw = FixedWidth();
    if (y < fh) {
        int top = 0;
        for (int r = 0; r < std::min(fixedRows_, RowCount()); ++r) {
            top += rowHeights_[static_cast<std::size_t>(r)];
            if (y < top) {
                coord.Y = r;
                break;
            }
        }
    } else {
        coord.Y = RowAtScrollPixel(y - fh + scrollY_);
    }
    if (x < fw) {
        int left = 0;
        for (int c = 0; c < std::min(fixedCols_, ColCount()); ++c) {
            left += colWidths_[static_cast<std::size_t>(c)];
            if (x < left) {
                coord.X = c;
                break;
            }
        }
    } else {
        coord.X = ColAtScrollPixel(x - fw + scrollX_);
    }
    // A miss on one axis discards the other, so callers get either a whole cell or the default
    // coordinate.
    if (coord.X < 0 || coord.Y < 0) return {};
    return coord;
}

// If no row lies at the scroll position, this gives the first index after the fixed rows, which
// equals RowCount() when nothing scrolls. PaintRegion then sees an empty range and returns.
int TVelaCustomViewGrid::TopRow() const {
    const int row = RowAtScrollPixel(scrollY_);
    return row < 0 ? std::min(fixedRows_, RowCount()) : row;
}

int TVelaCustomViewGrid::LeftCol() const {
    const int col = ColAtScrollPixel(scrollX_);
    return col < 0 ? std::min(fixedCols_, ColCount()) : col;
}

// Must follow a change to sizes, fixed counts, scroll position or viewport. The range is the
// content that does not fit: 500 pixels of rows in a 200-pixel view give 0 to 300, and the stored
// position is clamped to that before the bars receive it. The upper limit of INT_MAX is there
// because Qt's scroll bars take int.
void TVelaCustomViewGrid::UpdateScrollBars() {
    QAbstractScrollArea* area = Area();
    if (!area) return;
    const std::int64_t totalH = RowStarts().back();
    const std::int64_t totalW = ColStarts().back();
    const std::int64_t viewH = std::max<std::int64_t>(ClientHeight() - FixedHeight(), 0);
    const std::int64_t viewW = std::max<std::int64_t>(ClientWidth() - FixedWidth(), 0);
    const int maxY = static_cast<int>(std::clamp<std::int64_t>(totalH - viewH, 0, INT_MAX));
    const int maxX = static_cast<int>(std::clamp<std::int64_t>(totalW - viewW, 0, INT_MAX));
    scrollY_ = std::clamp<std::int64_t>(scrollY_, 0, maxY);
    scrollX_ = std::clamp<std::int64_t>(scrollX_, 0, maxX);
    QScrollBar* v = area->verticalScrollBar();
    QScrollBar* h = area->horizontalScrollBar();
    v->setRange(0, maxY);
    v->setPageStep(static_cast<int>(std::max<std::int64_t>(viewH, 1)));
    v->setSingleStep(std::max(defaultRowHeight_, 1));
    v->setValue(static_cast<int>(scrollY_));
    h->setRange(0, maxX);
    h->setPageStep(static_cast<int>(std::max<std::int64_t>(viewW, 1)));
    h->setSingleStep(std::max(defaultColWidth_ / 2, 1));
    h->setValue(static_cast<int>(scrollX_));
}

void TVelaCustomViewGrid::ScrollTo(int pixelX, int pixelY) {
    // A bar set from the grid's own position reports back here with values that already match, and
    // then there is nothing to repaint.
    if (pixelX == scrollX_ && pixelY == scrollY_) return;
    scrollX_ = std::max(pixelX, 0);
    scrollY_ = std::max(pixelY, 0);
    Invalidate();
}

// The position is clamped by UpdateScrollBars, so a row near the end may not reach the top. If the
// rows fill 500 pixels and 200 are visible, asking for a row that starts at 400 scrolls to 300.
void TVelaCustomViewGrid::SetTopRow(int row) {
    if (row < fixedRows_ || row >= RowCount()) return;
    scrollY_ = RowStarts()[static_cast<std::size_t>(row - fixedRows_)];
    UpdateScrollBars();
    Invalidate();
}

void TVelaCustomViewGrid::SetLeftCol(int col) {
    if (col < fixedCols_ || col >= ColCount()) return;
    scrollX_ = ColStarts()[static_cast<std::size_t>(col - fixedCols_)];
    UpdateScrollBars();
    Invalidate();
}

// Scrolls as little as needed: up to the row's top if it starts above the view, or down until its
// bottom edge fits. With a 100-pixel view at position 0, a row from 120 to 140 moves the position
// to 40. Fixed cells do not scroll, so they leave the position alone.
void TVelaCustomViewGrid::MakeVisible(int col, int row) {
    if (row >= fixedRows_ && row < RowCount()) {
        const std::int64_t top = RowStarts()[static_cast<std::size_t>(row - fixedRows_)];
        const std::int64_t bottom = top + rowHeights_[static_cast<std::size_t>(row)];
        const std::int64_t view = std::max<std::int64_t>(ClientHeight() - FixedHeight(), 0);
        if (top < scrollY_) scrollY_ = top;
        else if (bottom > scrollY_ + view) scrollY_ = std::max<std::int64_t>(bottom - view, 0);
    }
    if (col >= fixedCols_ && col < ColCount()) {
        const std::int64_t left = ColStarts()[static_cast<std::size_t>(col - fixedCols_)];
        const std::int64_t right = left + colWidths_[static_cast<std::size_t>(col)];
        const std::int64_t view = std::max<std::int64_t>(ClientWidth() - FixedWidth(), 0);
        if (left < scrollX_) scrollX_ = left;
        else if (right > scrollX_ + view) scrollX_ = std::max<std::int64_t>(right - view, 0);
    }
    UpdateScrollBars();
    Invalidate();
}

// Ignores cells outside the grid. It neither scrolls nor keeps to the scrolling part; callers
// handle both. The old cell is invalidated before the change and the new one after it, so the
// focus frame disappears from one and appears in the other.
void TVelaCustomViewGrid::SetCurrent(int col, int row) {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return;
    InvalidateCell(col_, row_);
    col_ = col;
    row_ = row;
    InvalidateCell(col_, row_);
}

// ---------------------------------------------------------------- fitting

void TVelaCustomViewGrid::SetColSuitWidth(int col, bool visibleRowsOnly) {
    if (col < 0 || col >= ColCount()) return;
    int firstScroll = std::min(fixedRows_, RowCount());
    int lastScroll = RowCount() - 1;
    if (visibleRowsOnly) {
        firstScroll = TopRow();
        // Looks up the last visible pixel. When the rows end above the bottom of the view there is
        // no row there, and the last row is used instead.
        const int bottom = RowAtScrollPixel(scrollY_ + std::max<std::int64_t>(ClientHeight() - FixedHeight(), 0) - 1);
        lastScroll = bottom < 0 ? RowCount() - 1 : bottom;
    }
    const QFont base = Native().client ? Native().client->font() : QFont();
    int widest = 0;
    auto measure = [&](int row) {
        if (rowHeights_[static_cast<std::size_t>(row)] <= 0) return;
        const std::string text = QueryCellText(col, row);
        if (text.empty()) return;
        const QFontMetrics metrics = CellFontMetrics(*this, col, row, base);
        for (const std::string& line : SplitLines(text)) widest = std::max(widest, metrics.horizontalAdvance(Qs(line)));
    };
    for (int r = 0; r < std::min(fixedRows_, RowCount()); ++r) measure(r);
    for (int r = firstScroll; r <= lastScroll && r < RowCount(); ++r) measure(r);
    // The padding on both sides and the grid line are what DrawCell takes off again: a text 50
    // wide gives a column of 57, whose inner rectangle is 50 wide.
    SetColWidths(col, widest + 2 * kCellPadding + 1);
}

// Takes the tallest cell, counting lines rather than measuring wrapped text: two lines with a
// spacing of 15 need 34. Empty cells do not count, and the row does not shrink below the default
// height.
void TVelaCustomViewGrid::SetRowSuitHeight(int row) {
    if (row < 0 || row >= RowCount()) return;
    const QFont base = Native().client ? Native().client->font() : QFont();
    int tallest = 0;
    for (int c = 0; c < ColCount(); ++c) {
        const std::string text = QueryCellText(c, row);
        if (text.empty()) continue;
        const QFontMetrics metrics = CellFontMetrics(*this, c, row, base);
        tallest = std::max(tallest, static_cast<int>(SplitLines(text).size()) * metrics.lineSpacing() + 4);
    }
    SetRowHeights(row, std::max(tallest, defaultRowHeight_));
}

// ---------------------------------------------------------------- repaint

// A hidden widget drops an update anyway; asked first, it spares the
// geometry of cells that nobody sees.
QWidget* TVelaCustomViewGrid::ShownClient() const {
    QWidget* client = Native().client.data();
    return client != nullptr && client->isVisible() ? client : nullptr;
}

// Asks Qt to repaint just this cell; the drawing happens in a later paint event. For a cell out of
// view the rectangle is empty and nothing is requested.
void TVelaCustomViewGrid::InvalidateCell(int col, int row) {
    QWidget* client = ShownClient();
    if (!client) return;
    const TRect r = CellRect(col, row);
    if (!r.IsEmpty()) client->update(r.Left, r.Top, r.Width(), r.Height());
}

void TVelaCustomViewGrid::InvalidateRow(int row) {
    QWidget* client = ShownClient();
    if (!client) return;
    const int y = RowTopOnScreen(row);
    if (y != INT_MIN) client->update(0, y, ClientWidth(), rowHeights_.at(static_cast<std::size_t>(row)));
}

void TVelaCustomViewGrid::InvalidateCol(int col) {
    QWidget* client = ShownClient();
    if (!client) return;
    const int x = ColLeftOnScreen(col);
    if (x != INT_MIN) client->update(x, 0, colWidths_.at(static_cast<std::size_t>(col)), ClientHeight());
}

// ---------------------------------------------------------------- painting

void TVelaCustomViewGrid::Paint() {
    TCanvas& canvas = Canvas();
    canvas.Brush.Color = Color() == clDefault ? clWindow : Color();
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(ClientRect());
    const int fixedRowEnd = std::min(fixedRows_, RowCount());
    const int fixedColEnd = std::min(fixedCols_, ColCount());
    const int fh = static_cast<int>(FixedHeight()), fw = static_cast<int>(FixedWidth());
    const int firstRow = TopRow(), firstCol = LeftCol();
    // Scrolling cells first, then the fixed bands over them.
    canvas.SetClipRect(Rect(fw, fh, ClientWidth(), ClientHeight()));
    PaintRegion(firstCol, ColCount() - 1, firstRow, RowCount() - 1, -1, -1);
    canvas.SetClipRect(Rect(fw, 0, ClientWidth(), fh));
    PaintRegion(firstCol, ColCount() - 1, 0, fixedRowEnd - 1, -1, 0);
    canvas.SetClipRect(Rect(0, fh, fw, ClientHeight()));
    PaintRegion(0, fixedColEnd - 1, firstRow, RowCount() - 1, 0, -1);
    canvas.SetClipRect(Rect(0, 0, fw, fh));
    PaintRegion(0, fixedColEnd - 1, 0, fixedRowEnd - 1, 0, 0);
    canvas.SetClipRect({});
    if (OnPaint) OnPaint(this);
}

// x0/y0: the screen position of the region's first column/row, or -1 to
// take it from the scroll position.
void TVelaCustomViewGrid::PaintRegion(int firstCol, int lastCol, int firstRow, int lastRow, int x0, int y0) {
    if (firstCol > lastCol || firstRow > lastRow || firstCol < 0 || firstRow < 0) return;
    const int width = ClientWidth(), height = ClientHeight();
    int y = y0 >= 0 ? y0 : static_cast<int>(FixedHeight() + RowStarts()[static_cast<std::size_t>(firstRow - fixedRows_)] - scrollY_);
    const int xStart = x0 >= 0 ? x0 : static_cast<int>(FixedWidth() + ColStarts()[static_cast<std::size_t>(firstCol - fixedCols_)] - scrollX_);
    for (int row = firstRow; row <= lastRow && y < height; ++row) {
        const int h = rowHeights_[static_cast<std::size_t>(row)];
        if (h <= 0) continue;
        int x = xStart;
        for (int col = firstCol; col <= lastCol && x < width;) {
            const int w = colWidths_[static_cast<std::size_t>(col)];
            if (w <= 0) {
                ++col;
                continue;
            }
            const TVelaCellAttrs attrs = CellAttrs(col, row);
            int span = w, last = col;
            if (attrs.MergeId != 0) {
                // Neighbours in one row with the same non-zero MergeId are drawn as one wide cell,
                // with the text and attributes of the first. Widths 40, 30, 50 with ids 7, 7, 0
                // give one cell of 70, and the loop goes on at the third column. A run ends at
                // lastCol, so it does not cross from the fixed into the scrolling part.
                while (last + 1 <= lastCol && x + span < width) {
                    const TVelaCellAttrs next = CellAttrs(last + 1, row, 1u << caMergeId);
                    if (next.MergeId != attrs.MergeId) break;
                    ++last;
                    span += colWidths_[static_cast<std::size_t>(last)];
                }
            }
            ++textQueries_;
            DrawCell(col, row, Bounds(x, y, span, h), attrs, QueryCellText(col, row));
            x += span;
            col = last + 1;
        }
        y += h;
    }
}

// Layers one cell: background, grid lines, header highlight, then a switch box or text, and the
// focus frame last so that nothing covers it. A switch cell shows its text only as a tick, not as
// words.
void TVelaCustomViewGrid::DrawCell(int col, int row, const TRect& rect, const TVelaCellAttrs& attrs,
                                   const std::string& text) {
    TCanvas& canvas = Canvas();
    const bool fixed = col < fixedCols_ || row < fixedRows_;
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = attrs.Color;
    canvas.FillRect(rect);
    // Grid lines on the right and bottom edges.
    canvas.Pen.Color = fixed ? clBtnShadow : clSilver;
    canvas.Pen.Width = 1;
    canvas.Pen.Style = psSolid;
    canvas.MoveTo(rect.Right - 1, rect.Top);
    canvas.LineTo(rect.Right - 1, rect.Bottom);
    canvas.MoveTo(rect.Left, rect.Bottom - 1);
    canvas.LineTo(rect.Right, rect.Bottom - 1);
    if (attrs.HeaderLook != 0) {
        canvas.Pen.Color = clBtnHighlight;
        canvas.MoveTo(rect.Left, rect.Bottom - 2);
        canvas.LineTo(rect.Left, rect.Top);
        canvas.LineTo(rect.Right - 1, rect.Top);
    }
    if (attrs.Switch != 0) {
        // The box shrinks with a small cell and is centred: in a cell 40 by 20 it is 13 wide and
        // sits 13 pixels from the left and 3 from the top.
        const int size = std::min({13, rect.Width() - 2, rect.Height() - 2});
        const TRect box = Bounds(rect.Left + (rect.Width() - size) / 2, rect.Top + (rect.Height() - size) / 2, size, size);
        canvas.Brush.Color = clWindow;
        canvas.Pen.Color = clBtnShadow;
        canvas.Rectangle(box);
        if (IsTrueText(text)) {
            canvas.Pen.Color = clWindowText;
            canvas.Pen.Width = 2;
            canvas.MoveTo(box.Left + 3, box.Top + size / 2);
            canvas.LineTo(box.Left + size / 2 - 1, box.Bottom - 3);
            canvas.LineTo(box.Right - 2, box.Top + 2);
            canvas.Pen.Width = 1;
        }
    } else if (!text.empty() || attrs.EditButton != 0) {
        canvas.Font = Font();
        canvas.Font.Color = attrs.FontColor;
        canvas.Font.Style = attrs.FontStyle;
        canvas.Font.Name = attrs.FontName;
        // Left is treated as no particular choice in a header cell and becomes centred; right and
        // centre are kept.
        const TAlignment alignment = attrs.HeaderLook != 0 && attrs.Alignment == taLeftJustify ? taCenter : attrs.Alignment;
        // One line sits in the middle of its row; several start at the top.
        // Either way the text stays inside the cell, and a cut line ends in
        // an ellipsis, so a row too low for its lines never spills.
        unsigned flags = DT_END_ELLIPSIS | (alignment == taCenter ? DT_CENTER : alignment == taRightJustify ? DT_RIGHT : DT_LEFT);
        flags |= text.find('\n') == std::string::npos ? DT_SINGLELINE | DT_VCENTER : DT_TOP;
        // Text ends before the edit button if there is one, otherwise before the grid line, so a
        // long text is cut rather than drawn beneath the button.
        const int right = attrs.EditButton != 0 ? EditButtonRect(rect).Left : rect.Right - 1;
        TRect inner = Rect(rect.Left + kCellPadding, rect.Top + 1, right - kCellPadding, rect.Bottom - 1);
        canvas.DrawText(text, inner, flags);
        if (attrs.EditButton != 0) {
            TRect button = EditButtonRect(rect);
            canvas.Brush.Color = clBtnFace;
            canvas.FillRect(button);
            canvas.Pen.Color = clBtnShadow;
            canvas.Rectangle(button);
            canvas.Font.Color = clWindowText;
            canvas.DrawText("...", button, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    if (!fixed && col == col_ && row == row_ && Focused()) canvas.DrawFocusRect(Rect(rect.Left + 1, rect.Top + 1, rect.Right - 1, rect.Bottom - 1));
}

// ---------------------------------------------------------------- input

void TVelaCustomViewGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    const TGridCoord cell = MouseCoord(x, y);
    pressed_ = button == mbLeft ? cell : TGridCoord{};
    if (button == mbLeft && cell.X >= fixedCols_ && cell.Y >= fixedRows_) SetCurrent(cell.X, cell.Y);
    if (Native().widget) Native().widget->setFocus();
    TCustomControl::MouseDown(button, shift, x, y);
}

void TVelaCustomViewGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    const TGridCoord cell = MouseCoord(x, y);
    // A click counts only if press and release hit the same cell. The check on X is needed because
    // two misses compare equal too.
    if (button == mbLeft && cell.X >= 0 && cell == pressed_) {
        const TVelaCellAttrs attrs = CellAttrs(cell.X, cell.Y, (1u << caSwitch) | (1u << caEditButton));
        if (attrs.EditButton != 0 && EditButtonRect(CellRect(cell.X, cell.Y)).Contains(TPoint{x, y}))
            DoEditButtonClick(cell.X, cell.Y);
        else if (attrs.Switch != 0 && CanEditCell(cell.X, cell.Y))
            ToggleSwitchCell(cell.X, cell.Y);
    }
    pressed_ = {};
    TCustomControl::MouseUp(button, shift, x, y);
}

// Opens the editor on the current cell, not on the pointer's position. Switch cells are left out
// because a mouse release already toggles them.
void TVelaCustomViewGrid::DblClick() {
    TCustomControl::DblClick();
    if (CellAttrs(col_, row_, 1u << caSwitch).Switch == 0 && CanEditCell(col_, row_)) StartEditor(col_, row_);
}

// Movement keys work out a target cell and fall through to the end, where it is made current and
// scrolled into view. Action keys and unknown keys return early and leave the current cell where
// it is.
void TVelaCustomViewGrid::KeyDown(int key, TShiftState) {
    int col = col_, row = row_;
    // Moves to the next entry with a size above 0 and stays put if there is none before the limit.
    // With heights 20, 0, 0, 20, one step down from row 0 lands on row 3. The limit is checked
    // before the size is read, which keeps the index valid.
    auto step = [this](int from, int delta, int count, int first, bool rows) {
        int next = from;
        do {
            next += delta;
            if (next < first || next >= count) return from;
        } while ((rows ? rowHeights_ : colWidths_)[static_cast<std::size_t>(next)] <= 0);
        return next;
    };
    switch (key) {
        case Qt::Key_Up: row = step(row, -1, RowCount(), fixedRows_, true); break;
        case Qt::Key_Down: row = step(row, 1, RowCount(), fixedRows_, true); break;
        case Qt::Key_Left: col = step(col, -1, ColCount(), fixedCols_, false); break;
        case Qt::Key_Right: col = step(col, 1, ColCount(), fixedCols_, false); break;
        case Qt::Key_PageDown:
            // A page is counted in rows of default height, less one so that a row of context
            // remains: a 200-pixel client with 20-pixel rows moves 9 rows. The inner max avoids
            // division by zero, and the outer one guarantees at least one step.
            for (int i = 0; i < std::max(ClientHeight() / std::max(defaultRowHeight_, 1) - 1, 1); ++i)
                row = step(row, 1, RowCount(), fixedRows_, true);
            break;
        case Qt::Key_PageUp:
            for (int i = 0; i < std::max(ClientHeight() / std::max(defaultRowHeight_, 1) - 1, 1); ++i)
                row = step(row, -1, RowCount(), fixedRows_, true);
            break;
        case Qt::Key_Space:
            if (CellAttrs(col_, row_, 1u << caSwitch).Switch != 0 && CanEditCell(col_, row_)) ToggleSwitchCell(col_, row_);
            return;
        case Qt::Key_F2:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (CanEditCell(col_, row_)) StartEditor(col_, row_);
            return;
        default: return;
    }
    SetCurrent(col, row);
    MakeVisible(col, row);
}

// Scrolls first, since CellRect is empty for a cell out of view and no editor would open. The line
// edit is a child of the viewport and is placed exactly over the cell. The caller checks
// beforehand that the cell may be edited.
void TVelaCustomViewGrid::StartEditor(int col, int row) {
    MakeVisible(col, row);
    const TRect r = CellRect(col, row);
    QWidget* viewport = Native().client;
    if (r.IsEmpty() || !viewport) return;
    auto* editor = new QLineEdit(viewport);
    editor->setText(Qs(QueryCellText(col, row)));
    editor->setGeometry(r.Left, r.Top, r.Width(), r.Height());
    editor->selectAll();
    QPointer<QLineEdit> guard(editor);
    QObject::connect(editor, &QLineEdit::editingFinished, [this, guard, col, row] {
        // Qt can send editingFinished twice, for Return and then for the loss of focus that hiding
        // the editor causes. The first pass hides the editor, so the second one stops here and the
        // text is stored only once.
        if (!guard || !guard->isVisible()) return;
        const std::string text = Us(guard->text());
        guard->hide();
        // The editor is still sending this signal, so it must not be deleted on the spot; deletion
        // waits for the event loop.
        guard->deleteLater();
        CallFromWindowSystem([this, col, row, &text] {
            // The grid may have shrunk while the editor was open, so the cell is checked again.
            // EditCell also repeats the permission check, and a refusal there drops the typed
            // text.
            if (col < ColCount() && row < RowCount()) EditCell(col, row, text);
        });
    });
    editor->show();
    editor->setFocus();
}
