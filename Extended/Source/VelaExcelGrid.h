#pragma once
// The spreadsheet mapping grid: one worksheet inside a border of four rows
// and five columns that carry the mapping.
//
//   row 0      names of the fields mapped to each data column ("/")
//   row 1      "列识别" over each data column (opens the field menu)
//   row 2      split row with the title "匹配电子表格数据"
//   row 3      captions "选择", "行类型", "序号" and the column letters
//   column 1   "T"/"F": whether the data row is ticked
//   column 2   the row's record types (",")
//   column 3   "行识别" (opens the record-type menu)
//   column 4   the data row number
//
// Data column c shows sheet column UsedRange.FirstCol + c - 5, data row r
// sheet row UsedRange.FirstRow + r - 4.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "VelaText.h"
#include "MappedFields.h"
#include "VelaControls.h"
#include "VelaExcelGridIntf.h"
#include "VelaStringGrid.h"

class TSheet;
class TMenuItem;
class TFieldRuleCells;
class TGridWorkbook;

// Raised by the grid's row operations with a message for the user.
class EExcelGridException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// (Sender, AFieldName): a record was asked for a field code no column holds.
using TGetValueErrorEvent = std::function<void(TObject* sender, const std::string& fieldName)>;

struct TUsedRange {
    std::int32_t FirstCol = 0;
    std::int32_t FirstRow = 0;
    std::int32_t LastCol = 0;
    std::int32_t LastRow = 0;
};

// Position of a field walk: data column and index in its field list.
struct TFieldCursor {
    int Col = 0;
    int Index = -1;
};

// A windowed control; TCustomControl gives it a window of its own for the
// inner grid to sit in.
class TVelaExcelGrid : public TCustomControl, public IVEGGridData, public IVEGFieldIterator, public IVEGField {
public:
    static constexpr int kMinDataColWidth = 65;
    static constexpr int kMaxDataColWidth = 150;
    static constexpr int kLinkColWidth = 40;

    explicit TVelaExcelGrid(TComponent* owner);
    ~TVelaExcelGrid() override;
    std::string ClassName() const override { return "TVelaExcelGrid"; }

