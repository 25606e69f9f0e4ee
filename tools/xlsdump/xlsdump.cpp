// xlsdump FILE [--values]: prints a workbook's sheets and cells, one line
// each: "S<TAB>index<TAB>name", then "C<TAB>row<TAB>column<TAB>kind<TAB>text"
// per non-empty cell in row order. A file the reader refuses prints its
// error on standard error and exits with 1.

#include "CellText.h"
#include "CodePage.h"
#include "XLSWorkbook.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

namespace {

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default: out += c;
        }
    }
    return out;
}

char Kind(const TCell& cell) {
    switch (cell.CellType()) {
    case ctFloat: return 'n';
    case ctString: return 's';
    case ctBoolean: return 'b';
    case ctError: return 'e';
    default: return 'f';
    }
}

std::string NumberValue(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string StoredValue(const TXLSWorkbook& workbook, const TCell& cell) {
    switch (cell.CellType()) {
    case ctFloat: return NumberValue(static_cast<const TFloatCell&>(cell).Value);
    case ctString:
        return workbook.Sheets.SST.GetString(static_cast<const TStringCell&>(cell).Value);
    case ctBoolean: return static_cast<const TBooleanCell&>(cell).Value ? "1" : "0";
    case ctError: return std::string(CellErrorTexts[static_cast<const TErrorCell&>(cell).Value & 7]);
    case ctNumberFormula: return NumberValue(static_cast<const TNumberFormulaCell&>(cell).Value);
    case ctStringFormula: return Utf16ToUtf8(static_cast<const TStringFormulaCell&>(cell).Value());
    case ctBooleanFormula: return static_cast<const TBooleanFormulaCell&>(cell).Value ? "1" : "0";
    case ctErrorFormula:
        return std::string(CellErrorTexts[static_cast<const TErrorFormulaCell&>(cell).Value & 7]);
    case ctArrayFormula: return NumberValue(static_cast<const TArrayFormulaCell&>(cell).Value);
    default: return "";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    bool values = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--values") == 0) values = true;
        else file = argv[i];
    }
    if (file.empty()) {
        std::cerr << "usage: xlsdump FILE [--values]\n";
        return 2;
    }
    TXLSWorkbook workbook;
    workbook.Filename = file;
    try {
        workbook.Read();
        std::string out;
        for (int32_t i = 0; i < workbook.Sheets.Count(); ++i) {
            const TSheet& sheet = workbook.Sheets[i];
            out += "S\t" + std::to_string(i) + "\t" + Escape(sheet.Name()) + "\n";
            sheet.Cells().ForEach([&](const TCell& cell) {
                if (cell.CellType() == ctBlank) return;
                std::string text = values ? StoredValue(workbook, cell) : sheet.GetCellText(cell.Col(), cell.Row());
                out += "C\t" + std::to_string(cell.Row()) + "\t" + std::to_string(cell.Col()) + "\t" +
                       Kind(cell) + "\t" + Escape(text) + "\n";
            });
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
