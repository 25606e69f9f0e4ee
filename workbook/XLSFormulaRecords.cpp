// Record handlers of formulas with their cached results, and of the
// SHRFMLA, ARRAY and STRING records that follow a formula.

#include "CodePage.h"
#include "XLSReader.h"
#include "XLSWorkbook.h"

#include <algorithm>
#include <cstdio>

namespace {

bool IsShrFmla(uint16_t id) { return id == ridShrFmla2 || id == ridShrFmla; }
bool IsSpecialResult(const uint8_t* r) { return r[6] == 0xFF && r[7] == 0xFF; }

// Size in bytes of the token at p (its token byte included), or 0 for a
// token the walk does not know.
uint32_t TokenSize(const uint8_t* p, const uint8_t* end, bool biff8) {
    uint8_t t = p[0];
    auto byteAt = [&](size_t i) -> uint32_t { return p + i < end ? p[i] : 0; };
    auto wordAt = [&](size_t i) -> uint32_t { return byteAt(i) | (byteAt(i + 1) << 8); };
    if ((t >= 0x03 && t <= 0x16) || t == 0x1A || t == 0x1B) return 1;
    switch (t) {
    case 0x01: case 0x02: return 5;  // row and column of the formula they refer to
    case 0x17: return biff8 ? (byteAt(2) & 1 ? 3 + 2 * byteAt(1) : 3 + byteAt(1)) : 2 + byteAt(1);
    case 0x19: return byteAt(1) & 0x04 ? 6 + 2 * wordAt(2) : 4;
    case 0x1C: case 0x1D: return 2;
    case 0x1E: return 3;
    case 0x1F: return 9;
    default: break;
    }
    uint8_t base = t >= 0x20 && t < 0x80 ? static_cast<uint8_t>((t & 0x1F) | 0x20) : 0;
    switch (base) {
    case 0x20: return 8;
    case 0x21: return 3;
    case 0x22: return 4;
    case 0x23: return biff8 ? 5 : 15;
    case 0x24: case 0x2A: case 0x2C: return biff8 ? 5 : 4;
    case 0x25: case 0x2B: case 0x2D: return biff8 ? 9 : 7;
    case 0x26: case 0x27: case 0x28: return 7 + wordAt(1);
    case 0x29: case 0x2E: case 0x2F: return 3 + wordAt(1);
    // 3-D references: BIFF8 holds a 16-bit sheet index and a reference;
    // BIFF5 a 14-byte external-sheet part before a 3-byte reference.
    case 0x3A: case 0x3C: return biff8 ? 7 : 18;
    case 0x3B: case 0x3D: return biff8 ? 11 : 21;
    case 0x39: return biff8 ? 7 : 25;
    default: return 0;
    }
}

void SetWord(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void ConvertReference(uint8_t* p, bool biff8, uint32_t col, uint32_t row, uint8_t* colByteEarly) {
    if (biff8) {
        uint32_t rowField = GetWord(p), colField = GetWord(p + 2);
        uint32_t newRow = (colField & 0x8000) ? (row + static_cast<int16_t>(rowField)) & 0xFFFF : rowField;
        uint32_t newCol = (colField & 0x4000) ? (col + static_cast<int8_t>(colField & 0xFF)) & 0xFF
                                              : colField & 0xFF;
        SetWord(p, newRow);
        SetWord(p + 2, (colField & 0xC000) | newCol);
    } else {
        uint32_t rowField = GetWord(p);
        uint8_t colByte = *colByteEarly;
        uint32_t newRow = (rowField & 0x8000) ? (row + static_cast<int8_t>(rowField & 0xFF)) & 0x3FFF
                                              : rowField & 0x3FFF;
        uint8_t newCol = (rowField & 0x4000) ? static_cast<uint8_t>(col + static_cast<int8_t>(colByte)) : colByte;
        SetWord(p, (rowField & 0xC000) | newRow);
        *colByteEarly = newCol;
    }
}

}  // namespace

// Turns a shared formula's relative references into absolute ones for the
// cell at (col, row). A token the walk does not know ends it: the tokens
// after it stay as they are, and the cell keeps what is known of them.
void ConvertSharedFormula(bool biff8, uint8_t* tokens, uint32_t length, uint32_t col, uint32_t row) {
    uint32_t pos = 0;
    const uint8_t* end = tokens + length;
    while (pos < length) {
        uint8_t* p = tokens + pos;
        uint32_t size = TokenSize(p, end, biff8);
        if (size == 0 || pos + size > length) return;
        uint8_t base = static_cast<uint8_t>((p[0] & 0x1F) | 0x20);
        if (p[0] >= 0x20 && p[0] < 0x80 && base == 0x2C) {
            p[0] = static_cast<uint8_t>(p[0] - 0x08);
            if (biff8) ConvertReference(p + 1, true, col, row, nullptr);
            else ConvertReference(p + 1, false, col, row, p + 3);
        } else if (p[0] >= 0x20 && p[0] < 0x80 && base == 0x2D) {
            p[0] = static_cast<uint8_t>(p[0] - 0x08);
            if (biff8) {
                uint8_t first[4] = {p[1], p[2], p[5], p[6]};
                uint8_t last[4] = {p[3], p[4], p[7], p[8]};
                ConvertReference(first, true, col, row, nullptr);
                ConvertReference(last, true, col, row, nullptr);
                p[1] = first[0]; p[2] = first[1]; p[5] = first[2]; p[6] = first[3];
                p[3] = last[0]; p[4] = last[1]; p[7] = last[2]; p[8] = last[3];
            } else {
                ConvertReference(p + 1, false, col, row, p + 5);
                ConvertReference(p + 3, false, col, row, p + 6);
            }
        }
        pos += size;
    }
}

bool TXLSReader::ReadNextRecord(TBIFFHeader& header, std::vector<uint8_t>& data) {
    if (!Stream.ReadHeader(header)) return false;
    data.resize(header.Length);
    data.resize(Stream.Read(data.data(), header.Length));
    return true;
}

void TXLSReader::ReadSharedFormula(const TBIFFHeader& header) {
    std::vector<uint8_t> data(header.Length);
    data.resize(Stream.Read(data.data(), header.Length));
    if (data.size() < 10) return;
    TSharedFormula shared{GetWord(data.data()), GetWord(data.data() + 2), data[4], data[5], {}};
    uint32_t length = std::min<uint32_t>(GetWord(data.data() + 8), static_cast<uint32_t>(data.size() - 10));
    shared.Tokens.assign(data.begin() + 10, data.begin() + 10 + length);
    SharedFormulas.push_back(std::move(shared));
}

bool TXLSReader::ApplySharedFormula(uint32_t col, uint32_t row, std::vector<uint8_t>& tokens) {
    for (const TSharedFormula& shared : SharedFormulas) {
        if (shared.FirstCol <= col && col <= shared.LastCol && shared.FirstRow <= row && row <= shared.LastRow) {
            tokens = shared.Tokens;
            ConvertSharedFormula(Workbook.Version() == xvExcel97, tokens.data(),
                                 static_cast<uint32_t>(tokens.size()), col, row);
            return true;
        }
    }
    return false;
}

void TXLSReader::ReadFormulaResult(uint32_t col, uint32_t row, const uint8_t* tokens, uint32_t length,
                                   const uint8_t* result, int32_t xf) {
    TSheet& sheet = CurrentSheet();
    switch (result[0]) {
    case 1: sheet.WriteBooleanFormula(col, row, result[2], xf, tokens, length); return;
    case 2: sheet.WriteErrorFormula(col, row, result[2], xf, tokens, length); return;
    case 3: sheet.WriteStringFormula(col, row, u"", xf, tokens, length); return;
    case 0: break;
    default: return;
    }
    // The text follows in a STRING record, possibly after a SHRFMLA.
    uint32_t start = Stream.Position();
    TBIFFHeader header;
    std::vector<uint8_t> data;
    if (!ReadNextRecord(header, data)) return;
    bool sawShared = false;
    if (IsShrFmla(header.Id)) {
        sawShared = true;
        if (!ReadNextRecord(header, data)) {
            Stream.Seek(static_cast<int32_t>(start), 0);
            return;
        }
    }
    std::u16string text;
    const uint8_t* d = data.data();
    const uint8_t* end = d + data.size();
    if (header.Id == ridString && data.size() >= 2) {
        if (Workbook.Version() == xvExcel97) {
            text = BIFFStrToWide(xvExcel97, d + 2, GetWord(d), end, 1252);
        } else {
            size_t count = std::min<size_t>(GetWord(d), data.size() - 2);
            text = DecodeOldText(std::string_view(reinterpret_cast<const char*>(d + 2), count),
                                   Workbook.TextCodePage());
        }
    } else if (header.Id == ridString2 && data.size() >= 1) {
        text = DecodeOldText(std::string_view(reinterpret_cast<const char*>(d + 1),
                                                std::min<size_t>(d[0], data.size() - 1)),
                               Workbook.TextCodePage());
    } else {
        Stream.Seek(static_cast<int32_t>(start), 0);
        return;
    }
    // A SHRFMLA before the STRING is met again by the record loop.
    if (sawShared) Stream.Seek(static_cast<int32_t>(start), 0);
    sheet.WriteStringFormula(col, row, text, xf, tokens, length);
}

void TXLSReader::ReadFormula() {
    const uint8_t* d = Data();
    uint32_t len = Length();
    if (Workbook.Version() < xvExcel30) {  // BIFF2 layout
        if (len < 17) return;
        uint32_t tokenLength = std::min<uint32_t>(d[16], len - 17);
        if (IsSpecialResult(d + 7)) ReadFormulaResult(d[2], GetWord(d), d + 17, tokenLength, d + 7, -1);
        else CurrentSheet().WriteNumberFormula(d[2], GetWord(d), GetDouble(d + 7), -1, d + 17, tokenLength);
        return;
    }
    if (len < 22) return;
    uint32_t row = GetWord(d), col = GetWord(d + 2);
    int32_t xf = GetWord(d + 4);
    const uint8_t* result = d + 6;
    std::vector<uint8_t> tokens(d + 22, d + 22 + std::min<uint32_t>(GetWord(d + 20), len - 22));
    bool sharedFlag = GetWord(d + 14) & 0x0008;
    bool refersOn = !tokens.empty() && tokens[0] == 0x01;
    uint8_t resultBytes[8];
    std::copy(result, result + 8, resultBytes);
    if (sharedFlag && refersOn) {
        uint32_t start = Stream.Position();
        TBIFFHeader header;
        if (Stream.ReadHeader(header)) {
            if (IsShrFmla(header.Id)) ReadSharedFormula(header);
            else Stream.Seek(static_cast<int32_t>(start), 0);
        }
        ApplySharedFormula(col, row, tokens);
    } else if (refersOn) {
        uint32_t start = Stream.Position();
        TBIFFHeader header;
        std::vector<uint8_t> arrayData;
        if (ReadNextRecord(header, arrayData) && header.Id == ridArray) {
            // An array formula whose cached result is not a number keeps the
            // result as the record gives it.
            if (IsSpecialResult(resultBytes) && resultBytes[0] < 4) {
                ReadFormulaResult(col, row, tokens.data(), static_cast<uint32_t>(tokens.size()), resultBytes, xf);
                return;
            }
            CurrentSheet().WriteArrayFormula(col, row, xf, tokens.data(), static_cast<uint32_t>(tokens.size()),
                                             GetDouble(resultBytes), arrayData.data(),
                                             static_cast<uint32_t>(arrayData.size()));
            return;
        }
        Stream.Seek(static_cast<int32_t>(start), 0);
    }
    if (resultBytes[0] < 4 && IsSpecialResult(resultBytes)) {
        ReadFormulaResult(col, row, tokens.data(), static_cast<uint32_t>(tokens.size()), resultBytes, xf);
    } else if (!tokens.empty()) {
        CurrentSheet().WriteNumberFormula(col, row, GetDouble(resultBytes), xf, tokens.data(),
                                          static_cast<uint32_t>(tokens.size()));
    }
}

void TXLSReader::ReadFormula34() {
    const uint8_t* d = Data();
    uint32_t len = Length();
    if (len < 18) return;
    uint32_t row = GetWord(d), col = GetWord(d + 2);
    int32_t xf = GetWord(d + 4);
    uint8_t result[8];
    std::copy(d + 6, d + 14, result);
    std::vector<uint8_t> tokens(d + 18, d + 18 + std::min<uint32_t>(GetWord(d + 16), len - 18));
    CurrentSheet().WriteNumberFormula(col, row, GetDouble(result), xf, tokens.data(),
                                      static_cast<uint32_t>(tokens.size()));
    if (IsSpecialResult(result))
        ReadFormulaResult(col, row, tokens.data(), static_cast<uint32_t>(tokens.size()), result, xf);
}
