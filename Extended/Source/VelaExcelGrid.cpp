#include "VelaExcelGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "GridAssert.h"
#include "GridWorkbook.h"
#include "ListIndexError.h"
#include "NumberText.h"
#include "CellText.h"
#include "CodePage.h"
#include "ExcelMask.h"
#include "Sheet.h"
#include "VEGRecords.h"
#include "VelaNumbers.h"
#include "VelaText.h"

namespace {

constexpr TColor kDataCellColor = clInfoBk;
constexpr TColor kBorderColor = RGBColor(192, 220, 192);
constexpr TColor kLinkColor = RGBColor(0, 0, 255);
constexpr int kHeaderLook = 3;
constexpr int kMergeIdPerRow = 1000;
// Up to this many codes, a code's column is looked for without the hash.
constexpr std::size_t kCodeScanLimit = 12;

int DecimalsOf(const std::string& generalText) {
    const std::size_t point = generalText.find('.');
    if (point == std::string::npos) return 0;
    return static_cast<int>(generalText.size() - point - 1);
}

// x with at most four decimals ("0.####"): the workbook's fixed text with
// four places (15 significant digits, halves away from zero), trailing
// zeros and point dropped.
std::string FormatFourDecimals(double x) {
    static const TFormatSettings pointSettings;  // "." whatever the desktop uses
    std::string text = FixedText(x, 4, false, pointSettings);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

// AdjustNumberText without copies: the text itself, or its rounded form
// written to `scratch`. One walk tells the texts left as they are: those
// with a character no number has or with other than one point, and plain
// decimals with at most four decimals and at most 15 significant digits
// (their values' 15-digit forms have no more decimals than they). A text
// they let through is parsed; one that is no number stays as it is.
std::string_view AdjustedNumberText(std::string_view text, std::string& scratch) {
    // Most texts are told without the walk: one without a point stays, and
    // so does one of at most 16 characters (hence at most 15 digits) with
    // at most four after its first point and no exponent letter.
    const std::size_t firstPoint = text.find('.');
    if (firstPoint == std::string_view::npos) return text;
    if (text.size() <= 16 && text.size() - firstPoint - 1 <= 4 &&
        std::none_of(text.begin(), text.end(), [](char c) { return c == 'e' || c == 'E'; }))
        return text;
    std::size_t point = std::string_view::npos;
    bool exponent = false;
    int significant = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            if (significant > 0 || c != '0') ++significant;
        } else if (c == '.') {
            if (point != std::string_view::npos) return text;
            point = i;
        } else if (c == 'e' || c == 'E') {
            exponent = true;
        } else if (c != '+' && c != '-') {
            return text;
        }
    }
    if (point == std::string_view::npos) return text;
    if (!exponent && text.size() - point - 1 <= 4 && significant <= 15) return text;
    double x;
    try {
        x = StrToFloat(text);  // parsed once: it raises for what IsNumeric refuses
    } catch (const EConvertError&) {
        return text;
    }
    if (DecimalsOf(FloatToStr(x)) <= 4) return text;
    scratch = FormatFourDecimals(x);
    return scratch;
}

// Whether the fill shows `text` as it stands, told in one walk: a text of
// at most 16 digits, minus signs and at most one point with at most four
// digits after it has no blank or control character to trim, and
// AdjustedNumberText keeps it (the general texts of most numbers, and codes
// of digits, are such).
bool IsShownAsItStands(std::string_view text) {
    if (text.empty() || text.size() > 16) return false;
    std::size_t point = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= '0' && c <= '9') || c == '-') continue;
        if (c != '.' || point != std::string_view::npos) return false;
        point = i;
    }
    return point == std::string_view::npos || text.size() - point - 1 <= 4;
}

// The rendered text of a cell appended to `out`, or nothing when the reader
// cannot render it (a broken record, format or text of the file). Anything
// else, out of memory or a failed check, is not the cell's fault and goes on.
void AppendSafeCellText(TCellTextRenderer& renderer, const TCell& cell, std::uint8_t type, std::string& out,
                        std::int32_t& numberXF) {
    const std::size_t start = out.size();
    numberXF = type == ctFloat || type == ctNumberFormula ? cell.FormatIndex() : -1;
    try {
        renderer.Append(cell, type, out);
        return;
    } catch (const EXLSError&) {
    } catch (const EExcelMaskError&) {
    } catch (const EListIndexError&) {
    } catch (const ECodePageError&) {
    }
    out.resize(start);
}