    // The grid lives until its owner frees it: its interfaces count no
    // references.
    HRESULT QueryInterface(const GUID& iid, void** object) override;
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }

    // Fills the grid from one worksheet (an empty name: the first sheet).
    // True when the sheet was loaded. A workbook that cannot be read or a
    // sheet that is not there empties the grid and gives false, so that no
    // rows of an earlier workbook stay behind.
    bool LoadFromExcel(const std::string& fileName, const std::string& sheetName);
    // The same from the sheet at position `sheetIndex` of the workbook,
    // which must still be named exactly `sheetName` (the sheet a user picked
    // from the listed sheets, never another of a name alike).
    bool LoadFromExcel(const std::string& fileName, int sheetIndex, const std::string& sheetName);
    // The same from a workbook read already (the one its sheets were listed
    // from), without reading its file again.
    bool LoadFromWorkbook(const TGridWorkbook& workbook, int sheetIndex, const std::string& sheetName);
    // The same from a sheet already in memory.
    void LoadFromSheet(const TSheet& sheet);
    // Back to the border alone: no data column, no data row with a number.
    void ClearSheet();

    // Cell looks and edit permission, as the inner grid asks for them.
    void QueryCellAttr(int col, int row, TVelaCellAttrs& attrs) const;
    bool CanEditCell(int col, int row, bool byDefault) const;

    // Column recognition and row recognition.
    void RecognizeFields();
    void RecognizeRecords();

    // Column field lists (data columns only).
    void EnsureColumnFieldLists();
    void ClearColumnFields();
    void ClearFieldMappings();
    void MapFieldToColumn(int col, TMappedField* field);
    void UnmapField(int col, TMappedField* field);
    static std::string JoinFieldNames(const TMappedFields& list);
    // The first data column holding a field with this caption; -1 if none.
    int ColumnOfField(const std::string& name) const;
    // The list of a data column; null for other columns or before a sheet.
    TRefMappedFields* ColumnFields(int col) const;
    void BuildCodeIndex();
    // The data column of the field code (upper-cased a to z); -1 if none.
    int FindCodeColumn(const std::string& code) const;
    // Moves on whenever CodeIndex is built again or cleared: a caller may
    // keep the columns it found by code while the version stays.
    std::uint64_t CodeIndexVersion() const { return codeIndexVersion_; }
    // The texts the number formats of a data column's number cells show
    // beside their digits ("元" of `#,##0.00"元"`), for cleaning the
    // numbers the column shows; empty for other columns.
    const std::vector<std::string>& NumberLiterals(int col) const;

    // Field walks that do not touch the grid's own cursor.
    TFieldCursor FirstFieldCursor() const;
    TFieldCursor NextFieldCursor(TFieldCursor cursor) const;
    bool FieldCursorDone(TFieldCursor cursor) const;
    // The field at the cursor; assertion when the walk is done.
    TMappedField* FieldAtCursor(TFieldCursor cursor) const;

    // Row cells.
    std::string GetRowTypeText(int row) const;
    // A row's record-type cell lists its types' names joined by ","
    // ("" for none): the names, and how many records the row stands for.
    static std::vector<std::string> SplitRecordTypes(const std::string& typeText);
    static int RecordTypeCount(const std::string& typeText);
    void SetRowRecordType(int row, const std::string& text);
    // Ticks ("T") or unticks ("F") a data row; ticking an untyped row raises.
    void SetRowSelected(int row, bool selected);

    // Manual mapping and row selection (VelaExcelGridManual.cpp).
    // The row's record types in the order of Records, each once; a name
    // that is no record type drops out.
    void AppendRowRecordType(int row, const std::string& name);
    void RemoveRowRecordType(int row, const std::string& name);
    // A row with several record types has one tick for all of them; one of
    // its records can be unticked alone (a row check found it invalid): the
    // row keeps "T" while any of its records is ticked. subIndex -1 (or a
    // row of one type) means the whole row, as SetRowSelected.
    bool IsRecordSelected(int row, int subIndex) const;
    void SetRecordSelected(int row, int subIndex, bool selected);
    // Hides the ticked data rows (height 0); shows every hidden one again.
    void HideSelectedRows();
    void ShowAllRows();
    // "列识别" over a data column or "行识别" of a data row.
    bool IsLinkCell(int col, int row) const;
    void BuildFieldMenu(int col);
    void BuildRecordTypeMenu(int row);

    // IVEGGridData. GetRecords rebuilds the code index first; GetFields
    // hands out a walk of its own each time.
    ComPtr<IVEGRecordIterator> GetRecords() override;
    ComPtr<IVEGFieldIterator> GetFields() override;
    // An iterator with one record per data row, for whole-grid actions.
    ComPtr<IVEGRecordIterator> GetOriginRecords();

    // IVEGFieldIterator over FieldCursor.
    ComPtr<IVEGField> CurrentItem() override;
    bool IsDone() override;
    bool HasField(const std::string& name) override;
    void First() override;
    void Next() override;

    // IVEGField at FieldCursor.
    std::string GetCode() override;
    std::string GetName() override;
    std::uint8_t GetDataKind() override;

    // Column letters of data column n (1 for the first): A to Z, AA to IU;
    // empty below 1 and above 255.
    static std::string ColumnLetters(int n);
    // A fitted data column's width brought into 65 to 150 pixels.
    static int ClampDataColWidth(int width);
    // A number text with more than four decimals, rounded to four.
    static std::string AdjustNumberText(std::string text);

    bool AllowMultiFields = false;
    bool AllowMultiRecords = false;
    TFieldCursor FieldCursor{0, -1};
    TUsedRange UsedRange;
    std::int32_t HeaderBottomRow = 3;
    TSplitStringGrid* InnerGrid = nullptr;  // owned as a component
    TMappedFields Fields;
    TMappedRecords Records;
    bool ClickPending = false;
    TGridCoord ClickedCell;
    TPopupMenu* FieldMenu = nullptr;       // owned as a component, made on first use
    TPopupMenu* RecordTypeMenu = nullptr;  // owned as a component, made on first use
    TGetValueErrorEvent OnGetValueError;
    const std::int32_t RowNoCol = 4;
    const std::int32_t HeaderRow = 3;
    // The fixed columns left of the row numbers, and the row of the columns'
    // recognition links above the header; every file of the grid uses these.
    static constexpr int kSelectCol = 1;      // the row's tick, "T" or "F"
    static constexpr int kRecordTypeCol = 2;  // the row's record types
    static constexpr int kRecordLinkCol = 3;  // the row's recognition link
    static constexpr int kFieldLinkRow = 1;
    std::unordered_map<std::string, int, TAsciiNoCaseHash, TAsciiNoCaseEqual> CodeIndex;  // codes without case

    // Captions of the border.
    static constexpr const char* kTitleText = "匹配电子表格数据";
    static constexpr const char* kSelectCaption = "选择";
    static constexpr const char* kRecordTypeCaption = "行类型";
    static constexpr const char* kRowNoCaption = "序号";
    static constexpr const char* kFieldLinkText = "列识别";
    static constexpr const char* kRecordLinkText = "行识别";

    int FirstDataCol() const { return RowNoCol + 1; }
    int FirstDataRow() const { return HeaderRow + 1; }

