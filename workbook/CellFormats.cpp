/*
 * Decodes XF and FORMAT records of five BIFF versions into formats that share one packed layout,
 * that of the BIFF8 XF record. ReadXFRecord adds a format and lets it read the record: ReadXF8
 * copies the words, ReadXF5 moves the bits across, and the older readers start from ResetLayout
 * and go through the setters. NumberFormats is the shared text table: formats hold an index into
 * it, and CompiledNumberFormat caches the compiled mask of an entry. For BIFF2 to BIFF4 the FORMAT
 * records must be read before the XF records, because OldVersionFormatIndex looks at the table's
 * size.
 */
#include "CellFormats.h"

#include "BuiltInNumberFormats.h"
#include "CodePage.h"
#include "ExcelMask.h"
#include "VelaText.h"

#include <algorithm>
#include <cctype>

namespace {

// The record's bytes, padded with zeros to `size` bytes, so that a short
// record reads its missing fields as 0.
std::vector<uint8_t> Padded(const uint8_t* data, size_t size, size_t atLeast) {
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() < atLeast) bytes.resize(atLeast, 0);
    return bytes;
}

// Locked and hidden from the two protection bits of the older XF records.
uint8_t OldProtection(uint8_t bits) {
    return static_cast<uint8_t>((bits & 0x01 ? cpLocked : 0) | (bits & 0x02 ? cpHidden : 0));
}

// Horizontal alignment (3 bits) and the wrap flag of a BIFF3/4 alignment byte.
void SetOldAlignment(TCellFormat& format, uint8_t align) {
    // A value of 7 is skipped, which leaves the alignment the format had.
    if ((align & 0x07) <= 6) format.SetHorizAlignment(TCellHorizAlignment(align & 0x07));
    format.SetFormatOptions((align & 0x08) ? foWrapText : 0);
}

// A BIFF3/4 fill word: pattern (6 bits), fore colour and back colour (5 bits each).
void SetOldFill(TCellFormat& format, uint16_t fill) {
    format.SetFillPatternPattern(fill & 0x3F);
    format.SetFillPatternForeColor((fill >> 6) & 0x1F);
    format.SetFillPatternBackColor((fill >> 11) & 0x1F);
}

// The four BIFF3/4 border bytes: top, left, bottom and right style.
void SetOldBorders(TCellFormat& format, const uint8_t* styles) {
    format.SetBorderTopStyle(TCellBorderStyle(styles[0] & 0x07));
    format.SetBorderLeftStyle(TCellBorderStyle(styles[1] & 0x07));
    format.SetBorderBottomStyle(TCellBorderStyle(styles[2] & 0x07));
    format.SetBorderRightStyle(TCellBorderStyle(styles[3] & 0x07));
}

// The UTF-8 text of a number-format entry (see TCellFormats::NumberFormats).
std::string EntryText(const std::string& entry) {
    // The first byte tells the form: 0 means UTF-8 follows, anything else UTF-16 with the low byte
    // first. 01 41 00 gives one unit, "A"; a lone "@" has a nonzero first byte and no units, so it
    // reads as empty text.
    if (entry.empty()) return {};
    if (entry[0] == '\0') return entry.substr(1);
    std::u16string wide((entry.size() - 1) / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(entry[1 + 2 * i]) |
                                        (static_cast<unsigned char>(entry[2 + 2 * i]) << 8));
    return Utf16ToUtf8(wide);
}

std::string FlaggedEntry(std::string_view text) {
    std::string entry(1, '\0');
    entry += text;
    return entry;
}

// Replaces one bit field and keeps the rest; bits of value beyond the field are cut off. With word
// 0x0020, first 4, count 3 and value 1 the mask is 0x0070 and the result 0x0010.
void SetBits(uint16_t& word, int first, int count, unsigned value) {
    const uint16_t mask = static_cast<uint16_t>(((1u << count) - 1) << first);
    word = static_cast<uint16_t>((word & ~mask) | ((value << first) & mask));
}

void SetBits(uint32_t& word, int first, int count, unsigned value) {
    const uint32_t mask = ((1u << count) - 1) << first;
    word = (word & ~mask) | ((value << first) & mask);
}

}  // namespace

// ---- TCellFormat ---------------------------------------------------------

TCellFormat::TCellFormat(TCellFormats& owner, int32_t index)
    : Name("Format " + std::to_string(index)), owner_(owner) {}