bool HasText(const TSheet& sheet, TCellTextRenderer& renderer, std::uint32_t col, std::uint32_t row,
             std::string& scratch) {
    const TCell* cell = sheet.Cell(col, row);
    if (!cell) return false;
    scratch.clear();
    std::int32_t numberXF = -1;
    AppendSafeCellText(renderer, *cell, cell->CellType(), scratch, numberXF);
    return !scratch.empty();
}

// The last sheet column (scanning columns from the right, rows from the
// bottom) and the last sheet row (rows from the bottom, columns from the
// right) holding a text; 0 when none.
TUsedRange FindUsedRange(const TSheet& sheet) {
    TUsedRange range;
    range.FirstCol = sheet.FirstCol;
    range.FirstRow = sheet.FirstRow;
    const int firstCol = sheet.FirstCol, lastCol = sheet.LastCol;
    const int firstRow = sheet.FirstRow, lastRow = sheet.LastRow;
    TCellTextRenderer renderer(sheet.TextContext());
    std::string scratch;
    bool found = false;
    for (int col = lastCol; col >= firstCol && !found; --col)
        for (int row = lastRow; row >= firstRow; --row)
            if (HasText(sheet, renderer, static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row), scratch)) {
                range.LastCol = col;
                found = true;
                break;
            }
    found = false;
    for (int row = lastRow; row >= firstRow && !found; --row)
        for (int col = lastCol; col >= firstCol; --col)
            if (HasText(sheet, renderer, static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row), scratch)) {
                range.LastRow = row;
                found = true;
                break;
            }
    return range;
}

// The merged ranges that cover each sheet row of [firstRow, lastRow], built
// by one sweep so that a cell is tested only against the ranges of its row.
class TMergedRowIndex {
public:
    TMergedRowIndex(const std::vector<TMergedCell>& merged, int firstRow) : merged_(merged), row_(firstRow - 1) {
        for (std::size_t i = 0; i < merged.size(); ++i) order_.push_back(i);
        std::sort(order_.begin(), order_.end(),
                  [&](std::size_t a, std::size_t b) { return merged[a].Row1 < merged[b].Row1; });
    }

    // Moves to `row` (rows must come in ascending order).
    void MoveTo(int row) {
        row_ = row;
        while (next_ < order_.size() && merged_[order_[next_]].Row1 <= row) active_.push_back(order_[next_++]);
        std::erase_if(active_, [&](std::size_t i) { return merged_[i].Row2 < row; });
    }

    // Whether (col, row) lies inside a merged range without being its top-left cell.
    bool IsCovered(int col) const {
        for (std::size_t i : active_) {
            const TMergedCell& m = merged_[i];
            if (m.Col1 <= col && col <= m.Col2 && m.Row1 <= row_ && row_ <= m.Row2 &&
                !(col == m.Col1 && row_ == m.Row1))
                return true;
        }
        return false;
    }

private:
    const std::vector<TMergedCell>& merged_;
    std::vector<std::size_t> order_;
    std::vector<std::size_t> active_;
    std::size_t next_ = 0;
    int row_;
};

// Whether the number format of a cell format shows texts beside a number's
// digits (TSheet::NumberLiteralsOf), asked once per cell format of a sheet.
class TNumberFormatLiterals {
public:
    explicit TNumberFormatLiterals(const TSheet& sheet) : sheet_(sheet) {}

    bool HasAny(std::int32_t xf) {
        if (xf == lastXF_) return lastHasAny_;
        const auto known = std::find_if(known_.begin(), known_.end(), [xf](const auto& k) { return k.first == xf; });
        lastXF_ = xf;
        if (known != known_.end()) return lastHasAny_ = known->second;
        try {
            lastHasAny_ = !sheet_.NumberLiteralsOf(xf).empty();
        } catch (const EExcelMaskError&) {
            lastHasAny_ = false;  // noting its texts would find none either
        } catch (const EListIndexError&) {
            lastHasAny_ = false;
        }
        known_.emplace_back(xf, lastHasAny_);
        return lastHasAny_;
    }

private:
    const TSheet& sheet_;
    std::vector<std::pair<std::int32_t, bool>> known_;
    std::int32_t lastXF_ = -1;
    bool lastHasAny_ = false;
};

// Text widths as the sum of per-character advances, each measured once
// (over a run of eight for sub-pixel precision). Fitting a column of a
// 65,536-row sheet this way costs a table look-up per character instead of
// laying out every text.
class TTextWidthEstimator {
public:
    explicit TTextWidthEstimator(TCanvas& canvas) : canvas_(canvas) {}

