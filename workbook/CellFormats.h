#pragma once
// The workbook's cell formats (XF records) and number-format strings
// (FORMAT records and the built-in formats). Cell formats are held in the
// BIFF8 layout whatever the file's version; the readers of older versions
// convert into it.

#include "ListIndexError.h"
#include "XFonts.h"
#include "XLSTypes.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum TCellProtection : uint8_t { cpLocked = 1 << 0, cpHidden = 1 << 1 };
enum TCellHorizAlignment : uint8_t {
    chaGeneral, chaLeft, chaCenter, chaRight, chaFill, chaJustify, chaCenterAcross
};
enum TCellVertAlignment : uint8_t { cvaTop, cvaCenter, cvaBottom, cvaJustify };
enum TFormatOption : uint8_t { foWrapText = 1 << 0, foShrinkToFit = 1 << 1 };
enum TCellBorderStyle : uint8_t {
    cbsNone, cbsThin, cbsMedium, cbsDashed, cbsDotted, cbsThick, cbsDouble, cbsHair,
    cbsMediumDashed, cbsDashDot, cbsMediumDashDot, cbsDashDotDot, cbsMediumDashDotDot,
    cbsSlantedDashDot
};
enum TDiagLines : uint8_t { dlNone, dlDown, dlUp, dlBoth };

class TCellFormats;
struct TCompiledMask;

class TCellFormat {
public:
    TCellFormat(TCellFormats& owner, int32_t index);

    // Back to the values of a new format (the name and owner stay).
    void ResetLayout();

    std::string Name;
    int32_t FontIndex = 0;
    int32_t NumberFormatIndex = -1;
    // Bytes 4 to 19 of a BIFF8 XF record, and the last pattern background colour.
    uint16_t TypeProt = 0x0001;
    uint16_t AlignRot = 0x0020;
    uint16_t IndentUsed = 0;
    uint16_t BorderStyles = 0;
    uint16_t BorderColors = 0x2040;
    uint32_t ColorsPattern = 0x00102040;
    uint16_t FillColors = 0x20C0;
    uint8_t BackColor = 64;

    // The number format as UTF-8 text; empty for none. An index beyond the
    // workbook's NumberFormats raises EListIndexError.
    std::string GetNumberFormat() const;
    // Empty text: no format. Otherwise the text is compiled as a mask first
    // (so 256 characters or more raise EExcelMaskError), then the entry equal
    // to it (without regard to case) is used, or appended.
    void SetNumberFormat(const std::string& text);

    uint8_t Protection() const { return TypeProt & 0x03; }
    void SetProtection(uint8_t cellProtection);
    TCellHorizAlignment HorizAlignment() const { return TCellHorizAlignment(AlignRot & 0x07); }
    void SetHorizAlignment(TCellHorizAlignment value);
    TCellVertAlignment VertAlignment() const { return TCellVertAlignment((AlignRot >> 4) & 0x07); }
    void SetVertAlignment(TCellVertAlignment value);
    uint8_t Indent() const { return IndentUsed & 0x0F; }
    void SetIndent(uint8_t value);
    int16_t Rotation() const;
    void SetRotation(int value);
    uint8_t FormatOptions() const;
    void SetFormatOptions(uint8_t options);

    TExcelColor FillPatternForeColor() const { return FillColors & 0x7F; }
    void SetFillPatternForeColor(TExcelColor color);
    TExcelColor FillPatternBackColor() const { return BackColor; }
    void SetFillPatternBackColor(TExcelColor color);
    uint8_t FillPatternPattern() const { return (ColorsPattern >> 26) & 0x3F; }
    void SetFillPatternPattern(uint8_t pattern);

    TExcelColor BorderTopColor() const { return ColorsPattern & 0x7F; }
    TExcelColor BorderBottomColor() const { return (ColorsPattern >> 7) & 0x7F; }
    TExcelColor BorderDiagColor() const { return (ColorsPattern >> 14) & 0x7F; }
    TExcelColor BorderLeftColor() const { return BorderColors & 0x7F; }
    TExcelColor BorderRightColor() const { return (BorderColors >> 7) & 0x7F; }
    void SetBorderTopColor(TExcelColor color);
    void SetBorderBottomColor(TExcelColor color);
    void SetBorderDiagColor(TExcelColor color);
    void SetBorderLeftColor(TExcelColor color);
    void SetBorderRightColor(TExcelColor color);

