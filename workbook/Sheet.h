#pragma once
// The worksheets of a workbook: TSheets owns the sheets and the workbook's
// shared string table; TSheet holds a sheet's name, used range, cells,
// merged ranges and the per-sheet settings the reader stores.

#include "Cell.h"
#include "CellText.h"
#include "ExcelMask.h"
#include "SST2.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TXLSWorkbook;
class TSheets;

struct TMergedCell {
    int32_t Col1 = 0, Row1 = 0, Col2 = 0, Row2 = 0;  // 0-based, inclusive
};

struct TColumnFormat {
    int32_t Col1 = 0, Col2 = 0, FormatIndex = 0, Width = 2500, OutlineLevel = 0;
    bool Hidden = false, CollapsedOutline = false, UnknownOptionsFlag = false;
};

struct TRowInfo {
    uint16_t Row, FirstCol, LastColPlus1, Height, Options, HighWord;
};

// Raw records of one chart substream, each kept whole (header included).
struct TInFileChart {
    std::u16string Name;
    std::vector<uint8_t> Records;
};

// A link of the HLINK records: its description and target, on the cell key
// of its first cell.
struct THyperlink {
    std::u16string Description, Target;
    uint32_t Key = 0;
};

// A cell comment: its text from the TXO record, its object id from the OBJ
// record, and its cell once a NOTE record has placed it.
struct TNote {
    uint16_t ObjectId = 0;
    std::u16string Text;
    uint16_t Row = 0, Col = 0;
    bool Placed = false;
};

struct THorizPagebreak { int32_t Row = 0, Col1 = 0, Col2 = 255; };
struct TVertPagebreak { int32_t Col = 0, Row1 = 0, Row2 = 65535; };

// Members of TPrintSettings::Options.
enum TPrintSetupOption : uint16_t {
    psoLeftToRight = 1 << 0, psoPortrait = 1 << 1, psoNoColor = 1 << 2, psoDraftQuality = 1 << 3,
    psoNotes = 1 << 4, psoRowColHeading = 1 << 5, psoGridlines = 1 << 6, psoHorizCenter = 1 << 7,
    psoVertCenter = 1 << 8,
};

struct TPrintSettings {
    uint16_t Copies = 1;
    std::string Header, Footer;  // UTF-8
    double FooterMargin = 0.0, HeaderMargin = 0.0;
    double MarginBottom = -1.0, MarginLeft = -1.0, MarginRight = -1.0, MarginTop = -1.0;
    uint16_t Options = psoPortrait;
    uint8_t PaperSize = 9;  // psA4
    uint16_t ScalingFactor = 100, StartingPage = 1;
    int32_t Resolution = 600;
    int32_t FirstTitleRow = -1, LastTitleRow = -1, FirstTitleCol = -1, LastTitleCol = -1;
    std::vector<THorizPagebreak> HorizPagebreaks;
    std::vector<TVertPagebreak> VertPagebreaks;
    void Reset();
};

// Members of TSheet::Options.
enum TSheetOption : uint16_t {
    soGridlines = 1 << 0, soRowColHeadings = 1 << 1, soProtected = 1 << 2, soR1C1Mode = 1 << 3,
    soIteration = 1 << 4, soShowFormulas = 1 << 5, soFrozenPanes = 1 << 6, soShowZeros = 1 << 7,
};
// Members of TSheet::WorkspaceOptions.
enum TWorkspaceOption : uint16_t {
    woShowAutoBreaks = 1 << 0, woApplyStyles = 1 << 1, woRowSumsBelow = 1 << 2,
    woColSumsRight = 1 << 3, woFitToPage = 1 << 4, woOutlineSymbols = 1 << 5,
};

class TSheet {
public:
    TSheet(TSheets& owner, int32_t id);
    TSheet(const TSheet&) = delete;
    TSheet& operator=(const TSheet&) = delete;

    // The name as the workbook shows it (UTF-8) and as UTF-16.
    std::string Name() const;
    const std::u16string& WideName() const { return wideName_; }
    void SetName(std::string_view utf8);
    void SetWideName(std::u16string_view name);

    void Clear();

    // Cell writers of the record reader.
    void WriteBlank(uint32_t col, uint32_t row, int32_t xf);
    void WriteBoolean(uint32_t col, uint32_t row, uint8_t value, int32_t xf);
    void WriteError(uint32_t col, uint32_t row, uint8_t errorIndex, int32_t xf);
    void WriteNumber(uint32_t col, uint32_t row, double value, int32_t xf);
    void WriteString(uint32_t col, uint32_t row, std::string_view latin1, int32_t xf);
    void WriteWideString(uint32_t col, uint32_t row, std::u16string_view text, int32_t xf);
    void WriteSSTIndex(uint32_t col, uint32_t row, int32_t index, int32_t xf);
    void WriteNumberFormula(uint32_t col, uint32_t row, double value, int32_t xf,
                            const uint8_t* tokens, uint32_t length);
    void WriteStringFormula(uint32_t col, uint32_t row, std::u16string_view value, int32_t xf,
                            const uint8_t* tokens, uint32_t length);
    void WriteBooleanFormula(uint32_t col, uint32_t row, uint8_t value, int32_t xf,
                             const uint8_t* tokens, uint32_t length);
    // Takes the BIFF error code and stores its error index.
    void WriteErrorFormula(uint32_t col, uint32_t row, uint8_t errorCode, int32_t xf,
                           const uint8_t* tokens, uint32_t length);
    void WriteArrayFormula(uint32_t col, uint32_t row, int32_t xf, const uint8_t* tokens,
                           uint32_t length, double value, const uint8_t* arrayData,
                           uint32_t arrayLength);
    void AddRowInfo(uint16_t row, uint16_t firstCol, uint16_t lastColPlus1, uint16_t height,
                    uint16_t options, uint16_t highWord);