    // The widest line of a text (lines split at line feeds). A text asked
    // for again at once (one copy shared by neighbouring cells) is not
    // summed again.
    double TextWidth(std::string_view text) {
        if (text.data() == last_.data() && text.size() == last_.size()) return lastWidth_;
        last_ = text;
        lastWidth_ = MeasureText(text);
        return lastWidth_;
    }

private:
    // The lines' widths summed in one walk: a line's carriage return before
    // its line feed (or at the end) is no character of it.
    double MeasureText(std::string_view text) {
        double widest = 0;
        double width = 0;
        const std::size_t n = text.size();
        for (std::size_t i = 0; i < n;) {
            const auto lead = static_cast<unsigned char>(text[i]);
            if (lead < 0x80) {
                if (lead == '\n') {
                    widest = std::max(widest, width);
                    width = 0;
                } else if (lead != '\r' || (i + 1 < n && text[i + 1] != '\n')) {
                    width += AsciiAdvance(lead);
                }
                ++i;
                continue;
            }
            const std::size_t start = i;
            const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            i = std::min(n, i + length);
            // A cut sequence ends with its line.
            for (std::size_t k = start + 1; k < i; ++k)
                if (text[k] == '\n') {
                    i = k;
                    break;
                }
            width += Advance(text.substr(start, i - start));
        }
        return std::max(widest, width);
    }

    double AsciiAdvance(unsigned char c) {
        double& cached = ascii_[c & 0x7F];
        if (cached < 0) cached = Measure(std::string_view(reinterpret_cast<const char*>(&c), 1));
        return cached;
    }

    double Advance(std::string_view character) {
        if (character.size() == 1) return AsciiAdvance(static_cast<unsigned char>(character[0]));
        const auto it = others_.find(KeyOf(character));
        if (it != others_.end()) return it->second;
        return others_.emplace(KeyOf(character), Measure(character)).first->second;
    }

    // A character of two to four bytes as one number, so that looking up
    // its advance copies nothing.
    static std::uint32_t KeyOf(std::string_view character) {
        std::uint32_t key = 0;
        for (char c : character) key = key << 8 | static_cast<unsigned char>(c);
        return key;
    }

    static std::array<double, 128> MakeUnmeasured() {
        std::array<double, 128> unmeasured;
        unmeasured.fill(-1);
        return unmeasured;
    }

    double Measure(std::string_view character) {
        std::string run;
        for (int i = 0; i < 8; ++i) run += character;
        return canvas_.TextWidth(run) / 8.0;
    }

    TCanvas& canvas_;
    std::array<double, 128> ascii_ = MakeUnmeasured();
    std::unordered_map<std::uint32_t, double> others_;
    std::string_view last_;
    double lastWidth_ = 0;
};

}  // namespace

TVelaExcelGrid::TVelaExcelGrid(TComponent* owner) : TCustomControl(owner) {
    CodeIndex.reserve(256);
    InnerGrid = new TSplitStringGrid(this);
    InnerGrid->SetParent(this);
    InnerGrid->SetAlign(alClient);
    InnerGrid->SetVisible(true);
    InnerGrid->SetColCount(5);
    InnerGrid->SetFixedCols(4);
    InnerGrid->SetFixedEditCols(3);
    InnerGrid->SetFixedRows(4);
    InnerGrid->SetFixedEditRows(3);
    InnerGrid->SetRowStyle(2, TSplitStringGrid::kSplitRowStyle);
    WriteBorderCells();
    // The record link column holds no text yet: its fitted width is the cell padding alone.
    InnerGrid->SetColSuitWidth(kRecordLinkCol, false);
    cellPadding_ = InnerGrid->ColWidths(kRecordLinkCol);
    InnerGrid->SetColWidths(kSelectCol, kLinkColWidth);
    InnerGrid->SetColWidths(kRecordLinkCol, kLinkColWidth);
    InnerGrid->OnQueryCellAttr = [this](TVelaCustomViewGrid*, int col, int row, TVelaCellAttrs& attrs) {
        QueryCellAttr(col, row, attrs);
    };
    InnerGrid->OnBeforePaint = [this] { FitShownRows(); };
    InnerGrid->OnQueryCellEdit = [this](TVelaCustomViewGrid*, int col, int row, bool& canEdit) {
        canEdit = CanEditCell(col, row, canEdit);
    };
    HookManualMapping();
}

