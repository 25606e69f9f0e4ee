/*
 * Stores the cells that the record reader hands over and renders them back as text. A writer makes
 * its cell in the sheet's arena through PutNew, on a key of column and row; formula tokens and
 * string results are copied into that same arena first. String constants go to the table that all
 * sheets of a TSheets share, and the cell gets only their index. Reading runs from Cell through
 * AppendCellText to the free function of that name, which gets the workbook's formats and settings
 * from TextContext. Because cells point into the shared table by index, TSheets::Clear empties
 * both together.
 */
#include "Sheet.h"

#include "CellText.h"
#include "CodePage.h"
#include "XLSWorkbook.h"

void TPrintSettings::Reset() {
    StartingPage = 1;
    Options = psoPortrait;
    HeaderMargin = FooterMargin = 0.0;
    MarginBottom = MarginLeft = MarginRight = MarginTop = -1.0;
    Copies = 1;
    ScalingFactor = 100;
    HorizPagebreaks.clear();
    VertPagebreaks.clear();
}

TSheet::TSheet(TSheets& owner, int32_t id) : owner_(owner), id_(id) {
    // Ids count from 0 and names from 1, so id 0 gives "Sheet 1".
    SetName("Sheet " + std::to_string(id + 1));
}

std::string TSheet::Name() const { return Utf16ToUtf8(wideName_); }
void TSheet::SetName(std::string_view utf8) { wideName_ = Utf8ToUtf16(utf8); }
void TSheet::SetWideName(std::u16string_view name) { wideName_ = name; }

TXLSWorkbook& TSheet::Workbook() const { return owner_.Workbook(); }

std::string TSheet::GetCellText(uint32_t col, uint32_t row) const {
    int32_t numberXF = -1;
    return GetCellText(col, row, numberXF);
}

std::string TSheet::GetCellText(uint32_t col, uint32_t row, int32_t& numberXF) const {
    std::string text;
    AppendCellText(col, row, text, numberXF);
    return text;
}

void TSheet::AppendCellText(uint32_t col, uint32_t row, std::string& out, int32_t& numberXF) const {
    // Set before the lookup, so a place without a cell also reports -1; `out` then stays as it
    // was.
    numberXF = -1;
    if (const TCell* cell = Cell(col, row)) AppendCellText(*cell, out, numberXF);
}

void TSheet::AppendCellText(const TCell& cell, std::string& out, int32_t& numberXF) const {
    const uint8_t type = cell.CellType();
    // The format is reported for these two cell types and no others. The leading :: below picks
    // the free function, since the plain name would find the members.
    numberXF = type == ctFloat || type == ctNumberFormula ? cell.FormatIndex() : -1;
    ::AppendCellText(cell, TextContext(), out);
}

TCellTextContext TSheet::TextContext() const {
    const TXLSWorkbook& workbook = Workbook();
    return TCellTextContext{workbook.Formats, owner_.SST, owner_.Mask, workbook.StrTRUE,
                            workbook.StrFALSE, workbook.Date1904};
}

// Goes from cell format to number format index to compiled mask, and gives an empty list when that
// format has no mask.
std::vector<std::string> TSheet::NumberLiteralsOf(int32_t xf) const {
    if (xf < 0) return {};
    const TCellFormats& formats = Workbook().Formats;
    const std::shared_ptr<const TCompiledMask>& mask =
        formats.CompiledNumberFormat(formats.Items(xf).NumberFormatIndex);
    return mask ? MaskLiteralTexts(*mask) : std::vector<std::string>();
}

void TSheet::Clear() {
    // Leaves the range inverted, first 65535 above last 0, whereas a new sheet has 0 in all four.
    // A test for an empty range has to accept both.
    FirstCol = FirstRow = 0xFFFF;
    LastCol = LastRow = 0;
    Validations.clear();
    Hyperlinks.clear();
    MergedCells.clear();
    PrintSettings.Reset();
    Drawings.clear();
    Notes.clear();
    ColumnFormats.clear();
    InFileCharts.clear();
    RowInfos.clear();
    cells_.Clear();
}

// The copy lives in the arena that also holds the cells, so it does not depend on the caller's
// record buffer.
const uint8_t* TSheet::CopyTokens(const uint8_t* tokens, uint32_t length) {
    return cells_.Arena().Copy(tokens, length);
}

void TSheet::WriteBlank(uint32_t col, uint32_t row, int32_t xf) {
    PutNew<TBlankCell>(CellKey(col, row), xf);
}

