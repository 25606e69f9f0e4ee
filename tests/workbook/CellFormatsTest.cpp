// Cell formats, number formats and fonts, and their record readers of
// every version, from small record bodies.

#include "CellFormats.h"
#include "CellText.h"
#include "ExcelMask.h"
#include "TestSettings.h"
#include "XFonts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

// Builds small record bodies byte by byte, passes them to the XF, FORMAT and FONT readers of each
// Excel version, and checks the stored fields and often the text a number renders to. Words are
// stored low byte first, and the buffer grows to fit. State builds up inside a test: FORMAT
// records fill the list of number formats, XF records append cell formats that refer to that list
// by index, and fonts append likewise. The order of the reads therefore decides what an index
// means.
void PutWord(TBytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Adds the text's bytes only; the length that precedes them in a record is part of `head` and must
// be right there.
TBytes Concat(TBytes head, const std::string& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

void ReadXF(TCellFormats& formats, const TBytes& b, TExcelVersion version) {
    ReadXFRecord(formats, b.data(), b.size(), version);
}
// The code page matters only for 8-bit text, so most callers leave the default.
void ReadFormat(TCellFormats& formats, const TBytes& b, TExcelVersion version, int codePage = 1252) {
    ReadFormatRecord(formats, b.data(), b.size(), version, codePage);
}

TEST(CellFormats, StartWithTheBuiltInFormats) {
    TCellFormats formats;
    // Indexes 0 to 49 are the built-in formats, so the first added one gets 50.
    ASSERT_EQ(formats.NumberFormats.size(), 50u);
    EXPECT_EQ(formats.NumberFormats[0], std::string(1, '\0'));
    // A stored entry begins with a zero byte, so the length is spelled out: 1 + 7 characters make
    // 8. Without it the literal would read as empty.
    EXPECT_EQ(formats.NumberFormats[21], std::string("\0h:mm:SS", 8));
    EXPECT_EQ(formats.NumberFormats[48], std::string("\0##0.0E+0", 9));
    EXPECT_EQ(formats.Count(), 0);
    // A new object has no cell format at all, while clearing leaves one default format.
    formats.Clear();
    EXPECT_EQ(formats.Count(), 1);
    TCellFormat& format = formats.Items(0);
    EXPECT_EQ(format.Name, "Format 0");
    EXPECT_EQ(format.NumberFormatIndex, -1);
    // Two colours of 7 bits each: 0x20C0 is 65 << 7 | 64, fore colour 64 and back colour 65. The
    // value below holds 64 three times in the same way.
    EXPECT_EQ(format.FillColors, 0x20C0);
    EXPECT_EQ(format.ColorsPattern, 0x00102040u);
}

TEST(CellFormats, ReadBiff8XF) {
    TCellFormats formats;
    TBytes b(20);
    PutWord(b, 0, 6);
    PutWord(b, 2, 164);
    PutWord(b, 4, 0xFFF5);
    // The high byte is the rotation, 0x2D = 45 degrees; the low byte holds the alignments.
    PutWord(b, 6, 0x2D23);
    PutWord(b, 8, 0x0400);
    PutWord(b, 10, 0x1111);
    PutWord(b, 12, 0x4A08);
    // This word and the next form one 32-bit value, low word first: 0x04000409. Its top six bits,
    // from bit 26, are the fill pattern, here 1.
    PutWord(b, 14, 0x0409);
    PutWord(b, 16, 0x0400);
    // Fore colour in the low 7 bits, back colour in the next 7: 0x0A8B gives 0x0B and 0x15.
    PutWord(b, 18, 0x0A8B);
    ReadXF(formats, b, xvExcel97);
    const TCellFormat& f = formats.Items(0);
    EXPECT_EQ(f.FontIndex, 6);
    EXPECT_EQ(f.NumberFormatIndex, 164);
    EXPECT_EQ(f.TypeProt, 0xFFF5);
    EXPECT_EQ(f.AlignRot, 0x2D23);
    EXPECT_EQ(f.Rotation(), 45);
    EXPECT_EQ(f.BorderStyles, 0x1111);
    EXPECT_EQ(f.ColorsPattern, 0x04000409u);
    EXPECT_EQ(f.FillPatternPattern(), 1);
    EXPECT_EQ(f.FillPatternForeColor(), 0x0B);
    EXPECT_EQ(f.BackColor, 0x15);

    // A cut record reads its missing bytes as 0.
    ReadXF(formats, TBytes{1, 0, 2}, xvExcel97);
    EXPECT_EQ(formats.Items(1).FontIndex, 1);
    // The third byte is the low half of the format index; its absent high half counts as 0, which
    // gives 2.
    EXPECT_EQ(formats.Items(1).NumberFormatIndex, 2);
}

TEST(CellFormats, ConvertBiff5XFIntoTheBiff8Layout) {
    TCellFormats formats;
    TBytes b(16);
    PutWord(b, 0, 3);
    PutWord(b, 2, 14);
    PutWord(b, 4, 0x0001);
    PutWord(b, 6, 0x0400 | 0x0100 | 0x0022);  // used flag 10, stacked, centre, bottom
    PutWord(b, 8, 0x2041);
    PutWord(b, 10, (10 << 9) | (2 << 6) | 1);  // bottom colour 10, bottom medium, pattern 1
    PutWord(b, 12, (12 << 9) | (5 << 6) | (3 << 3) | 1);  // top colour, right, left, top
    PutWord(b, 14, 0x0A09);
    ReadXF(formats, b, xvExcel50);
    const TCellFormat& f = formats.Items(0);
    EXPECT_EQ(f.FontIndex, 3);
    EXPECT_EQ(f.NumberFormatIndex, 14);
    EXPECT_EQ(f.Rotation(), 255);
    EXPECT_EQ(f.HorizAlignment(), chaCenter);
    EXPECT_EQ(f.VertAlignment(), cvaBottom);
    // Of the alignment word only the used flag is left here; the alignments and the rotation have
    // moved to the fields read above.
    EXPECT_EQ(f.IndentUsed, 0x0400);
    // The four styles come from two words: top 1, left 3 and right 5 from the one at offset 12,
    // bottom 2 from the one at offset 10.
    EXPECT_EQ(f.BorderTopStyle(), cbsThin);
    EXPECT_EQ(f.BorderLeftStyle(), cbsDashed);
    EXPECT_EQ(f.BorderRightStyle(), cbsThick);
    EXPECT_EQ(f.BorderBottomStyle(), cbsMedium);
    EXPECT_EQ(f.BorderTopColor(), 12);
    EXPECT_EQ(f.BorderBottomColor(), 10);
    EXPECT_EQ(f.FillPatternPattern(), 1);
    // The words at offsets 8 and 14 arrive unchanged, without traces of the pattern and bottom
    // border stored between them.
    EXPECT_EQ(f.FillColors, 0x2041);
    EXPECT_EQ(f.BorderColors, 0x0A09);
}

TEST(CellFormats, NumberOldVersionFormatsAfterTheBuiltInOnes) {
    // BIFF4: with FORMAT records the XF's format byte counts from them.
    TCellFormats formats;
    // These records carry no index of their own; their place in the file is their number. They are
    // added behind the 50 built-in ones, which makes 53.
    for (const char* text : {"General", "0", "0.00"})
        ReadFormat(formats, Concat({0, 0, static_cast<uint8_t>(std::strlen(text))}, text), xvExcel40);
    ASSERT_EQ(formats.NumberFormats.size(), 53u);
    EXPECT_EQ(formats.NumberFormats[50], std::string("\0@", 2));
    TBytes xf4(12);
    // Byte 1 is the format number: 2 means the third FORMAT record, so 50 + 2 = 52.
    xf4[1] = 2;
    ReadXF(formats, xf4, xvExcel40);
    EXPECT_EQ(formats.Items(0).NumberFormatIndex, 52);
    EXPECT_EQ(formats.Items(0).GetNumberFormat(), "0.00");

    // The same XF without any FORMAT record before it: 2 now points into the built-in list.
    TCellFormats bare;
    ReadXF(bare, xf4, xvExcel40);
    EXPECT_EQ(bare.Items(0).NumberFormatIndex, 2);
}

TEST(CellFormats, ReadBiff4XFThroughThePropertySetters) {
    TCellFormats formats;
    TBytes b(12);
    b[0] = 5;
    // Bit 0 is locked and bit 1 hidden, so both are set.
    PutWord(b, 2, 0x0003);
    b[4] = 0x08 | 0x10 | 0x03;        // wrap, vertical centre, right
    b[5] = 0x20;                      // pattern used
    PutWord(b, 6, (3 << 6) | 0x11);   // fore colour 3, pattern bits 0x11
    // The border bytes start with the top one at offset 8; the right one is at offset 11.
    b[8] = 1;
    b[11] = 2;
    ReadXF(formats, b, xvExcel40);
    const TCellFormat& f = formats.Items(0);
    EXPECT_EQ(f.FontIndex, 5);
    EXPECT_EQ(f.Protection(), cpLocked | cpHidden);
    EXPECT_EQ(f.HorizAlignment(), chaRight);
    EXPECT_EQ(f.VertAlignment(), cvaCenter);
    EXPECT_EQ(f.FormatOptions(), foWrapText);
    EXPECT_EQ(f.FillPatternPattern(), 1);  // the fore colour sets a solid pattern
    EXPECT_EQ(f.FillPatternForeColor(), 3);
    EXPECT_EQ(f.BorderTopStyle(), cbsThin);
    EXPECT_EQ(f.BorderRightStyle(), cbsMedium);
    // Three used flags are on although byte 5 of the record sets a single bit: writing the
    // properties raises them.
    EXPECT_TRUE(f.IndentUsed & (1 << 12));
    EXPECT_TRUE(f.IndentUsed & (1 << 13));
    EXPECT_TRUE(f.IndentUsed & (1 << 14));
}

TEST(CellFormats, ReadBiff2AndBiff3WorkbooksSoTheirNumbersRender) {
    TFormatSettings settings = TestSettings();
    TExcelMask mask{settings};

    // BIFF3: FORMAT 0x001E (length byte, text), XF of 12 bytes.
    TCellFormats biff3;
    ReadFormat(biff3, Concat({7}, "General"), xvExcel30);
    ReadFormat(biff3, Concat({8}, "#,##0.00"), xvExcel30);
    TBytes xf3(12);
    // Format number 1 is the second FORMAT record, "#,##0.00", which the rendered number confirms.
    xf3[1] = 1;
    xf3[2] = 0x01;
    xf3[4] = 0x02;
    ReadXF(biff3, xf3, xvExcel30);
    EXPECT_EQ(biff3.Items(0).HorizAlignment(), chaCenter);
    EXPECT_EQ(biff3.Items(0).Protection(), cpLocked);
    EXPECT_EQ(FormatCellNumber(biff3, 0, 1234.5, mask), "1,234.50");

    // BIFF2: XF of 4 bytes, format index in bits 0-5 of byte 2.
    TCellFormats biff2;
    ReadFormat(biff2, Concat({7}, "General"), xvExcel21);
    ReadFormat(biff2, Concat({4}, "0.00"), xvExcel21);
    // 0x41 is the locked bit 0x40 plus format number 1. In 0x28 the bits 0x08 and 0x20 stand for
    // the left and the top border, which have no style of their own here and read as thin.
    ReadXF(biff2, TBytes{0, 0, 0x41, 0x28}, xvExcel21);
    ReadXF(biff2, TBytes{0, 0, 0x00, 0x00}, xvExcel21);
    EXPECT_EQ(biff2.Items(0).Protection(), cpLocked);
    EXPECT_EQ(biff2.Items(0).BorderLeftStyle(), cbsThin);
    EXPECT_EQ(biff2.Items(0).BorderTopStyle(), cbsThin);
    EXPECT_EQ(FormatCellNumber(biff2, 0, 2.5, mask), "2.50");
    // The second XF has format number 0, "General", so the number shows without padding.
    EXPECT_EQ(FormatCellNumber(biff2, 1, 2.5, mask), "2.5");
}

TEST(CellFormats, ReadFormatRecordsOfBiff5AndBiff8) {
    TFormatSettings settings = TestSettings();
    TExcelMask mask{settings};
    TCellFormats formats;
    // BIFF8: "General" in any case, 8-bit or UTF-16, reads as no format.
    TBytes general8 = Concat({164, 0, 7, 0, 0}, "GENERAL");
    // The header is the index, the count of characters and a flag byte, where 1 means two bytes
    // per character. The count stays 7 though the text takes 14 bytes.
    TBytes general16{165, 0, 7, 0, 1};
    for (char c : std::string("general")) general16.insert(general16.end(), {static_cast<uint8_t>(c), 0});
    ReadFormat(formats, general8, xvExcel97);
    ReadFormat(formats, general16, xvExcel97);
    EXPECT_EQ(formats.NumberFormats[164], "@");
    // UTF-16 text: 0.0"元"
    TBytes yuan{166, 0, 6, 0, 1};
    for (char16_t c : std::u16string(u"0.0\"\u5143\""))
        yuan.insert(yuan.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
    ReadFormat(formats, yuan, xvExcel97);
    // One cell format for each of the entries 164, 165 and 166, in that order.
    for (int i = 0; i < 3; ++i) formats.Add().NumberFormatIndex = 164 + i;
    // The stored "@" is reported to callers as an empty format, and the number renders plainly.
    EXPECT_EQ(formats.Items(0).GetNumberFormat(), "");
    EXPECT_EQ(FormatCellNumber(formats, 0, 2.5, mask), "2.5");
    EXPECT_EQ(FormatCellNumber(formats, 1, 2.5, mask), "2.5");
    // Text inside a cell is UTF-8, whichever encoding the record used.
    EXPECT_EQ(FormatCellNumber(formats, 2, 2.5, mask), "2.5\xE5\x85\x83");

    // BIFF5: "General" stores "@"; index 5 replaces a built-in format,
    // index 200 extends the list; 8-bit text is in the workbook's code page.
    TCellFormats biff5;
    ReadFormat(biff5, Concat({170, 0, 7}, "General"), xvExcel50);
    ReadFormat(biff5, Concat({5, 0, 4}, "0.00"), xvExcel50);
    // In code page 936 the two bytes D4 AA are one character, the same as in the UTF-16 record
    // above.
    ReadFormat(biff5, Concat({200, 0, 6}, "0\"\xD4\xAA\""), xvExcel50, 936);
    EXPECT_EQ(biff5.NumberFormats[170], std::string("\0@", 2));
    EXPECT_EQ(biff5.NumberFormats[5], std::string("\0" "0.00", 5));
    // Index 200 needs 201 entries; the gap it leaves is filled with empty ones, such as 199.
    ASSERT_EQ(biff5.NumberFormats.size(), 201u);
    EXPECT_EQ(biff5.NumberFormats[199], "");
    biff5.Add().NumberFormatIndex = 200;
    biff5.Add().NumberFormatIndex = 170;
    EXPECT_EQ(FormatCellNumber(biff5, 0, 3, mask), "3\xE5\x85\x83");
    EXPECT_EQ(FormatCellNumber(biff5, 1, 3.25, mask), "3.25");

    // Records too short for their header change nothing.
    ReadFormat(biff5, TBytes{1, 0}, xvExcel50);
    // The BIFF8 header takes five bytes and the flag byte is lacking here; for BIFF5 it takes
    // three.
    ReadFormat(biff5, TBytes{1, 0, 3, 0}, xvExcel97);
    EXPECT_EQ(biff5.NumberFormats.size(), 201u);
}

TEST(CellFormats, SetNumberFormatReusesEqualEntriesAndRejectsLongMasks) {
    TCellFormats formats;
    TCellFormat& f = formats.Add();
    f.SetNumberFormat("#,##0.00");
    // The text equals built-in format 4, so that entry is used and the list doesn't grow.
    EXPECT_EQ(f.NumberFormatIndex, 4);
    f.SetNumberFormat("YYYY-MM");
    EXPECT_EQ(f.NumberFormatIndex, 50);
    f.SetNumberFormat("yyyy-mm");
    // Masks that differ only in case share an entry.
    EXPECT_EQ(f.NumberFormatIndex, 50);
    f.SetNumberFormat("");
    EXPECT_EQ(f.NumberFormatIndex, -1);
    EXPECT_THROW(f.SetNumberFormat(std::string(256, '0')), EExcelMaskError);
    // The field itself accepts any number. It is checked only when the format is looked up, and
    // the list ends at 50 here.
    f.NumberFormatIndex = 300;
    EXPECT_THROW(f.GetNumberFormat(), EListIndexError);
}

TEST(CellFormats, RenderCellsThatSwitchFormatsAndFollowAChangedEntry) {
    TFormatSettings settings = TestSettings();
    TExcelMask mask{settings};
    TCellFormats formats;
    formats.Add().SetNumberFormat("0.000");
    formats.Add().SetNumberFormat("yyyy-mm-dd");
    formats.Add().NumberFormatIndex = 4;  // #,##0.00
    // All cells share one mask object, which has to be set anew whenever the format differs from
    // the last call's. The second round starts with the mask that the third cell left behind.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(FormatCellNumber(formats, 0, 2.5, mask), "2.500");
        // The number counts days: 38718 is 2006-01-01, and 63 days later is 5 March.
        EXPECT_EQ(FormatCellNumber(formats, 1, 38781, mask), "2006-03-05");
        EXPECT_EQ(FormatCellNumber(formats, 2, 1234.5, mask), "1,234.50");
    }
    EXPECT_EQ(mask.MaskText(), "#,##0.00");
    // An entry changed after its cells were rendered renders with its new text.
    const int32_t index = formats.Items(0).NumberFormatIndex;
    // The cell keeps its index while the text behind it changes, so a mask remembered by index
    // alone would still give "2.500".
    formats.SetFormatString("0.0", index);
    EXPECT_EQ(FormatCellNumber(formats, 0, 2.5, mask), "2.5");
    formats.SetFormatStringRaw("", index);
    EXPECT_EQ(FormatCellNumber(formats, 0, 2.25, mask), "2.25");
    // Storing an overlong mask is allowed at this level; the error comes when a cell is rendered.
    formats.SetFormatString(std::string(256, '0'), index);
    EXPECT_THROW(FormatCellNumber(formats, 0, 2.5, mask), EExcelMaskError);
    // Asked twice because a failed call must not leave the mask looking as if it were set, or the
    // second call would render with it.
    EXPECT_THROW(FormatCellNumber(formats, 0, 2.5, mask), EExcelMaskError);
}

TEST(CellFormats, PropertySettersKeepTheirBitsAndUsedFlags) {
    TCellFormats formats;
    TCellFormat& f = formats.Add();
    // Angles are held within -90 to 90, so 120 reads as 90 and -100 as -90, while 300 becomes 255,
    // the value for stacked text.
    const std::pair<int, int> rotations[] = {{-45, -45}, {120, 90}, {300, 255}, {-100, -90}, {30, 30}};
    for (const auto& [written, read] : rotations) {
        f.SetRotation(written);
        EXPECT_EQ(f.Rotation(), read) << written;
    }
    f.SetFormatOptions(foShrinkToFit);
    EXPECT_EQ(f.FormatOptions(), foShrinkToFit);
    f.SetFormatOptions(0);
    EXPECT_EQ(f.FormatOptions(), 0);
    // Switching the option off must clear its bit too, not merely leave it unread.
    EXPECT_FALSE(f.IndentUsed & 0x0010);

    f.SetBorderDiagStyle(cbsDouble);
    EXPECT_TRUE(f.IndentUsed & (1 << 13));
    f.SetBorderDiagStyle(cbsNone);
    // The border flag follows the styles: it goes off again when the only border is removed.
    EXPECT_FALSE(f.IndentUsed & (1 << 13));
    f.SetFillPatternForeColor(3);
    // Giving a fore colour alone also turns on a solid pattern with a white back colour, so that
    // the fill can be seen.
    EXPECT_EQ(f.FillPatternPattern(), 1);
    EXPECT_EQ(f.FillPatternBackColor(), xcWhite);
    EXPECT_TRUE(f.IndentUsed & (1 << 14));
    f.SetFillPatternBackColor(64);
    f.SetFillPatternForeColor(64);
    // With both colours at 64 the fill no longer counts as used.
    EXPECT_FALSE(f.IndentUsed & (1 << 14));
    f.SetBorderLeftColor(10);
    f.SetBorderRightColor(12);
    // Both are read after both are written, so a setter that disturbed its neighbour would show.
    EXPECT_EQ(f.BorderLeftColor(), 10);
    EXPECT_EQ(f.BorderRightColor(), 12);
}

TEST(Fonts, ReadFontRecordsOfEachVersion) {
    TXFonts fonts;
    fonts.ClearAll();
    auto biff8Font = [](uint16_t color, uint16_t weight, const std::string& name) {
        TBytes b(15);
        // Heights are in twentieths of a point: 220 / 20 = 11.
        PutWord(b, 0, 220);
        // The flags say italic only; the bold style found below comes from the weight of 700.
        PutWord(b, 2, 0x0002);
        PutWord(b, 4, color);
        PutWord(b, 6, weight);
        b[10] = 0x21;
        b[12] = 134;
        b[14] = static_cast<uint8_t>(name.size());
        b.push_back(0);
        b.insert(b.end(), name.begin(), name.end());
        return b;
    };
    // Excel files leave out font number 4. The reader fills it with "Arial", so five records make
    // six fonts and the fifth, "Font4", lands at 5. Cell formats refer to fonts by these numbers,
    // so they would be off by one without the filler.
    for (int i = 0; i < 5; ++i) {
        TBytes b = biff8Font(i == 0 ? 0x7FFF : 10, 700, "Font" + std::to_string(i));
        ReadFontRecord(fonts, b.data(), b.size(), xvExcel97, 1252);
    }
    ASSERT_EQ(fonts.Count(), 6);
    EXPECT_EQ(fonts.Items(3).Name, "Font3");
    EXPECT_EQ(fonts.Items(4).Name, "Arial");
    EXPECT_EQ(fonts.Items(5).Name, "Font4");
    const TXFont& first = fonts.Items(0);
    // The colour 0x7FFF, the automatic one, is read as black; so is 65 in the older record below.
    EXPECT_EQ(first.Color, xcBlack);
    EXPECT_EQ(fonts.Items(1).Color, 10);
    EXPECT_EQ(first.Size, 11);
    EXPECT_EQ(first.Style, xfsBold | xfsItalic);
    EXPECT_EQ(first.Underline, xulSingleAccount);
    EXPECT_EQ(first.Charset, 134);

    TXFonts old;
    old.ClearAll();
    TBytes biff4(7);
    PutWord(biff4, 0, 200);
    // Bit 0 is bold and bit 2 underline. This version has no weight field, so bold comes from the
    // flags.
    PutWord(biff4, 2, 0x0005);
    PutWord(biff4, 4, 65);
    // The length counts bytes, 4 for two characters in code page 936.
    biff4[6] = 4;
    biff4 = Concat(biff4, "\xCB\xCE\xCC\xE5");  // 宋体 in GBK
    ReadFontRecord(old, biff4.data(), biff4.size(), xvExcel40, 936);
    EXPECT_EQ(old.Items(0).Color, xcBlack);
    EXPECT_EQ(old.Items(0).Name, "\xE5\xAE\x8B\xE4\xBD\x93");
    EXPECT_EQ(old.Items(0).Style, xfsBold);
    EXPECT_EQ(old.Items(0).Underline, xulSingle);

    // Height 200 (10 points), the italic flag, then the length of the name; there is no colour in
    // this version.
    TBytes biff2{0xC8, 0, 0x02, 0, 5};
    biff2 = Concat(biff2, "Arial");
    ReadFontRecord(old, biff2.data(), biff2.size(), xvExcel21, 1252);
    EXPECT_EQ(old.Items(1).Name, "Arial");
    EXPECT_EQ(old.Items(1).Size, 10);
    EXPECT_EQ(old.Items(1).Style, xfsItalic);

    TBytes cut{0xC8};
    ReadFontRecord(old, cut.data(), cut.size(), xvExcel97, 1252);
    // Unlike a cut FORMAT record, a cut font still takes its place in the list, which keeps the
    // numbers of the fonts after it right.
    EXPECT_EQ(old.Count(), 3);
    EXPECT_THROW(old.Items(7), EListIndexError);
}

}  // namespace
