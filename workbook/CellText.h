#pragma once
// The text of a cell as the workbook shows it: numbers through their cell
// format's number format, strings from the shared string table, Booleans
// and errors as words, formulas through their cached results.

#include "CellFormats.h"
#include "ExcelMask.h"
#include "FormatSettings.h"
#include "NumberText.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TCell;
class TSST2;

// Texts of error cells by error index (ErrorCodeToIndex).
extern const std::array<std::string_view, 8> CellErrorTexts;

// "whole num/den" with the denominator at most maxDenominator (formats 12, 13).
std::string FractionText(int maxDenominator, double value, const TFormatSettings& settings);

// The text of a number under the xf-th cell format of `formats`; a negative
// xf (BIFF2 cells) gives the general text. `mask` is the workbook's one mask
// (its settings are the ones used). date1904: the workbook's DATEMODE says
// its date serials count from 1904. Raises EListIndexError for an xf or
// number-format index outside its list and EExcelMaskError for a mask the
// compiler refuses.
std::string FormatCellNumber(const TCellFormats& formats, int32_t xf, double value,
                             TExcelMask& mask, bool date1904 = false);

// What rendering a cell reads from its workbook.
struct TCellTextContext {
    const TCellFormats& formats;
    const TSST2& sst;
    TExcelMask& mask;
    std::string_view strTrue = "TRUE";
    std::string_view strFalse = "FALSE";
    bool date1904 = false;
};

// The text of one cell (UTF-8); empty for a blank cell.
std::string CellText(const TCell& cell, const TCellTextContext& context);
// The same text appended to `out`; a string cell's text is copied from the
// string table without a string of its own.
void AppendCellText(const TCell& cell, const TCellTextContext& context, std::string& out);

// Renders many cells of one workbook one after another (a sheet shown
// whole): whether a cell format shows its numbers in the general form is
// found once per cell format. The workbook's formats must not change while
// it renders; the texts are those of AppendCellText.
class TCellTextRenderer {
public:
    explicit TCellTextRenderer(const TCellTextContext& context) : context_(context) {}
    void Append(const TCell& cell, std::string& out);
    // The same for a cell whose CellType the caller has asked already
    // (`type`), without asking it again.
    void Append(const TCell& cell, uint8_t type, std::string& out);

private:
    bool ShowsGeneralForm(int32_t xf);
    [[gnu::noinline]] bool TellGeneralForm(int32_t xf);

    TCellTextContext context_;
    std::vector<int8_t> general_;  // by cell format: 1 yes, 0 no, -1 not known yet
};