// The setters change single fields, so the readers of BIFF2 to BIFF4 need this base for whatever a
// record leaves out. 0x00102040 holds 64 in all three 7-bit border colours at bits 0, 7 and 14,
// and 0x2040 holds it for left and right.
void TCellFormat::ResetLayout() {
    TypeProt = 0x0001;
    AlignRot = 0x0020;
    IndentUsed = 0;
    BorderStyles = 0;
    BorderColors = 0x2040;
    ColorsPattern = 0x00102040;
    FillColors = 0x20C0;
    BackColor = 64;
}

std::string TCellFormat::GetNumberFormat() const {
    if (NumberFormatIndex < 0) return {};
    if (NumberFormatIndex >= static_cast<int32_t>(owner_.NumberFormats.size()))
        throw EListIndexError(NumberFormatIndex);
    return EntryText(owner_.NumberFormats[static_cast<size_t>(NumberFormatIndex)]);
}

void TCellFormat::SetNumberFormat(const std::string& text) {
    if (text.empty()) {
        NumberFormatIndex = -1;
        return;
    }
    TExcelMask check;
    check.SetMask(text);
    const std::string entry = FlaggedEntry(text);
    auto& formats = owner_.NumberFormats;
    // Reuses the first equal entry, flag byte included, so a UTF-16 entry of the same text is no
    // match. A text new to the default table of 50 is appended at index 50.
    for (size_t i = 0; i < formats.size(); ++i)
        if (SameTextAscii(formats[i], entry)) {
            NumberFormatIndex = static_cast<int32_t>(i);
            return;
        }
    formats.push_back(entry);
    NumberFormatIndex = static_cast<int32_t>(formats.size()) - 1;
}

void TCellFormat::SetUsedBit(TIndentUsedBit bit, bool on) { SetBits(IndentUsed, bit, 1, on ? 1 : 0); }

void TCellFormat::UpdateAlignmentUsed() {
    SetUsedBit(iubAlignmentUsed, (AlignRot & 0x0008) || (AlignRot & 0x0007) || (AlignRot & 0x0070));
}

void TCellFormat::UpdateBorderUsed() {
    SetUsedBit(iubBorderUsed, BorderStyles != 0 || BorderDiagStyle() != cbsNone);
}

void TCellFormat::SetProtection(uint8_t cellProtection) { SetBits(TypeProt, 0, 2, cellProtection); }

void TCellFormat::SetHorizAlignment(TCellHorizAlignment value) {
    SetBits(AlignRot, 0, 3, value);
    UpdateAlignmentUsed();
}

void TCellFormat::SetVertAlignment(TCellVertAlignment value) {
    SetBits(AlignRot, 4, 3, value);
    UpdateAlignmentUsed();
}

void TCellFormat::SetIndent(uint8_t value) { SetBits(IndentUsed, 0, 4, value); }

// Stored angles above 90 are negative ones: 135 reads as 90 - 135 = -45. 255 is passed through
// unchanged.
int16_t TCellFormat::Rotation() const {
    const int r = AlignRot >> 8;
    if (r <= 90 || r == 255) return static_cast<int16_t>(r);
    return static_cast<int16_t>(90 - r);
}

// Inverse of Rotation: -45 is stored as 90 + 45 = 135. The test for 255 comes first, since the
// next one cuts 91 to 254 down to 90; anything below -90 becomes 180, which reads as -90.
void TCellFormat::SetRotation(int value) {
    int stored;
    if (value >= 255) stored = 255;
    else if (value > 90) stored = 90;
    else if (value < -90) stored = 180;
    else if (value < 0) stored = 90 - value;
    else stored = value;
    SetBits(AlignRot, 8, 8, static_cast<unsigned>(stored));
}

uint8_t TCellFormat::FormatOptions() const {
    uint8_t options = 0;
    if (AlignRot & 0x0008) options |= foWrapText;
    if (IndentUsed & (1u << iubShrinkToFit)) options |= foShrinkToFit;
    return options;
}

// Takes the full set of options: one missing from the argument is switched off.
void TCellFormat::SetFormatOptions(uint8_t options) {
    AlignRot &= static_cast<uint16_t>(~0x0088);
    if (options & foWrapText) AlignRot |= 0x0008;
    SetBits(IndentUsed, iubShrinkToFit, 1, (options & foShrinkToFit) ? 1 : 0);
    SetUsedBit(iubAlignmentUsed, (AlignRot & 0x0008) || (AlignRot & 0x0007));
}