    TCellBorderStyle BorderLeftStyle() const { return TCellBorderStyle(BorderStyles & 0x0F); }
    TCellBorderStyle BorderRightStyle() const { return TCellBorderStyle((BorderStyles >> 4) & 0x0F); }
    TCellBorderStyle BorderTopStyle() const { return TCellBorderStyle((BorderStyles >> 8) & 0x0F); }
    TCellBorderStyle BorderBottomStyle() const { return TCellBorderStyle((BorderStyles >> 12) & 0x0F); }
    TCellBorderStyle BorderDiagStyle() const { return TCellBorderStyle((ColorsPattern >> 21) & 0x0F); }
    void SetBorderLeftStyle(TCellBorderStyle style);
    void SetBorderRightStyle(TCellBorderStyle style);
    void SetBorderTopStyle(TCellBorderStyle style);
    void SetBorderBottomStyle(TCellBorderStyle style);
    void SetBorderDiagStyle(TCellBorderStyle style);
    TDiagLines BorderDiagLines() const { return TDiagLines((BorderColors >> 14) & 0x03); }
    void SetBorderDiagLines(TDiagLines lines);

    // Fill this format from an XF record body of the version (short bodies
    // read as if padded with zero bytes).
    void ReadXF8(const uint8_t* data, size_t size);
    void ReadXF5(const uint8_t* data, size_t size);
    void ReadXF4(const uint8_t* data, size_t size);
    void ReadXF3(const uint8_t* data, size_t size);
    void ReadXF2(const uint8_t* data, size_t size);

private:
    // Bits of IndentUsed beside the indent (bits 0 to 3): shrink to fit,
    // and the "used" flags saying which groups of attributes this format
    // sets itself instead of taking them from its style.
    enum TIndentUsedBit : int {
        iubShrinkToFit = 4,
        iubNumberFormatUsed = 10,
        iubFontUsed = 11,
        iubAlignmentUsed = 12,
        iubBorderUsed = 13,
        iubPatternUsed = 14,
        iubProtectionUsed = 15,
    };
    void UpdateAlignmentUsed();
    void UpdateBorderUsed();
    void SetUsedBit(TIndentUsedBit bit, bool on);
    // The format index of a BIFF2 to BIFF4 XF: FORMAT records of those
    // versions are appended after the built-in formats and counted from 0.
    int32_t OldVersionFormatIndex(uint8_t index) const;

    TCellFormats& owner_;
};

class TCellFormats {
public:
    explicit TCellFormats(TXFonts* fonts = nullptr);
    TCellFormats(const TCellFormats&) = delete;
    TCellFormats& operator=(const TCellFormats&) = delete;

    TCellFormat& Add();
    int32_t Count() const { return static_cast<int32_t>(formats_.size()); }
    // Raises EListIndexError for an index outside the list.
    TCellFormat& Items(int32_t index) const;
    TCellFormat& operator[](int32_t index) const { return Items(index); }

    // No cell formats; NumberFormats back to the 50 built-in formats.
    void ResetForRead();
    // ResetForRead, then one default cell format.
    void Clear();

    // Number-format entries: empty (no format), a 0 byte followed by UTF-8
    // text, or any other first byte followed by UTF-16LE bytes.
    std::vector<std::string> NumberFormats;

    // FORMAT texts of BIFF5 (index given; text UTF-8), BIFF8 (index given;
    // the entry as it is stored) and BIFF2 to BIFF4 (appended).
    void SetFormatString(const std::string& text, int32_t index);
    void SetFormatStringRaw(const std::string& entry, int32_t index);
    void AppendFormatString(const std::string& text);

    TXFonts* Fonts() const { return fonts_; }

    // The compiled mask of NumberFormats[index]; null for a negative index
    // or an entry without text. Each entry is compiled once while its text
    // stays the same. Raises EListIndexError for an index beyond the list
    // and EExcelMaskError for a mask the compiler refuses.
    const std::shared_ptr<const TCompiledMask>& CompiledNumberFormat(int32_t index) const;

private:
    void AddDefaultNumberFormats();
    void EnsureEntry(int32_t index);

    // An entry as it was when compiled, and its mask.
    struct TCompiledEntry {
        std::string entry;
        std::shared_ptr<const TCompiledMask> mask;  // null: no text
        bool ready = false;
    };

    TXFonts* fonts_;
    std::vector<std::unique_ptr<TCellFormat>> formats_;
    mutable std::vector<TCompiledEntry> compiled_;
};

// The XF record (0x0043, 0x0243, 0x0443, 0x00E0) of the given version: adds
// one cell format and fills it.
void ReadXFRecord(TCellFormats& formats, const uint8_t* data, size_t size, TExcelVersion version);

// The FORMAT record (0x041E; 0x001E of BIFF2 and BIFF3) of the given
// version; 8-bit texts of files before BIFF8 are in codePage.
void ReadFormatRecord(TCellFormats& formats, const uint8_t* data, size_t size,
                      TExcelVersion version, int codePage);