TVelaExcelGrid::~TVelaExcelGrid() {
    ClearColumnFields();
    // The inner grid's handlers refer to this grid; free it while the grid
    // is still whole.
    delete InnerGrid;
    InnerGrid = nullptr;
}

HRESULT TVelaExcelGrid::QueryInterface(const GUID& iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IUnknown::IID || iid == IVEGGridData::IID)
        *object = static_cast<IVEGGridData*>(this);
    else if (iid == IVEGFieldIterator::IID)
        *object = static_cast<IVEGFieldIterator*>(this);
    else if (iid == IVEGField::IID)
        *object = static_cast<IVEGField*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

void TVelaExcelGrid::WriteBorderCells() {
    InnerGrid->SetCell(0, 2, kTitleText);
    InnerGrid->SetCell(kSelectCol, HeaderRow, kSelectCaption);
    InnerGrid->SetCell(kRecordTypeCol, HeaderRow, kRecordTypeCaption);
    InnerGrid->SetCell(RowNoCol, HeaderRow, kRowNoCaption);
}

// ---------------------------------------------------------------- looks

void TVelaExcelGrid::QueryCellAttr(int col, int row, TVelaCellAttrs& attrs) const {
    const bool dataCol = col > RowNoCol;
    const bool dataRow = row > HeaderRow;
    if (attrs.Asks(caColor)) {
        if ((dataCol && dataRow) || (row == kFieldLinkRow && dataCol) ||
            ((col == kRecordTypeCol || col == kRecordLinkCol) && dataRow))
            attrs.Color = kDataCellColor;
        else if ((col == RowNoCol && row >= HeaderRow) || (row == HeaderRow && col >= RowNoCol) ||
                 (col <= RowNoCol && row <= HeaderRow))
            attrs.Color = kBorderColor;
    }
    const bool linkCell = (row == kFieldLinkRow && dataCol) || (col == kRecordLinkCol && dataRow);
    if (linkCell) {
        if (attrs.Asks(caFontColor)) attrs.FontColor = kLinkColor;
        if (attrs.Asks(caFontStyle)) attrs.FontStyle = fsUnderline;
    }
    if (attrs.Asks(caHeaderLook) && ((col == RowNoCol && row >= HeaderRow) || row == HeaderRow))
        attrs.HeaderLook = kHeaderLook;
    if (attrs.Asks(caSwitch) && col == kSelectCol && row < InnerGrid->RowCount() && InnerGrid->RowTags(row) != 0)
        attrs.Switch = 1;
    if (attrs.Asks(caMergeId) && InnerGrid->GetRowStyle(row) == TSplitStringGrid::kSplitRowStyle)
        attrs.MergeId = row * kMergeIdPerRow;
}

bool TVelaExcelGrid::CanEditCell(int col, int row, bool byDefault) const {
    if (row == kFieldLinkRow) return false;
    if (row < 0 || row >= InnerGrid->RowCount() || InnerGrid->RowTags(row) == 0) return false;
    if (col > kSelectCol) return false;  // only the tick is edited in place
    return byDefault;
}

// ---------------------------------------------------------------- loading

bool TVelaExcelGrid::LoadFromExcel(const std::string& fileName, const std::string& sheetName) {
    TGridWorkbook workbook;  // cleared and freed on every way out
    return LoadOpenedSheet(workbook.OpenSheet(fileName, sheetName));
}

bool TVelaExcelGrid::LoadFromExcel(const std::string& fileName, int sheetIndex, const std::string& sheetName) {
    TGridWorkbook workbook;
    return LoadOpenedSheet(workbook.OpenSheetAt(fileName, sheetIndex, sheetName));
}

bool TVelaExcelGrid::LoadFromWorkbook(const TGridWorkbook& workbook, int sheetIndex, const std::string& sheetName) {
    return LoadOpenedSheet(workbook.SheetAt(sheetIndex, sheetName));
}

bool TVelaExcelGrid::LoadOpenedSheet(const TSheet* sheet) {
    if (!sheet) {
        ClearSheet();
        return false;
    }
    LoadFromSheet(*sheet);
    return true;
}

void TVelaExcelGrid::LoadFromSheet(const TSheet& sheet) {
    try {
        UsedRange = FindUsedRange(sheet);
        FillFromSheet(sheet);
    } catch (...) {
        // Half a sheet under a new file name would mislead: show none.
        ClearSheet();
        throw;
    }
}