// A colour other than 64 also sets pattern 1 and a white back colour, so a caller that wants
// another pattern or back colour must set it afterwards.
void TCellFormat::SetFillPatternForeColor(TExcelColor color) {
    SetBits(FillColors, 0, 7, color);
    if (color != 64) {
        SetFillPatternPattern(1);
        SetFillPatternBackColor(xcWhite);
    }
    SetUsedBit(iubPatternUsed, (FillColors & 0x3FFF) != 0x2040);
}

void TCellFormat::SetFillPatternBackColor(TExcelColor color) {
    BackColor = static_cast<uint8_t>(color & 0x7F);
    SetBits(FillColors, 7, 7, color);
    SetUsedBit(iubPatternUsed, (FillColors & 0x3FFF) != 0x2040);
}

void TCellFormat::SetFillPatternPattern(uint8_t pattern) {
    SetBits(ColorsPattern, 26, 6, pattern);
    SetUsedBit(iubPatternUsed, pattern != 0);
}

void TCellFormat::SetBorderTopColor(TExcelColor color) { SetBits(ColorsPattern, 0, 7, color); }
void TCellFormat::SetBorderBottomColor(TExcelColor color) { SetBits(ColorsPattern, 7, 7, color); }
void TCellFormat::SetBorderDiagColor(TExcelColor color) { SetBits(ColorsPattern, 14, 7, color); }
void TCellFormat::SetBorderLeftColor(TExcelColor color) { SetBits(BorderColors, 0, 7, color); }
void TCellFormat::SetBorderRightColor(TExcelColor color) { SetBits(BorderColors, 7, 7, color); }

void TCellFormat::SetBorderLeftStyle(TCellBorderStyle style) {
    SetBits(BorderStyles, 0, 4, style);
    UpdateBorderUsed();
}
void TCellFormat::SetBorderRightStyle(TCellBorderStyle style) {
    SetBits(BorderStyles, 4, 4, style);
    UpdateBorderUsed();
}
void TCellFormat::SetBorderTopStyle(TCellBorderStyle style) {
    SetBits(BorderStyles, 8, 4, style);
    UpdateBorderUsed();
}
void TCellFormat::SetBorderBottomStyle(TCellBorderStyle style) {
    SetBits(BorderStyles, 12, 4, style);
    UpdateBorderUsed();
}
void TCellFormat::SetBorderDiagStyle(TCellBorderStyle style) {
    SetBits(ColorsPattern, 21, 4, style);
    UpdateBorderUsed();
}
void TCellFormat::SetBorderDiagLines(TDiagLines lines) { SetBits(BorderColors, 14, 2, lines); }

// A table of more than 50 entries is taken to mean that formats were appended after the built-in
// ones, so index 3 becomes 53. Otherwise the index refers to a built-in format directly.
int32_t TCellFormat::OldVersionFormatIndex(uint8_t index) const {
    return owner_.NumberFormats.size() > static_cast<size_t>(kBuiltInNumberFormatCount)
               ? index + kBuiltInNumberFormatCount
               : index;
}

// The stored words already have the layout of the fields, so they are copied without the setters,
// which would recompute the used bits and let the fore colour overwrite pattern and back colour.
void TCellFormat::ReadXF8(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> d = Padded(data, size, 20);
    FontIndex = GetWord(&d[0]);
    NumberFormatIndex = GetWord(&d[2]);
    TypeProt = GetWord(&d[4]);
    AlignRot = GetWord(&d[6]);
    IndentUsed = GetWord(&d[8]);
    BorderStyles = GetWord(&d[10]);
    BorderColors = GetWord(&d[12]);
    ColorsPattern = GetDWord(&d[14]);
    FillColors = GetWord(&d[18]);
    BackColor = static_cast<uint8_t>((FillColors >> 7) & 0x7F);
}

