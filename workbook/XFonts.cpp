/*
 * Turns FONT records into a list in which a font's position is the index that cell formats use.
 * ReadFontRecord appends one font per record and fills it by one of three layouts, chosen by
 * version. For positions to match the file's indexes the list must be empty before the first
 * record, so ClearAll is the call for that; Reset leaves five default fonts. The fourth record
 * (index 3) is followed by a default font at index 4, so the fifth record lands on index 5.
 */
#include "XFonts.h"

#include "ListIndexError.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kDefaultFontCount = 5;

// The record's bytes, padded with zeros to at least `size` bytes, so that a
// short record reads its missing fields as 0.
std::vector<uint8_t> Padded(const uint8_t* data, size_t size, size_t atLeast) {
    // A copy with a minimum size lets the callers read fixed offsets without checking each one. A
    // longer record is kept whole.
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() < atLeast) bytes.resize(atLeast, 0);
    return bytes;
}

std::string FontName(TExcelVersion version, const uint8_t* p, size_t length, const uint8_t* end,
                     int codePage) {
    // A name that would start at or past the record's end gives an empty string.
    if (p >= end) return {};
    return BIFFStrToString(version, p, length, end, codePage);
}

}  // namespace

TXFonts::TXFonts() { Reset(); }

TXFont& TXFonts::Add() {
    // Each font is allocated on its own, so a reference from Add or Items survives later
    // additions.
    fonts_.push_back(std::make_unique<TXFont>());
    return *fonts_.back();
}

void TXFonts::Reset() {
    ClearAll();
    for (int i = 0; i < kDefaultFontCount; ++i) Add();
}

void TXFonts::ClearAll() { fonts_.clear(); }

TXFont& TXFonts::Items(int32_t index) const {
    if (index < 0 || index >= Count()) throw EListIndexError(index);
    return *fonts_[static_cast<size_t>(index)];
}

void ReadFontRecord(TXFonts& fonts, const uint8_t* data, size_t size, TExcelVersion version,
                    int codePage) {
    // Added before any field is read, so even a very short record takes up its index and later
    // fonts do not shift.
    TXFont& font = fonts.Add();
    const uint8_t* end = data + size;
    if (version == xvExcel21) {
        // Height, option word, name length and the name.
        const std::vector<uint8_t> d = Padded(data, size, 5);
        // Heights are in twentieths of a point: 200 gives 10, and 210 also gives 10, as the
        // division drops the rest.
        font.Size = GetWord(&d[0]) / 20;
        const uint16_t options = GetWord(&d[2]);
        if (options & 0x01) font.Style |= xfsBold;
        if (options & 0x02) font.Style |= xfsItalic;
        if (options & 0x04) font.Underline = xulSingle;
        if (options & 0x08) font.Style |= xfsStrikeOut;
        // Points into `data`, not the padded copy, because the start is compared with `end` and
        // both must lie in one buffer.
        font.Name = FontName(version, data + 5, d[4], end, codePage);
    } else if (version == xvExcel30 || version == xvExcel40) {
        const std::vector<uint8_t> d = Padded(data, size, 7);
        font.Charset = 0;
        const uint16_t color = GetWord(&d[4]);
        // Indexes up to 64, the window text colour, are kept; a larger one such as 32767 becomes
        // black.
        font.Color = color <= 64 ? color : xcBlack;
        font.Name = FontName(version, data + 7, d[6], end, codePage);
        font.Size = GetWord(&d[0]) / 20;
        const uint16_t options = GetWord(&d[2]);
        font.Style = 0;
        if (options & 0x01) font.Style |= xfsBold;
        if (options & 0x02) font.Style |= xfsItalic;
        if (options & 0x08) font.Style |= xfsStrikeOut;
        if (options & 0x04) font.Underline = xulSingle;
    } else {
        const std::vector<uint8_t> d = Padded(data, size, 15);
        font.Charset = d[12];
        const uint16_t color = GetWord(&d[4]);
        font.Color = color <= 255 ? color : xcBlack;
        font.Name = FontName(version, data + 15, d[14], end, codePage);
        font.Size = GetWord(&d[0]) / 20;
        const uint16_t options = GetWord(&d[2]);
        // Bold comes from the weight here, not from option bit 0: 400 is regular, 700 is bold.
        // This assigns the style, so it must precede the |= lines.
        font.Style = GetWord(&d[6]) >= 700 ? xfsBold : 0;
        if (options & 0x02) font.Style |= xfsItalic;
        if (options & 0x08) font.Style |= xfsStrikeOut;
        // This layout has a byte for the underline kind, so option bit 2 is not consulted; unknown
        // values mean none.
        switch (d[10]) {
        case 0x01: font.Underline = xulSingle; break;
        case 0x02: font.Underline = xulDouble; break;
        case 0x21: font.Underline = xulSingleAccount; break;
        case 0x22: font.Underline = xulDoubleAccount; break;
        default: font.Underline = xulNone; break;
        }
    }
    // BIFF files have no font index 4.
    if (fonts.Count() == 4) fonts.Add();
}