void TVelaExcelGrid::ClearSheet() {
    ClearColumnFields();
    setAsideRecords_.clear();
    numberLiterals_.clear();
    UsedRange = TUsedRange{};
    InnerGrid->ChangeSize(5, TVelaCustomViewGrid::kInitialRowCount);
    InnerGrid->ClearTexts();
    fittedRowEnd_ = std::numeric_limits<int>::max();
    for (int row = 0; row < InnerGrid->RowCount(); ++row) InnerGrid->SetRowTags(row, 0);
    WriteBorderCells();
    InnerGrid->Invalidate();
}

void TVelaExcelGrid::SizeToUsedRange() {
    const int cols = std::max(5, UsedRange.LastCol - UsedRange.FirstCol + 6);
    const int rows = std::max(5, UsedRange.LastRow - UsedRange.FirstRow + 5);
    InnerGrid->ChangeSize(cols, rows);
    EnsureColumnFieldLists();
    VELA_GRID_ASSERT(InnerGrid->ColCount() - 1 >= RowNoCol, "VelaExcelGrid: too few columns");
    VELA_GRID_ASSERT(InnerGrid->RowCount() - 1 >= HeaderRow, "VelaExcelGrid: too few rows");
}

void TVelaExcelGrid::FillFromSheet(const TSheet& sheet) {
    ClearColumnFields();
    // Records set aside belong to the rows of the sheet shown before.
    setAsideRecords_.clear();
    TSplitStringGrid& grid = *InnerGrid;
    // Every cell is written below: the texts of the sheet shown before go
    // at once instead of one by one, before the grid takes its new size
    // (whose added cells start empty), so that its cells are emptied once.
    grid.ClearTexts();
    SizeToUsedRange();
    numberLiterals_.assign(static_cast<std::size_t>(std::max(0, InnerGrid->ColCount() - FirstDataCol())), {});
    WriteBorderCells();
    const int colCount = grid.ColCount();
    const int rowCount = grid.RowCount();
    for (int row = 0; row < rowCount; ++row) grid.SetRowTags(row, 0);
    for (int col = FirstDataCol(); col < colCount; ++col) {
        grid.SetCell(col, HeaderRow, ColumnLetters(col - RowNoCol));
        grid.SetCell(col, kFieldLinkRow, kFieldLinkText);
    }
    TMergedRowIndex merged(sheet.MergedCells, UsedRange.FirstRow);
    TNumberFormatLiterals formatLiterals(sheet);
    TCellTextRenderer renderer(sheet.TextContext());
    // The grid cell that first showed each entry of the string table: the
    // cells of the same entry share its text instead of rendering it again.
    std::vector<TGridCoord> shownStrings(static_cast<std::size_t>(std::max(0, sheet.Owner().SST.Count())));
    std::string text;
    std::string adjusted;
    for (int row = FirstDataRow(); row < rowCount; ++row) {
        char number[16];
        const auto written = std::to_chars(number, number + sizeof number, row - HeaderRow);
        grid.SetCell(RowNoCol, row, std::string_view(number, static_cast<std::size_t>(written.ptr - number)));
        grid.SetRowTags(row, row - HeaderRow);
        if (row == FirstDataRow()) {
            grid.SetCell(kSelectCol, row, "F");
            grid.SetCell(kRecordLinkCol, row, kRecordLinkText);
        } else {
            // The texts of the row above, whose copies a cell given them
            // would share.
            grid.ShareText(kSelectCol, row - 1, kSelectCol, row);
            grid.ShareText(kRecordLinkCol, row - 1, kRecordLinkCol, row);
        }
        const int sheetRow = UsedRange.FirstRow + row - FirstDataRow();
        merged.MoveTo(sheetRow);
        for (int col = FirstDataCol(); col < colCount; ++col) {
            const int sheetCol = UsedRange.FirstCol + col - FirstDataCol();
            // A covered cell of a merged range shows nothing, as a cell the
            // sheet does not hold; the cells start empty.
            if (merged.IsCovered(sheetCol)) continue;
            const TCell* cell = sheet.Cell(static_cast<std::uint32_t>(sheetCol), static_cast<std::uint32_t>(sheetRow));
            if (!cell) continue;
            TGridCoord* shown = nullptr;
            const std::uint8_t type = cell->CellType();
            if (type == ctString) {
                const auto index = static_cast<std::size_t>(static_cast<const TStringCell*>(cell)->Value);
                if (index < shownStrings.size()) {
                    shown = &shownStrings[index];
                    if (shown->X >= 0) {
                        grid.ShareText(shown->X, shown->Y, col, row);
                        continue;
                    }
                }
            }
            text.clear();
            std::int32_t numberXF = -1;
            AppendSafeCellText(renderer, *cell, type, text, numberXF);
            const bool asItStands = IsShownAsItStands(text);
            const std::string_view trimmed = asItStands ? std::string_view(text) : TrimmedView(text);
            // A number shown with more than its digits ("3,000.00元"): the
            // column keeps its format's literal texts. A format without any
            // has nothing to keep.
            if (numberXF >= 0 && formatLiterals.HasAny(numberXF) && !IsNumeric(trimmed))
                NoteNumberLiterals(sheet, numberXF, col);
            grid.SetCell(col, row, asItStands ? trimmed : AdjustedNumberText(trimmed, adjusted));
            if (shown) *shown = TGridCoord{col, row};
        }
    }
    fittedRowEnd_ = std::min(rowCount, FirstDataRow() + kWidthSampleRows);
    FitColumnWidths(0, fittedRowEnd_, false);
    grid.Invalidate();
}