void TCellFormat::ReadXF5(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> d = Padded(data, size, 16);
    const uint16_t w6 = GetWord(&d[6]), w8 = GetWord(&d[8]), w10 = GetWord(&d[10]),
                   w12 = GetWord(&d[12]), w14 = GetWord(&d[14]);
    // SetBits below merges into these words, so their earlier contents have to go first; the
    // diagonal border, which gets no value here, stays 0.
    TypeProt = AlignRot = IndentUsed = BorderStyles = BorderColors = FillColors = 0;
    ColorsPattern = 0;
    FontIndex = GetWord(&d[0]);
    NumberFormatIndex = GetWord(&d[2]);
    TypeProt = GetWord(&d[4]);
    static constexpr uint8_t kRotation[] = {0, 255, 90, 180};
    // Bits 8 and 9 are a code for the direction: 2 becomes a rotation of 90, and 3 becomes 180,
    // which Rotation reports as -90.
    AlignRot = static_cast<uint16_t>((w6 & 0x00FF) | (kRotation[(w6 >> 8) & 0x03] << 8));
    // Bits 10 to 15 are taken over in place. The fields below are written with SetBits because the
    // setters would change used bits in this word.
    IndentUsed = w6 & 0xFC00;
    // Three-bit styles move into four-bit slots in another order: w12 = 0x0049 has style 1 for
    // top, left and right and gives 0x0111. The bottom style comes from w10.
    SetBits(BorderStyles, 0, 4, (w12 >> 3) & 0x07);
    SetBits(BorderStyles, 4, 4, (w12 >> 6) & 0x07);
    SetBits(BorderStyles, 8, 4, w12 & 0x07);
    SetBits(BorderStyles, 12, 4, (w10 >> 6) & 0x07);
    BorderColors = w14 & 0x3FFF;
    SetBits(ColorsPattern, 0, 7, (w12 >> 9) & 0x7F);
    SetBits(ColorsPattern, 7, 7, (w10 >> 9) & 0x7F);
    SetBits(ColorsPattern, 26, 6, w10 & 0x3F);
    FillColors = w8 & 0x3FFF;
    BackColor = static_cast<uint8_t>((FillColors >> 7) & 0x7F);
}

void TCellFormat::ReadXF4(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> d = Padded(data, size, 12);
    ResetLayout();
    FontIndex = d[0];
    NumberFormatIndex = OldVersionFormatIndex(d[1]);
    SetProtection(OldProtection(d[2]));
    SetOldAlignment(*this, d[4]);
    if (((d[4] >> 4) & 0x03) <= 2) SetVertAlignment(TCellVertAlignment((d[4] >> 4) & 0x03));
    if (d[5] & 0x20) SetOldFill(*this, GetWord(&d[6]));
    SetOldBorders(*this, &d[8]);
}

void TCellFormat::ReadXF3(const uint8_t* data, size_t size) {
    // As BIFF4, with the protection in byte 2 and no vertical alignment.
    const std::vector<uint8_t> d = Padded(data, size, 12);
    ResetLayout();
    FontIndex = d[0];
    NumberFormatIndex = OldVersionFormatIndex(d[1]);
    SetProtection(OldProtection(d[2]));
    SetOldAlignment(*this, d[4]);
    const uint16_t fill = GetWord(&d[6]);
    // Pattern 0 has to skip the colours: setting a fore colour would switch the pattern to 1.
    if (fill & 0x3F) SetOldFill(*this, fill);
    SetOldBorders(*this, &d[8]);
}

void TCellFormat::ReadXF2(const uint8_t* data, size_t size) {
    // Font, (unused), format index with the protection bits, alignment with
    // one bit per thin border.
    const std::vector<uint8_t> d = Padded(data, size, 4);
    ResetLayout();
    FontIndex = d[0];
    NumberFormatIndex = OldVersionFormatIndex(d[2] & 0x3F);
    SetProtection(OldProtection(static_cast<uint8_t>(d[2] >> 6)));
    // SetOldAlignment does not fit here, because bit 3 is the left border in this version and not
    // the wrap flag.
    if ((d[3] & 0x07) <= 6) SetHorizAlignment(TCellHorizAlignment(d[3] & 0x07));
    if (d[3] & 0x08) SetBorderLeftStyle(cbsThin);
    if (d[3] & 0x10) SetBorderRightStyle(cbsThin);
    if (d[3] & 0x20) SetBorderTopStyle(cbsThin);
    if (d[3] & 0x40) SetBorderBottomStyle(cbsThin);
}

// ---- TCellFormats --------------------------------------------------------

TCellFormats::TCellFormats(TXFonts* fonts) : fonts_(fonts) { AddDefaultNumberFormats(); }

// Formats are held by pointer, so a returned reference stays valid while the list grows;
// ResetForRead and Clear end it.
TCellFormat& TCellFormats::Add() {
    formats_.push_back(std::make_unique<TCellFormat>(*this, Count()));
    return *formats_.back();
}

TCellFormat& TCellFormats::Items(int32_t index) const {
    if (index < 0 || index >= Count()) throw EListIndexError(index);
    return *formats_[static_cast<size_t>(index)];
}

// The position is the format's index, so the empty built-in texts at 0 and 23 to 36 are added too
// and keep the later ones in place.
void TCellFormats::AddDefaultNumberFormats() {
    NumberFormats.clear();
    NumberFormats.reserve(kBuiltInNumberFormatCount);
    for (std::string_view format : BuiltInNumberFormats) NumberFormats.push_back(FlaggedEntry(format));
}