    // The cell at a 0-based column and row, or null.
    TCell* Cell(uint32_t col, uint32_t row) const {
        return row > 0xFFFF ? nullptr : cells_.Find(CellKey(col, row));
    }
    TCellStorage& Cells() { return cells_; }
    const TCellStorage& Cells() const { return cells_; }

    // The rendered text of the cell at a 0-based column and row (empty when
    // no cell is stored there); the rendering lives with the cell formats.
    std::string GetCellText(uint32_t col, uint32_t row) const;
    // The same; `numberXF` receives the cell format of a number cell, and -1
    // for any other cell or none.
    std::string GetCellText(uint32_t col, uint32_t row, int32_t& numberXF) const;
    // The same text appended to `out` (for reading many cells into one
    // buffer).
    void AppendCellText(uint32_t col, uint32_t row, std::string& out, int32_t& numberXF) const;
    // The same for a cell of this sheet found already (Cell).
    void AppendCellText(const TCell& cell, std::string& out, int32_t& numberXF) const;
    // What rendering this sheet's cells reads from its workbook (for a
    // TCellTextRenderer).
    TCellTextContext TextContext() const;
    // The texts the number format of cell format `xf` shows beside a
    // number's digits (MaskLiteralTexts); empty for a negative index (a
    // BIFF2 cell) and a format without text.
    std::vector<std::string> NumberLiteralsOf(int32_t xf) const;

    TSheets& Owner() const { return owner_; }
    TXLSWorkbook& Workbook() const;
    int32_t Id() const { return id_; }

    // The used range of the DIMENSIONS record; all 0 on a new sheet.
    uint16_t FirstCol = 0, LastCol = 0, FirstRow = 0, LastRow = 0;
    std::vector<TMergedCell> MergedCells;
    std::vector<TColumnFormat> ColumnFormats;
    std::vector<TRowInfo> RowInfos;
    std::vector<TInFileChart> InFileCharts;
    std::vector<THyperlink> Hyperlinks;
    std::vector<TNote> Notes;
    // Raw data of the sheet's drawing records and of its DVAL and DV records.
    std::vector<std::vector<uint8_t>> Drawings;
    std::vector<std::vector<uint8_t>> Validations;
    TPrintSettings PrintSettings;

    uint16_t DefaultColWidth = 8, DefaultRowHeight = 0;
    uint16_t Options = soGridlines | soRowColHeadings | soShowZeros;
    uint16_t WorkspaceOptions = woShowAutoBreaks | woRowSumsBelow | woColSumsRight | woOutlineSymbols;
    uint16_t CalcCount = 100;
    double Delta = 0.001;
    uint16_t Zoom = 100, ZoomPreview = 100;
    bool RecalcFormulas = true;
    uint16_t FixedRows = 0;
    uint8_t FixedCols = 0;
    int32_t GridSet = 1, RowGutter = 0, ColGutter = 0, RowOutlineLevels = 0, ColOutlineLevels = 0;

private:
    // Makes a cell in the storage's arena and stores it on its key.
    template <class T, class... Args>
    void PutNew(Args&&... args) {
        TCellArena::TRef ref = 0;
        T* cell = cells_.Arena().NewWithRef<T>(ref, std::forward<Args>(args)...);
        cells_.PutNew(cell->Key, cell, ref);
    }
    const uint8_t* CopyTokens(const uint8_t* tokens, uint32_t length);

    TSheets& owner_;
    int32_t id_;
    std::u16string wideName_;
    TCellStorage cells_;
};

class TSheets {
public:
    explicit TSheets(TXLSWorkbook& workbook);
    TSheets(const TSheets&) = delete;
    TSheets& operator=(const TSheets&) = delete;

    TSheet& Add();
    // Clears the string table and every sheet, then leaves one fresh sheet.
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(sheets_.size()); }
    TSheet& Items(int32_t index) const { return *sheets_.at(static_cast<size_t>(index)); }
    TSheet& operator[](int32_t index) const { return Items(index); }
    void SetMaxRecSize(uint32_t size) { SST.MaxRecSize = size; }
    void ReadSST(TXLSStream& stream) { SST.ReadSST(stream); }

    TXLSWorkbook& Workbook() const { return workbook_; }
    TSST2 SST;
    // The one mask that the cell text rendering reuses for every number.
    mutable TExcelMask Mask;

private:
    TXLSWorkbook& workbook_;
    std::vector<std::unique_ptr<TSheet>> sheets_;
    int32_t nextId_ = 0;
};