void TVelaExcelGrid::FitColumnWidths(int fromRow, int endRow, bool widenOnly) {
    TCanvas& canvas = InnerGrid->Canvas();
    canvas.Font = InnerGrid->Font();
    TTextWidthEstimator estimator(canvas);
    auto fit = [&](int col, double limit) {
        double widest = 0;
        InnerGrid->Storage().VisitColumn(col, fromRow, endRow, [&](int row, std::string_view text) {
            if (!text.empty() && InnerGrid->RowHeights(row) > 0) widest = std::max(widest, estimator.TextWidth(text));
            return widest < limit;
        });
        return static_cast<int>(std::ceil(widest)) + cellPadding_;
    };
    auto setWidth = [&](int col, int width) {
        if (!widenOnly || width > InnerGrid->ColWidths(col)) InnerGrid->SetColWidths(col, width);
    };
    // Content that needs the widest width or more need not be measured further.
    const double dataLimit = kMaxDataColWidth - cellPadding_;
    for (int col = FirstDataCol(); col < InnerGrid->ColCount(); ++col)
        setWidth(col, ClampDataColWidth(fit(col, dataLimit)));
    setWidth(RowNoCol, fit(RowNoCol, std::numeric_limits<double>::infinity()));
    // The link column keeps its width unless the font needs more for "行识别":
    // a cut link text would no longer say what clicking it does.
    setWidth(kRecordLinkCol, std::max(kLinkColWidth, fit(kRecordLinkCol, std::numeric_limits<double>::infinity())));
}

void TVelaExcelGrid::FitShownRows() {
    if (fittedRowEnd_ >= InnerGrid->RowCount()) return;
    const int fromRow = std::max(InnerGrid->TopRow(), fittedRowEnd_);
    const int lastRow = InnerGrid->BottomRow();
    if (lastRow < fromRow) return;
    FitColumnWidths(fromRow, lastRow + 1, true);
}

std::string TVelaExcelGrid::ColumnLetters(int n) {
    if (n < 1 || n > 255) return std::string();
    if (n <= 26) return std::string(1, static_cast<char>('A' + n - 1));
    std::string letters;
    letters += static_cast<char>('A' + (n - 1) / 26 - 1);
    letters += static_cast<char>('A' + (n - 1) % 26);
    return letters;
}

int TVelaExcelGrid::ClampDataColWidth(int width) { return std::clamp(width, kMinDataColWidth, kMaxDataColWidth); }

std::string TVelaExcelGrid::AdjustNumberText(std::string text) {
    std::string adjusted;
    const std::string_view shown = AdjustedNumberText(text, adjusted);
    return shown.data() == text.data() ? text : adjusted;
}

// ---------------------------------------------------------------- column field lists

TRefMappedFields* TVelaExcelGrid::ColumnFields(int col) const {
    if (col <= RowNoCol || col >= InnerGrid->ColCount()) return nullptr;
    return reinterpret_cast<TRefMappedFields*>(InnerGrid->ColTags(col));
}

void TVelaExcelGrid::EnsureColumnFieldLists() {
    for (int col = FirstDataCol(); col < InnerGrid->ColCount(); ++col) {
        if (TRefMappedFields* list = ColumnFields(col)) {
            list->Clear();
            continue;
        }
        auto list = std::make_unique<TRefMappedFields>();
        InnerGrid->SetColTags(col, reinterpret_cast<std::intptr_t>(list.get()));
        columnFieldLists_.push_back(std::move(list));
    }
}