private:
    std::uint64_t codeIndexVersion_ = 0;
    void SetColumnFieldsText(int col);
    // Loads the sheet found, or empties the grid when none was.
    bool LoadOpenedSheet(const TSheet* sheet);
    // The texts of a data column from a grid row to the last row, viewed
    // where the grid keeps them: valid until a cell of the column changes.
    TFieldRuleCells ColumnCells(int col, int fromRow) const;
    void FillFromSheet(const TSheet& sheet);
    void SizeToUsedRange();
    void WriteBorderCells();
    // Fits the widths of the data columns, the row numbers and the link
    // column to the texts of rows [fromRow, endRow); `widenOnly`: a column
    // only grows. A load fits the header and the first rows; the rows
    // beyond are fitted as they come on screen (FitShownRows), so that a
    // long sheet is not measured whole.
    void FitColumnWidths(int fromRow, int endRow, bool widenOnly);
    void FitShownRows();
    static constexpr int kWidthSampleRows = 1000;
    int fittedRowEnd_ = std::numeric_limits<int>::max();  // rows from here on were not fitted yet

    int cellPadding_ = 0;  // what the view grid adds to a fitted text width
    // The owners of the column field lists; the column tags refer to them.
    std::vector<std::unique_ptr<TRefMappedFields>> columnFieldLists_;
    // NumberLiterals, by data column from the first (FirstDataCol()), with
    // the cell formats whose texts they hold.
    struct TNumberLiterals {
        std::vector<std::int32_t> Formats;
        std::vector<std::string> Texts;
    };
    std::vector<TNumberLiterals> numberLiterals_;
    void NoteNumberLiterals(const TSheet& sheet, std::int32_t xf, int col);

    // Manual mapping: the inner grid's mouse events and the menu handlers.
    void HookManualMapping();
    void InnerMouseDown(TMouseButton button, int x, int y);
    void InnerMouseMove(int x, int y);
    void InnerMouseUp(int x, int y);
    void FieldItemClick(TMenuItem& item);
    void ClearColumnClick();
    void RecordTypeItemClick(TMenuItem& item);
    void ClearRowClick();
    void InvalidateRowCells(int row);
    // The records set aside in a ticked row of several types, valid while
    // the row's record-type cell reads TypeText.
    struct TSetAsideRecords {
        std::string TypeText;
        std::vector<bool> Unticked;
    };
    std::unordered_map<int, TSetAsideRecords> setAsideRecords_;
};