void TSheet::WriteBoolean(uint32_t col, uint32_t row, uint8_t value, int32_t xf) {
    PutNew<TBooleanCell>(CellKey(col, row), xf, value);
}

void TSheet::WriteError(uint32_t col, uint32_t row, uint8_t errorIndex, int32_t xf) {
    PutNew<TErrorCell>(CellKey(col, row), xf, errorIndex);
}

void TSheet::WriteNumber(uint32_t col, uint32_t row, double value, int32_t xf) {
    PutNew<TFloatCell>(CellKey(col, row), xf, value);
}

void TSheet::WriteString(uint32_t col, uint32_t row, std::string_view latin1, int32_t xf) {
    // The table comes first because the cell needs the index. A text that is already there gives
    // the index of the equal entry and one more reference.
    int32_t index = owner_.SST.AddString(latin1);
    PutNew<TStringCell>(CellKey(col, row), xf, index);
}

void TSheet::WriteWideString(uint32_t col, uint32_t row, std::u16string_view text, int32_t xf) {
    int32_t index = owner_.SST.AddWideString(text);
    PutNew<TStringCell>(CellKey(col, row), xf, index);
}

void TSheet::WriteSSTIndex(uint32_t col, uint32_t row, int32_t index, int32_t xf) {
    // The text is already in the table, so the index is used as given and the use is counted
    // separately; in WriteString, AddString does both.
    PutNew<TStringCell>(CellKey(col, row), xf, index);
    owner_.SST.AddReference(index);
}

void TSheet::WriteNumberFormula(uint32_t col, uint32_t row, double value, int32_t xf,
                                const uint8_t* tokens, uint32_t length) {
    PutNew<TNumberFormulaCell>(CellKey(col, row), xf, CopyTokens(tokens, length), length, value);
}

void TSheet::WriteStringFormula(uint32_t col, uint32_t row, std::u16string_view value, int32_t xf,
                                const uint8_t* tokens, uint32_t length) {
    // Counted in UTF-16 code units, not bytes. The size is passed to the cell too, as a string
    // view need not end in a zero.
    const char16_t* text = cells_.Arena().Copy(value.data(), value.size());
    PutNew<TStringFormulaCell>(CellKey(col, row), xf, CopyTokens(tokens, length),
                               length, text, static_cast<uint32_t>(value.size()));
}

void TSheet::WriteBooleanFormula(uint32_t col, uint32_t row, uint8_t value, int32_t xf,
                                 const uint8_t* tokens, uint32_t length) {
    PutNew<TBooleanFormulaCell>(CellKey(col, row), xf, CopyTokens(tokens, length), length, value);
}

void TSheet::WriteErrorFormula(uint32_t col, uint32_t row, uint8_t errorCode, int32_t xf,
                               const uint8_t* tokens, uint32_t length) {
    // Takes the raw error code, unlike WriteError, whose callers have converted it to an index
    // already.
    PutNew<TErrorFormulaCell>(CellKey(col, row), xf, CopyTokens(tokens, length),
                              length, ErrorCodeToIndex(errorCode));
}

void TSheet::WriteArrayFormula(uint32_t col, uint32_t row, int32_t xf, const uint8_t* tokens,
                               uint32_t length, double value, const uint8_t* arrayData,
                               uint32_t arrayLength) {
    // Two separate blocks go to the arena, the formula tokens and the array data, each with its
    // own length.
    PutNew<TArrayFormulaCell>(
        CellKey(col, row), xf, CopyTokens(tokens, length), length,
        cells_.Arena().Copy(arrayData, arrayLength), arrayLength, value);
}

void TSheet::AddRowInfo(uint16_t row, uint16_t firstCol, uint16_t lastColPlus1, uint16_t height,
                        uint16_t options, uint16_t highWord) {
    // Entries stay in call order, and a row given twice has two entries.
    RowInfos.push_back({row, firstCol, lastColPlus1, height, options, highWord});
}

// Starts without sheets; the first one comes from Add or Clear.
TSheets::TSheets(TXLSWorkbook& workbook) : workbook_(workbook) {}

TSheet& TSheets::Add() {
    // Held by pointer, so references to earlier sheets stay valid when the vector grows.
    sheets_.push_back(std::make_unique<TSheet>(*this, nextId_++));
    return *sheets_.back();
}

void TSheets::Clear() {
    SST.Clear();
    for (auto& sheet : sheets_) sheet->Clear();
    sheets_.clear();
    // Gives callers an index 0 again. References to the former sheets are dead by now, and the new
    // sheet takes the next id, not 0.
    Add();
}