void TVelaExcelGrid::ClearColumnFields() {
    if (InnerGrid) {
        for (int col = FirstDataCol(); col < InnerGrid->ColCount(); ++col) {
            InnerGrid->SetColTags(col, 0);
            InnerGrid->SetCell(col, 0, "");
        }
        InnerGrid->SetRowHeights(0, InnerGrid->DefaultRowHeight());
    }
    columnFieldLists_.clear();
    // No column holds a field any more: an index kept from before would send
    // records to columns that no longer hold those fields.
    CodeIndex.clear();
    ++codeIndexVersion_;
}

void TVelaExcelGrid::ClearFieldMappings() {
    for (int col = FirstDataCol(); col < InnerGrid->ColCount(); ++col) {
        if (TRefMappedFields* list = ColumnFields(col)) {
            list->Clear();
            InnerGrid->SetCell(col, 0, "");
        }
    }
    InnerGrid->SetRowHeights(0, InnerGrid->DefaultRowHeight());
    InnerGrid->InvalidateRow(0);
    CodeIndex.clear();
    ++codeIndexVersion_;
}

std::string TVelaExcelGrid::JoinFieldNames(const TMappedFields& list) {
    std::string lines;
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0) lines += '\n';
        lines += list.Items(i)->Name;
    }
    std::string joined = TrimText(lines);
    std::replace(joined.begin(), joined.end(), '\n', '/');
    return joined;
}

void TVelaExcelGrid::SetColumnFieldsText(int col) {
    if (TRefMappedFields* list = ColumnFields(col)) InnerGrid->SetCell(col, 0, JoinFieldNames(*list));
}

void TVelaExcelGrid::MapFieldToColumn(int col, TMappedField* field) {
    TRefMappedFields* target = ColumnFields(col);
    VELA_GRID_ASSERT(target, "VelaExcelGrid: not a data column");
    for (int c = FirstDataCol(); c < InnerGrid->ColCount(); ++c) {
        if (TRefMappedFields* list = ColumnFields(c)) {
            list->Remove(field);
            SetColumnFieldsText(c);
        }
    }
    if (!AllowMultiFields) target->Clear();
    target->Add(field);
    SetColumnFieldsText(col);
    InnerGrid->SetRowSuitHeight(0);
    InnerGrid->InvalidateRow(0);
}

void TVelaExcelGrid::UnmapField(int col, TMappedField* field) {
    if (TRefMappedFields* list = ColumnFields(col)) {
        list->Remove(field);
        SetColumnFieldsText(col);
        InnerGrid->InvalidateCell(col, 0);
    }
}

int TVelaExcelGrid::ColumnOfField(const std::string& name) const {
    for (int col = FirstDataCol(); col < InnerGrid->ColCount(); ++col)
        if (const TRefMappedFields* list = ColumnFields(col); list && list->HasFieldNamed(name)) return col;
    return -1;
}

void TVelaExcelGrid::BuildCodeIndex() {
    CodeIndex.clear();
    ++codeIndexVersion_;
    // A walk of its own: building the index must not move a field walk
    // that a caller is in the middle of.
    for (TFieldCursor cursor = FirstFieldCursor(); !FieldCursorDone(cursor); cursor = NextFieldCursor(cursor))
        CodeIndex[FieldAtCursor(cursor)->Code] = cursor.Col;  // the last one added wins
}

const std::vector<std::string>& TVelaExcelGrid::NumberLiterals(int col) const {
    static const std::vector<std::string> none;
    const int index = col - FirstDataCol();
    if (index < 0 || index >= static_cast<int>(numberLiterals_.size())) return none;
    return numberLiterals_[static_cast<std::size_t>(index)].Texts;
}

void TVelaExcelGrid::NoteNumberLiterals(const TSheet& sheet, std::int32_t xf, int col) {
    TNumberLiterals& column = numberLiterals_[static_cast<std::size_t>(col - FirstDataCol())];
    if (std::find(column.Formats.begin(), column.Formats.end(), xf) != column.Formats.end()) return;
    column.Formats.push_back(xf);
    std::vector<std::string> texts;
    try {
        texts = sheet.NumberLiteralsOf(xf);
    } catch (const EExcelMaskError&) {
    } catch (const EListIndexError&) {
    }
    for (std::string& text : texts)
        if (std::find(column.Texts.begin(), column.Texts.end(), text) == column.Texts.end())
            column.Texts.push_back(std::move(text));
}

