// xlsdump FILE [--values]: prints a workbook's sheets and cells, one line
// each: "S<TAB>index<TAB>name", then "C<TAB>row<TAB>column<TAB>kind<TAB>text"
// per non-empty cell in row order. A file the reader refuses prints its
// error on standard error and exits with 1; a cell that cannot be rendered
// ends the dump the same way after the lines before it.
//
// Lines go out through one small buffer as they are made: a dump costs the
// workbook's memory and little more, whatever the size of its text.

#include "CellText.h"
#include "CodePage.h"
#include "XLSWorkbook.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// Standard output through a fixed buffer.
class TOutput {
public:
    ~TOutput() { Flush(); }

    void Put(char c) {
        if (used_ == sizeof buffer_) Flush();
        buffer_[used_++] = c;
    }
    void Append(std::string_view text) {
        if (text.size() > sizeof buffer_ - used_) {
            Flush();
            if (text.size() > sizeof buffer_) {
                std::fwrite(text.data(), 1, text.size(), stdout);
                return;
            }
        }
        std::memcpy(buffer_ + used_, text.data(), text.size());
        used_ += text.size();
    }
    void Number(uint32_t value) {
        char digits[16];
        Append(std::string_view(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits)));
    }
    // The text with backslash, tab, carriage return and line feed escaped.
    void Escaped(std::string_view text) {
        size_t start = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char* escape = nullptr;
            switch (text[i]) {
            case '\\': escape = "\\\\"; break;
            case '\t': escape = "\\t"; break;
            case '\r': escape = "\\r"; break;
            case '\n': escape = "\\n"; break;
            default: continue;
            }
            Append(text.substr(start, i - start));
            Append(escape);
            start = i + 1;
        }
        Append(text.substr(start));
    }
    void Flush() {
        if (used_ > 0) std::fwrite(buffer_, 1, used_, stdout);
        used_ = 0;
        std::fflush(stdout);
    }

private:
    char buffer_[1 << 16];
    size_t used_ = 0;
};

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

void DumpSheet(const TXLSWorkbook& workbook, int32_t index, bool values, TOutput& out) {
    const TSheet& sheet = workbook.Sheets[index];
    out.Append("S\t");
    out.Number(static_cast<uint32_t>(index));
    out.Put('\t');
    out.Escaped(sheet.Name());
    out.Put('\n');
    // The texts as the sheet renders them (GetCellText), from the cell in
    // hand rather than looked up again by its key.
    const TCellTextContext context{workbook.Formats, workbook.Sheets.SST, workbook.Sheets.Mask,
                                   workbook.StrTRUE, workbook.StrFALSE, workbook.Date1904};
    sheet.Cells().ForEach([&](const TCell& cell) {
        if (cell.CellType() == ctBlank) return;
        const std::string text = values ? StoredValue(workbook, cell) : CellText(cell, context);
        out.Append("C\t");
        out.Number(cell.Row());
        out.Put('\t');
        out.Number(cell.Col());
        out.Put('\t');
        out.Put(Kind(cell));
        out.Put('\t');
        out.Escaped(text);
        out.Put('\n');
    });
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
    TOutput out;
    try {
        workbook.Read();
        for (int32_t i = 0; i < workbook.Sheets.Count(); ++i) DumpSheet(workbook, i, values, out);
    } catch (const std::exception& e) {
        out.Flush();
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
