#pragma once
// The workbook's fonts (FONT records). A font index is an index into
// TXFonts; BIFF files have no font 4, so the list keeps a default font there.

#include "XLSTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A colour of the workbook palette by its index (8 black, 9 white, 64 the
// window text colour).
using TExcelColor = uint16_t;
constexpr TExcelColor xcBlack = 8;
constexpr TExcelColor xcWhite = 9;
constexpr TExcelColor xcAutomatic = 64;

enum TXFontStyle : uint8_t { xfsBold = 1 << 0, xfsItalic = 1 << 1, xfsStrikeOut = 1 << 2 };
enum TXSubSuperScript : uint8_t { xssNone, xssSuperscript, xssSubscript };
enum TXUnderline : uint8_t { xulNone, xulSingle, xulDouble, xulSingleAccount, xulDoubleAccount };

struct TXFont {
    std::string Name = "Arial";  // UTF-8
    uint8_t Charset = 0;
    TExcelColor Color = xcBlack;
    int32_t Size = 10;    // points
    uint8_t Style = 0;    // TXFontStyle bits
    TXSubSuperScript SubSuperScript = xssNone;
    TXUnderline Underline = xulNone;

    void Assign(const TXFont& other) { *this = other; }
};

class TXFonts {
public:
    // Five default fonts.
    TXFonts();

    TXFont& Add();
    // All fonts removed, then the five default fonts.
    void Reset();
    void ClearAll();
    int32_t Count() const { return static_cast<int32_t>(fonts_.size()); }
    // Raises EListIndexError (ListIndexError.h) for an index outside the list.
    TXFont& Items(int32_t index) const;

private:
    std::vector<std::unique_ptr<TXFont>> fonts_;
};

// Adds the font of one FONT record (0x0031, 0x0231) of the given version;
// 8-bit names of files before BIFF8 are in codePage. A record too short for
// its fields leaves the missing ones at their defaults.
void ReadFontRecord(TXFonts& fonts, const uint8_t* data, size_t size, TExcelVersion version,
                    int codePage);