// Leaves no formats at all, so that the first XF record read becomes format 0.
void TCellFormats::ResetForRead() {
    formats_.clear();
    compiled_.clear();
    AddDefaultNumberFormats();
}

// A negative index returns a shared null mask. The result is a reference into compiled_, which a
// later call may resize, so a caller that keeps the mask must copy the pointer.
const std::shared_ptr<const TCompiledMask>& TCellFormats::CompiledNumberFormat(int32_t index) const {
    static const std::shared_ptr<const TCompiledMask> none;
    if (index < 0) return none;
    if (index >= static_cast<int32_t>(NumberFormats.size())) throw EListIndexError(index);
    const std::string& entry = NumberFormats[static_cast<size_t>(index)];
    if (compiled_.size() <= static_cast<size_t>(index)) compiled_.resize(NumberFormats.size());
    TCompiledEntry& slot = compiled_[static_cast<size_t>(index)];
    // Entries are public; one changed since it was compiled is compiled anew.
    if (slot.ready && slot.entry == entry) return slot.mask;
    const std::string text = EntryText(entry);
    // Cleared before compiling, so that a slot whose CompileMask throws is not taken for ready on
    // the next call.
    slot.ready = false;
    slot.mask = text.empty() ? nullptr : CompileMask(text);
    slot.entry = entry;
    slot.ready = true;
    return slot.mask;
}

void TCellFormats::Clear() {
    ResetForRead();
    Add();
}

// Fills a gap with empty entries, which read as no text: index 60 in a table of 50 grows it to 61.
void TCellFormats::EnsureEntry(int32_t index) {
    if (index < 0) throw EListIndexError(index);
    if (NumberFormats.size() <= static_cast<size_t>(index))
        NumberFormats.resize(static_cast<size_t>(index) + 1);
}

void TCellFormats::SetFormatString(const std::string& text, int32_t index) {
    EnsureEntry(index);
    NumberFormats[static_cast<size_t>(index)] = FlaggedEntry(SameTextAscii(text, "general") ? "@" : text);
}

void TCellFormats::SetFormatStringRaw(const std::string& entry, int32_t index) {
    EnsureEntry(index);
    NumberFormats[static_cast<size_t>(index)] = entry;
}

// The position becomes the index: the first one after the 50 built-in formats is 50, which
// OldVersionFormatIndex reaches by adding 50 to a record's 0.
void TCellFormats::AppendFormatString(const std::string& text) {
    NumberFormats.push_back(FlaggedEntry(text == "General" ? "@" : text));
}

// ---- record readers ------------------------------------------------------

void ReadXFRecord(TCellFormats& formats, const uint8_t* data, size_t size, TExcelVersion version) {
    // Added before the version is looked at, so that one record is one format and later XF indexes
    // keep their meaning.
    TCellFormat& format = formats.Add();
    switch (version) {
    case xvExcel97: format.ReadXF8(data, size); break;
    case xvExcel50: format.ReadXF5(data, size); break;
    case xvExcel40: format.ReadXF4(data, size); break;
    case xvExcel30: format.ReadXF3(data, size); break;
    case xvExcel21: format.ReadXF2(data, size); break;
    default: break;
    }
}

void ReadFormatRecord(TCellFormats& formats, const uint8_t* data, size_t size,
                      TExcelVersion version, int codePage) {
    const uint8_t* end = data + size;
    auto text = [&](const uint8_t* p, size_t length) -> std::string {
        return p < end ? BIFFStrToString(version, p, length, end, codePage) : std::string();
    };
    switch (version) {
    case xvExcel97: {
        if (size < 5) return;
        // Stored decoded, as a 0 byte and UTF-8; "General" in any case
        // becomes "@" without a flag byte, which reads as no format.
        const std::string format = text(data + 4, GetWord(data + 2));
        formats.SetFormatStringRaw(SameTextAscii(format, "general") ? "@" : FlaggedEntry(format),
                                   GetWord(data));
        break;
    }
    case xvExcel50:
        if (size < 3) return;
        formats.SetFormatString(text(data + 3, data[2]), GetWord(data));
        break;
    case xvExcel21:
    case xvExcel30:
        if (size < 1) return;
        formats.AppendFormatString(text(data + 1, data[0]));
        break;
    // BIFF4 ends up here: the length is at offset 2 as in BIFF5, but the first two bytes are not
    // used and the order of the records gives the index.
    default:
        if (size < 3) return;
        formats.AppendFormatString(text(data + 3, data[2]));
        break;
    }
}