int TVelaExcelGrid::FindCodeColumn(const std::string& code) const {
    // A grid maps a handful of codes: comparing them one by one (most by
    // their length alone) costs less than hashing the code.
    if (CodeIndex.size() <= kCodeScanLimit) {
        for (const auto& [known, col] : CodeIndex)
            if (known.size() == code.size() && (known == code || SameTextAscii(known, code))) return col;
        return -1;
    }
    const auto it = CodeIndex.find(code);
    return it == CodeIndex.end() ? -1 : it->second;
}

// ---------------------------------------------------------------- field walks

TFieldCursor TVelaExcelGrid::FirstFieldCursor() const { return NextFieldCursor(TFieldCursor{RowNoCol + 1, -1}); }

TFieldCursor TVelaExcelGrid::NextFieldCursor(TFieldCursor cursor) const {
    const int colCount = InnerGrid->ColCount();
    int col = cursor.Col;
    int index = cursor.Index + 1;
    while (col < colCount) {
        const TRefMappedFields* list = ColumnFields(col);
        if (list && index < list->Count()) return TFieldCursor{col, index};
        ++col;
        index = 0;
    }
    return TFieldCursor{colCount, 0};
}

bool TVelaExcelGrid::FieldCursorDone(TFieldCursor cursor) const {
    return cursor.Col > InnerGrid->ColCount() - 1 || cursor.Col <= RowNoCol;
}

TMappedField* TVelaExcelGrid::FieldAtCursor(TFieldCursor cursor) const {
    VELA_GRID_ASSERT(!FieldCursorDone(cursor), "VelaExcelGrid: the field walk is done");
    const TRefMappedFields* list = ColumnFields(cursor.Col);
    VELA_GRID_ASSERT(list && cursor.Index >= 0 && cursor.Index < list->Count(), "VelaExcelGrid: no field at the cursor");
    return list->Items(cursor.Index);
}

ComPtr<IVEGField> TVelaExcelGrid::CurrentItem() { return ComPtr<IVEGField>(static_cast<IVEGField*>(this)); }
bool TVelaExcelGrid::IsDone() { return FieldCursorDone(FieldCursor); }
bool TVelaExcelGrid::HasField(const std::string& name) { return ColumnOfField(name) >= 0; }
void TVelaExcelGrid::First() { FieldCursor = FirstFieldCursor(); }
void TVelaExcelGrid::Next() { FieldCursor = NextFieldCursor(FieldCursor); }
std::string TVelaExcelGrid::GetCode() { return FieldAtCursor(FieldCursor)->Code; }
std::string TVelaExcelGrid::GetName() { return FieldAtCursor(FieldCursor)->Name; }
std::uint8_t TVelaExcelGrid::GetDataKind() { return FieldAtCursor(FieldCursor)->DataKind; }

ComPtr<IVEGRecordIterator> TVelaExcelGrid::GetRecords() {
    BuildCodeIndex();
    return TVEGRecordIterator::Create(*this);
}

ComPtr<IVEGFieldIterator> TVelaExcelGrid::GetFields() { return TVEGFieldIterator::Create(*this); }

ComPtr<IVEGRecordIterator> TVelaExcelGrid::GetOriginRecords() { return TVEGOriginRecordIterator::Create(*this); }

// ---------------------------------------------------------------- row cells

std::string TVelaExcelGrid::GetRowTypeText(int row) const {
    if (row <= HeaderRow) return std::string();
    return InnerGrid->GetCell(kRecordTypeCol, row);
}

std::vector<std::string> TVelaExcelGrid::SplitRecordTypes(const std::string& typeText) {
    std::vector<std::string> names;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type comma = typeText.find(',', start);
        names.push_back(typeText.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return names;
        start = comma + 1;
    }
}

int TVelaExcelGrid::RecordTypeCount(const std::string& typeText) {
    return static_cast<int>(std::count(typeText.begin(), typeText.end(), ',')) + 1;
}

void TVelaExcelGrid::SetRowRecordType(int row, const std::string& text) {
    InnerGrid->SetCell(kRecordTypeCol, row, text);
    InnerGrid->InvalidateCell(kRecordTypeCol, row);
}

void TVelaExcelGrid::SetRowSelected(int row, bool selected) {
    if (row <= HeaderRow) return;
    if (selected && GetRowTypeText(row).empty())
        throw EExcelGridException("必选先选择行类别，不可以选择记录！");
    // A tick set for the whole row ends any records set aside in it.
    setAsideRecords_.erase(row);
    InnerGrid->SetCell(kSelectCol, row, selected ? "T" : "F");
    InnerGrid->InvalidateCell(kSelectCol, row);
}
