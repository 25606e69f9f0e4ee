// Record handlers of the cell values and the shared string table.

#include "CodePage.h"
#include "XLSReader.h"
#include "XLSWorkbook.h"

#include <algorithm>

std::u16string TXLSReader::EightBitText(const uint8_t* p, size_t count) const {
    const uint8_t* end = Data() + Length();
    if (p > end) return {};
    // Cuts the count to what the record holds: 20 characters claimed with 5 bytes left gives 5.
    count = std::min<size_t>(count, static_cast<size_t>(end - p));
    std::string_view bytes(reinterpret_cast<const char*>(p), count);
    if (Workbook.Version() == xvExcel97) return Latin1ToUtf16(bytes);
    return DecodeOldText(bytes, Workbook.TextCodePage());
}

void TXLSReader::ReadBlank() {
    if (Length() < 6) return;
    const uint8_t* d = Data();
    // Row, column and XF index are the words at 0, 2 and 4 in these records, while the writers
    // take the column before the row.
    CurrentSheet().WriteBlank(GetWord(d + 2), GetWord(d), GetWord(d + 4));
}

void TXLSReader::ReadMulBlank() {
    if (Length() < 6) return;
    const uint8_t* d = Data();
    TSheet& sheet = CurrentSheet();
    uint32_t row = GetWord(d), first = GetWord(d + 2);
    // The 6 bytes are the row, the first column and the last column at the end. The cell count
    // comes from the length, not from that last column: 12 bytes give 3 cells.
    uint32_t n = (Length() - 6) / 2;
    for (uint32_t i = 0; i < n; ++i) sheet.WriteBlank(first + i, row, GetWord(d + 4 + 2 * i));
}

void TXLSReader::ReadNumber() {
    // 6 bytes of cell header and an 8-byte double.
    if (Length() < 14) return;
    const uint8_t* d = Data();
    CurrentSheet().WriteNumber(GetWord(d + 2), GetWord(d), GetDouble(d + 6), GetWord(d + 4));
}

void TXLSReader::ReadRK() {
    if (Length() < 10) return;
    const uint8_t* d = Data();
    CurrentSheet().WriteNumber(GetWord(d + 2), GetWord(d), DecodeRK(GetDWord(d + 6)), GetWord(d + 4));
}

void TXLSReader::ReadMulRK() {
    if (Length() < 6) return;
    const uint8_t* d = Data();
    TSheet& sheet = CurrentSheet();
    uint32_t row = GetWord(d), first = GetWord(d + 2);
    // Each cell takes 6 bytes, a 2-byte XF index and a 4-byte RK value, so a length of 18 gives 2
    // cells.
    uint32_t n = (Length() - 6) / 6;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* pair = d + 4 + 6 * i;
        sheet.WriteNumber(first + i, row, DecodeRK(GetDWord(pair + 2)), GetWord(pair));
    }
}

void TXLSReader::ReadBoolErr() {
    if (Length() < 8) return;
    const uint8_t* d = Data();
    TSheet& sheet = CurrentSheet();
    // Byte 7 tells what byte 6 is: 0 for a boolean, otherwise an error code, which is converted
    // because WriteError takes an index.
    if (d[7] == 0) sheet.WriteBoolean(GetWord(d + 2), GetWord(d), d[6], GetWord(d + 4));
    else sheet.WriteError(GetWord(d + 2), GetWord(d), ErrorCodeToIndex(d[6]), GetWord(d + 4));
}

void TXLSReader::ReadLabel() {
    if (Length() < 8) return;
    const uint8_t* d = Data();
    uint32_t count = GetWord(d + 6);
    // A BIFF8 flag byte other than 0 and 1 is taken as the first character.
    bool noFlag = Workbook.Version() == xvExcel97 && count > 0 && Length() > 8 && d[8] > 1;
    // With 0x41 at offset 8 the text starts there with "A"; with 0 or 1 that byte is the flag and
    // BIFFStrToWide handles it. An empty text never counts as lacking the flag.
    std::u16string text = noFlag ? EightBitText(d + 8, count)
                                 : BIFFStrToWide(Workbook.Version(), d + 8, count, d + Length(),
                                                 Workbook.TextCodePage());
    CurrentSheet().WriteWideString(GetWord(d + 2), GetWord(d), text, GetWord(d + 4));
}

void TXLSReader::ReadRString() {
    if (Length() < 8) return;
    const uint8_t* d = Data();
    uint32_t count = GetWord(d + 6);
    // Formatting runs after the characters are not read, so the cell gets plain text.
    std::u16string text = Workbook.Version() == xvExcel97
                              ? BIFFStrToWide(xvExcel97, d + 8, count, d + Length(), 1252)
                              : EightBitText(d + 8, count);
    CurrentSheet().WriteWideString(GetWord(d + 2), GetWord(d), text, GetWord(d + 4));
}

void TXLSReader::ReadLabelSST() {
    if (Length() < 10) return;
    const uint8_t* d = Data();
    // The record holds just an index, so the text stays in the string table.
    CurrentSheet().WriteSSTIndex(GetWord(d + 2), GetWord(d), static_cast<int32_t>(GetDWord(d + 6)),
                                 GetWord(d + 4));
}

// BIFF2 cells carry cell attributes instead of an XF index; their column is
// the low byte of the column field.
void TXLSReader::ReadBiff2Blank() {
    // Row, column and three attribute bytes make 7, which moves the values of the other BIFF2
    // cells to offset 7. The -1 stands for no XF index.
    if (Length() < 7) return;
    const uint8_t* d = Data();
    CurrentSheet().WriteBlank(d[2], GetWord(d), -1);
}

void TXLSReader::ReadBiff2Integer() {
    if (Length() < 9) return;
    const uint8_t* d = Data();
    // The value is an unsigned word, 0 to 65535, stored as a double like other numbers.
    CurrentSheet().WriteNumber(d[2], GetWord(d), GetWord(d + 7), -1);
}

void TXLSReader::ReadBiff2Number() {
    if (Length() < 15) return;
    const uint8_t* d = Data();
    CurrentSheet().WriteNumber(d[2], GetWord(d), GetDouble(d + 7), -1);
}

void TXLSReader::ReadBiff2BoolErr() {
    if (Length() < 9) return;
    const uint8_t* d = Data();
    TSheet& sheet = CurrentSheet();
    // Value and flag sit one byte later than in ReadBoolErr.
    if (d[8] == 0) sheet.WriteBoolean(d[2], GetWord(d), d[7], -1);
    else sheet.WriteError(d[2], GetWord(d), ErrorCodeToIndex(d[7]), -1);
}

void TXLSReader::ReadBiff2Label() {
    if (Length() < 8) return;
    const uint8_t* d = Data();
    // The length is a single byte, so a text has at most 255 characters.
    CurrentSheet().WriteWideString(d[2], GetWord(d), EightBitText(d + 8, d[7]), -1);
}

void TXLSReader::ReadSST() {
    // The table reader wants the stream at the record's header, so this steps back over the data
    // and the 4 header bytes: 104 for a length of 100. The cast comes before the minus, as an
    // unsigned value would wrap.
    Stream.Seek(-static_cast<int32_t>(Length() + 4), 1);
    Workbook.Sheets.ReadSST(Stream);
}
