#pragma once
// Shared types and small routines of the workbook reader.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

enum TExcelVersion : uint8_t {
    xvNone = 0,
    xvExcelUnknown = 1,
    xvExcel21 = 2,  // BIFF2
    xvExcel30 = 3,  // BIFF3
    xvExcel40 = 4,  // BIFF4
    xvExcel50 = 5,  // BIFF5
    xvExcel97 = 6,  // BIFF8
};

// Every failure of the reader: a damaged or unsupported file, a bad record.
class EXLSError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The key under which a sheet stores a cell; columns above 255 fold onto 0-255.
inline uint32_t CellKey(uint32_t col, uint32_t row) { return (row << 8) + (col & 0xFF); }
inline uint32_t KeyRow(uint32_t key) { return key >> 8; }
inline uint32_t KeyCol(uint32_t key) { return key & 0xFF; }

// Little-endian field access inside a record's data.
inline uint16_t GetWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetDWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline double GetDouble(const uint8_t* p) {
    double d;
    std::memcpy(&d, p, sizeof d);
    return d;
}

// Rotate left by 5, then exclusive-or each byte into the low 8 bits.
uint16_t CalcStringHash(const uint8_t* data, size_t len);

// Error index 0-7 of a BIFF error code (0x00 #NULL! .. 0x2A #N/A; others 0).
uint8_t ErrorCodeToIndex(uint8_t code);

// 1-based position of the first ch in s, or -1.
int CPos(char ch, std::string_view s);

// 8-bit text of a file before BIFF8 in its code page. Under code page 1200
// writers store each text either as UTF-16LE bytes or, when it is plain
// ASCII, one byte per character, with the byte count as its length: an odd
// count or only printable bytes are ASCII, except printable bytes that read
// as common Chinese characters in UTF-16 (XLSTypes.cpp says why).
std::u16string DecodeOldText(std::string_view bytes, int codePage);

// A BIFF string of len characters whose flag byte (BIFF8) or first
// character (earlier versions) is at p, read inside [p, end). BIFF8 strings
// with the flag 0 hold Latin-1 code units, with the flag 1 UTF-16LE; texts of
// earlier versions are bytes in codePage. A text cut by `end` is taken as far
// as it goes.
std::u16string BIFFStrToWide(TExcelVersion version, const uint8_t* p, size_t len,
                             const uint8_t* end, int codePage);
// The same text as UTF-8.
std::string BIFFStrToString(TExcelVersion version, const uint8_t* p, size_t len,
                            const uint8_t* end, int codePage);
