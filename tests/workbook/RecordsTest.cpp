// Cell, formula and sheet-setting records.

#include "CodePage.h"
#include "ReaderTestUtil.h"
#include "SystemSettings.h"
#include "XLSReader.h"

#include <gtest/gtest.h>

namespace {

// Builds a BIFF8 workbook with the single sheet "S", lets `body` write that sheet's records, and
// reads it into `wb`. `body` is a plain function pointer, so only lambdas without captures can be
// passed. The returned sheet belongs to `wb`, which must outlive the reference.
const TSheet& ReadOneSheet(TXLSWorkbook& wb, void (*body)(TBiffWriter&)) {
    TBytes stream = Biff8Workbook({"S"}, [body](TBiffWriter& w, int) { body(w); });
    ReadStream(wb, stream);
    return wb.Sheets[0];
}

TEST(CellRecords, ValuesOfBiff8Records) {
    TXLSWorkbook wb;
    const TSheet& s = ReadOneSheet(wb, [](TBiffWriter& w) {
        // The low two bits of an RK number are flags: bit 0 divides by 100, bit 1 marks an
        // integer. 0x405EC001 has only bit 0 set; the rest is the top half of the double 123.0, so
        // the value is 1.23.
        w.Record(0x027E, TFields().U16(0).U16(0).U16(15).U32(0x405EC001));             // RK 1.23
        // Row 1, columns 2 to 4, each entry with its own format index. 0x322 is the integer 0x322
        // >> 2 = 200, 0x323 is the same divided by 100, and 0xFFFFFFFE must be shifted with its
        // sign to give -1.
        w.Record(0x00BD, TFields().U16(1).U16(2).U16(16).U32(0x322).U16(17).U32(0x323)
                             .U16(18).U32(0xFFFFFFFE).U16(4));                         // MULRK
        // Two format indexes for columns 0 and 1; the closing word is the last column, not a third
        // format, so column 2 must stay without a cell.
        w.Record(0x00BE, TFields().U16(2).U16(0).U16(20).U16(21).U16(1));              // MULBLANK
        // The first byte is the value and the second tells its kind: 0 for a boolean, 1 for an
        // error code.
        w.Record(0x0205, TFields().U16(3).U16(0).U16(15).U8(1).U8(0));                 // TRUE
        w.Record(0x0205, TFields().U16(3).U16(1).U16(15).U8(0x99).U8(1));              // unknown error
        w.Record(0x0204, TFields().U16(4).U16(0).U16(15).U16(2).U8(1).Wide(u"中文"));   // LABEL UTF-16
        w.Record(0x0204, TFields().U16(4).U16(1).U16(15).U16(1).U8(0).U8(0xE9));       // LABEL Latin-1
        // The record ends right after the zero length, without the byte that tells the character
        // width; it must still give an empty text cell.
        w.Record(0x0204, TFields().U16(4).U16(2).U16(15).U16(0));                      // empty LABEL
        w.Record(0x0204, TFields().U16(4).U16(3).U16(15).U16(60).U8(0).Raw("cut"));    // count past the end
        w.Record(0x00BD, TFields().U16(9).U16(0).U16(1));                              // MULRK too short
    });
    // Records store the row first, but `Cell` and these helpers take the column first: (2, 1) is
    // column 2 of row 1.
    EXPECT_DOUBLE_EQ(NumberAt(s, 0, 0), 1.23);
    EXPECT_EQ(NumberAt(s, 2, 1), 200.0);
    EXPECT_EQ(NumberAt(s, 3, 1), 2.0);
    EXPECT_EQ(NumberAt(s, 4, 1), -1.0);
    EXPECT_EQ(s.Cell(4, 1)->FormatIndex(), 18);
    EXPECT_EQ(s.Cell(1, 2)->CellType(), ctBlank);
    EXPECT_EQ(s.Cell(1, 2)->FormatIndex(), 21);
    EXPECT_EQ(s.Cell(2, 2), nullptr);
    ASSERT_EQ(s.Cell(0, 3)->CellType(), ctBoolean);
    // Error cells keep the reader's own number, not the file's code; the unknown 0x99 becomes 0.
    EXPECT_EQ(static_cast<const TErrorCell*>(s.Cell(1, 3))->Value, 0);
    EXPECT_EQ(StringAt(wb, s, 0, 4), u"中文");
    EXPECT_EQ(StringAt(wb, s, 1, 4), u"é");
    EXPECT_EQ(StringAt(wb, s, 2, 4), u"");
    EXPECT_EQ(StringAt(wb, s, 3, 4), u"cut");
    EXPECT_EQ(s.Cell(0, 9), nullptr);
}

// The table holds one string, so index 0 is good and index 1 is the first bad one. The message
// counts records from zero over the whole stream: two BOFs, BOUNDSHEET, SST and EOF come before
// the good cell, which is record 5, and the bad cell is record 6. Cells read before the exception
// stay in the workbook.
TEST(CellRecords, SharedStringCellsAndTheirIndexCheck) {
    TBiffWriter w;
    w.Bof8(0x0005).BoundSheet8("S");
    w.Record(0x00FC, TFields().U32(2).U32(1).U16(3).U8(0).Raw("abc"));
    w.Eof().Bof8(0x0010);
    w.Record(0x00FD, TFields().U16(0).U16(0).U16(15).U32(0));
    w.Record(0x00FD, TFields().U16(0).U16(1).U16(15).U32(1));
    w.Eof();
    TXLSWorkbook wb;
    EXPECT_EQ(ReadError(wb, w.Bytes()), "Error on reading record # 6\rSST index out of range (1:1)");
    EXPECT_EQ(StringAt(wb, wb.Sheets[0], 0, 0), u"abc");
}

TEST(CellRecords, EightBitTextOfOlderFilesUsesTheirCodePage) {
    // A BIFF5 workbook with CODEPAGE 936, one without any CODEPAGE (the
    // system code page), and one with 1200 holding UTF-16 and ASCII texts.
    auto biff5 = [](int codePage, const std::string& name, const TBytes& text) {
        TBiffWriter w;
        w.Bof8(0x0005, 0x0500);
        if (codePage) w.Record(0x0042, TFields().U16(static_cast<uint32_t>(codePage)));
        // Name and cell text carry their length in bytes, not characters, and have no width flag
        // as in BIFF8; only the code page tells how to decode them. The sheet's stream position is
        // left 0.
        w.Record(0x0085, TFields().U32(0).U8(0).U8(0).U8(static_cast<uint32_t>(name.size())).Raw(name));
        w.Eof().Bof8(0x0010, 0x0500);
        w.Record(0x0204, TFields().U16(0).U16(0).U16(15).U16(static_cast<uint32_t>(text.size())).Raw(text));
        w.Eof();
        return w.Bytes();
    };
    struct TCase {
        int codePage;
        std::string name;
        TBytes text;
        std::u16string sheetName, cellText;
    };
    // With code page 1200 the bytes themselves decide: 01 5C 62 97 are the UTF-16 units 5C01 and
    // 9762, while "m2" and "kg" must stay one byte per character. Read as UTF-16, "m2" would be
    // the single unit 326D.
    const TCase cases[] = {
        {936, "\xD6\xD0", TFields().Raw("\xCE\xC4"), u"中", u"文"},
        {0, "\xD6\xD0", TFields().Raw("\xCE\xC4"), u"中", u"文"},
        {1252, "Caf\xE9", TFields().Raw("\x80"), u"Café", u"€"},
        {1200, "\x01\x5C\x62\x97", TFields().Raw("m2"), u"封面", u"m2"},
        {1200, "kg", TFields().Raw("\x73\x5E\x74\x65\x3A\x57\x30\x57"), u"kg", u"平整场地"},
    };
    // The case with code page 0 writes no CODEPAGE record and is decoded by this setting, so it
    // must be in place before the reads.
    SystemSettings().systemCodePage = 936;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        TXLSWorkbook wb;
        ReadStream(wb, biff5(c.codePage, c.name, c.text), TContainer::Book);
        EXPECT_EQ(wb.Version(), xvExcel50);
        EXPECT_EQ(wb.Sheets[0].WideName(), c.sheetName);
        EXPECT_EQ(StringAt(wb, wb.Sheets[0], 0, 0), c.cellText);
    }
}

TEST(SheetRecords, UsedRangeMergedCellsColumnsAndRows) {
    TXLSWorkbook wb;
    const TSheet& s = ReadOneSheet(wb, [](TBiffWriter& w) {
        // The last row and column are stored plus one: 65536 gives row 65535. The column field is
        // 0, from which 1 must not be subtracted, or the result would wrap or turn negative.
        w.Record(0x0200, TFields().U32(2).U32(65536).U16(1).U16(0).U16(0));
        w.Record(0x00E5, TFields().U16(3).U16(2).U16(2).U16(1).U16(3).U16(0).U16(1).U16(0).U16(0));  // count 3, 2 held
        // The options word 0x1201 holds three settings: bit 0 hidden, bits 8 to 10 the outline
        // level (2 here), and bit 12 collapsed.
        w.Record(0x007D, TFields().U16(1).U16(4).U16(3000).U16(17).U16(0x1201).U16(0));
        w.Record(0x0208, TFields().U16(5).U16(0).U16(7).U16(300).U32(0).U16(0x0140).U16(0x000F));
        // Sixty colours are four more than the 56 that cover the colour indexes 8 to 63, so index
        // 64 is reached by one of the extra entries. The palette is global, not a member of the
        // workbook.
        w.Record(0x0092, [] { TFields f; f.U16(60); for (int i = 0; i < 60; ++i) f.U32(0x010203); return TBytes(f); }());
    });
    EXPECT_EQ(s.FirstRow, 2);
    EXPECT_EQ(s.LastRow, 65535);
    EXPECT_EQ(s.FirstCol, 1);
    EXPECT_EQ(s.LastCol, 0);  // last column + 1 = 0
    ASSERT_EQ(s.MergedCells.size(), 2u);
    // A merged range is stored as first row, last row, first column, last column; the words 2, 2,
    // 1, 3 are therefore columns 1 to 3 of row 2.
    EXPECT_EQ(s.MergedCells[0].Col1, 1);
    EXPECT_EQ(s.MergedCells[0].Row1, 2);
    EXPECT_EQ(s.MergedCells[0].Col2, 3);
    EXPECT_EQ(s.MergedCells[0].Row2, 2);
    ASSERT_EQ(s.ColumnFormats.size(), 1u);
    EXPECT_EQ(s.ColumnFormats[0].Width, 3000);
    EXPECT_TRUE(s.ColumnFormats[0].Hidden);
    EXPECT_EQ(s.ColumnFormats[0].OutlineLevel, 2);
    EXPECT_TRUE(s.ColumnFormats[0].CollapsedOutline);
    ASSERT_EQ(s.RowInfos.size(), 1u);
    EXPECT_EQ(s.RowInfos[0].Height, 300);
    EXPECT_EQ(s.RowInfos[0].HighWord, 0x000F);
    EXPECT_EQ(ExcelPalette[64], 0x010203u);
}

TEST(SheetRecords, UnicodeSheetNamesAndDateMode) {
    TBiffWriter w;
    std::u16string name(20, u'表');
    w.Bof8(0x0005).Record(0x0022, TFields().U16(1));
    // The length 20 counts characters, although the flag 1 makes the name 40 bytes long.
    w.Record(0x0085, TFields().U32(0).U8(0).U8(0).U8(20).U8(1).Wide(name));
    w.Eof().Bof8(0x0010).Eof();
    TXLSWorkbook wb;
    ReadStream(wb, w.Bytes());
    EXPECT_EQ(wb.Sheets[0].WideName(), name);
    EXPECT_TRUE(wb.Date1904);
}

TEST(SheetRecords, SettingsAreKeptAsStored) {
    TXLSWorkbook wb;
    const TSheet& s = ReadOneSheet(wb, [](TBiffWriter& w) {
        w.Record(ridCalcMode, TFields().U16(0xFFFF));
        w.Record(ridHeader, TFields().U16(3).U8(0).Raw("Top"));
        w.Record(ridFooter, TFields());  // empty: no footer
        w.Record(ridHorizontalPageBreaks, TFields().U16(2).U16(5).U16(0).U16(255).U16(9).U16(0).U16(255));
        // Position, size, options, then the selected tab. The options 0x0038 are the three bits
        // 0x08, 0x10 and 0x20 for the two scroll bars and the tabs.
        w.Record(ridWindow1, TFields().U16(1).U16(2).U16(300).U16(400).U16(0x0038).U16(3));
        w.Record(ridWriteAccess, TFields().Raw("ignored in BIFF8"));
        w.Record(ridGuts, TFields().U16(10).U16(20).U16(2).U16(3));
        // 0x0441 is 0x0400 for outline symbols, 0x0040 for row sums below and 0x0001 for automatic
        // breaks.
        w.Record(ridWsBool, TFields().U16(0x0441));
        w.Record(ridHideObj, TFields().U16(2));
        // A zoom of 3/4, or 75 percent, which the WINDOW2 record further down replaces with its
        // own 150. The order of the two records matters here.
        w.Record(ridScl, TFields().U16(3).U16(4));
        w.Record(ridSetup, TFields().U16(9).U16(80).U16(2).Zeros(4).U16(0x0003).U16(300).Zeros(2).F64(0.5).F64(0.25).U16(3));
        w.Record(ridWindow2, TFields().U16(0x0016).Zeros(8).U16(60).U16(150).Zeros(4));
        // Bit 15 marks a built-in style. The record's bytes are kept as they are, 00 80 03 FF, so
        // byte 2 is the 3 checked at the end.
        w.Record(ridStyle, TFields().U16(0x8000).U8(3).U8(0xFF));
        w.Record(ridStyle, TFields().U16(0x0010).U16(0));  // a user style: not kept
    });
    EXPECT_EQ(wb.OptionsDialog.CalcMode, cmAutoExTables);
    EXPECT_EQ(s.PrintSettings.Header, "Top");
    EXPECT_EQ(s.PrintSettings.Footer, "");
    ASSERT_EQ(s.PrintSettings.HorizPagebreaks.size(), 2u);
    EXPECT_EQ(wb.Workbook.Width, 300);
    EXPECT_EQ(wb.Workbook.SelectedTab, 3);
    EXPECT_EQ(wb.Workbook.Options, woHScroll | woVScroll | woTabs);
    EXPECT_EQ(wb.UserName, "");
    EXPECT_EQ(s.RowGutter, 10);
    EXPECT_EQ(s.ColOutlineLevels, 3);
    EXPECT_EQ(s.WorkspaceOptions, woShowAutoBreaks | woRowSumsBelow | woOutlineSymbols);
    EXPECT_EQ(wb.OptionsDialog.ShowObjects, static_cast<TShowObjects>(2));
    EXPECT_EQ(s.PrintSettings.ScalingFactor, 80);
    EXPECT_EQ(s.PrintSettings.Options, psoLeftToRight | psoPortrait);
    EXPECT_EQ(s.PrintSettings.Resolution, 300);
    EXPECT_EQ(s.PrintSettings.Copies, 3);
    EXPECT_DOUBLE_EQ(s.PrintSettings.FooterMargin, 0.25);
    EXPECT_EQ(s.Zoom, 150);  // WINDOW2 after SCL
    EXPECT_EQ(s.ZoomPreview, 60);
    EXPECT_EQ(s.Options, soGridlines | soRowColHeadings | soShowZeros);
    ASSERT_EQ(wb.Styles.size(), 1u);
    EXPECT_EQ(wb.Styles[0][2], 3);
}

// A comment is spread over several records: OBJ gives the object id 7, TXO the text length 5 with
// the text in CONTINUE records, and NOTE the cell. NOTE names id 7 again, which is what joins the
// text to row 4, column 2.
TEST(SheetRecords, CommentsAndHyperlinksAreStored) {
    TXLSWorkbook wb;
    const TSheet& s = ReadOneSheet(wb, [](TBiffWriter& w) {
        w.Record(0x005D, TFields().U16(0x0015).U16(18).U16(0x19).U16(7).Zeros(14).U16(0x000D).U16(22).Zeros(22).U32(0));
        w.Record(0x00EC, TFields().Zeros(8));
        w.Record(0x01B6, TFields().Zeros(10).U16(5).U16(16).Zeros(4));
        // Each CONTINUE record starts with its own width flag, so one text may change from UTF-16
        // to single bytes midway. The third one holds the 16 bytes of formatting announced in TXO
        // and must not be taken as text.
        w.Record(0x003C, TFields().U8(1).Wide(u"He"));
        w.Record(0x003C, TFields().U8(0).Raw("llo"));
        w.Record(0x003C, TFields().Zeros(16));
        w.Record(0x001C, TFields().U16(4).U16(2).U16(0).U16(7));
        // The 8 is a length in bytes and includes the closing zero: three characters and the zero,
        // two bytes each. The zero must not end up in the target.
        w.Record(0x01B8, TFields().U16(1).U16(1).U16(3).U16(3).Zeros(20).U32(0x03).Zeros(16).U32(8).Wide(u"a.b").U16(0));
        w.Number(9, 9, 1);
    });
    ASSERT_EQ(s.Notes.size(), 1u);
    EXPECT_EQ(s.Notes[0].Text, u"Hello");
    EXPECT_TRUE(s.Notes[0].Placed);
    EXPECT_EQ(s.Notes[0].Row, 4);
    EXPECT_EQ(s.Notes[0].Col, 2);
    ASSERT_EQ(s.Hyperlinks.size(), 1u);
    EXPECT_EQ(s.Hyperlinks[0].Target, u"a.b");
    EXPECT_EQ(s.Hyperlinks[0].Key, CellKey(3, 1));
    EXPECT_EQ(NumberAt(s, 9, 9), 1.0);  // the loop goes on after the comment's records
}

// FORMULA record of BIFF5/8: row, col, xf, result, flags, tokens.
TBytes Formula(uint16_t row, uint16_t col, const TBytes& result, uint16_t flags, const TBytes& tokens) {
    // `result` must be exactly 8 bytes, a double or a `Special`, or the fields after it shift. The
    // token length is taken from `tokens`.
    return TFields().U16(row).U16(col).U16(15).Raw(result).U16(flags).U32(0)
        .U16(static_cast<uint32_t>(tokens.size())).Raw(tokens);
}

// A cached result that is no number: 0xFFFF in the last two bytes sets it apart from a double,
// byte 0 gives the kind (0 text in a STRING record, 1 boolean, 2 error, 3 empty text) and byte 2
// the value.
TBytes Special(uint8_t kind, uint8_t value) {
    return TFields().U8(kind).U8(0).U8(value).U8(0).U8(0).U8(0).U16(0xFFFF);
}

TEST(FormulaRecords, CachedResultsOfEveryKind) {
    TXLSWorkbook wb;
    const TSheet& s = ReadOneSheet(wb, [](TBiffWriter& w) {
        TBytes ref = TFields().U8(0x24).U16(0).U16(0);
        w.Record(0x0006, Formula(0, 1, TFields().F64(2.5), 0, ref));
        w.Record(0x0006, Formula(1, 1, Special(1, 1), 0, ref));
        w.Record(0x0006, Formula(2, 1, Special(2, 0x07), 0, ref));
        w.Record(0x0006, Formula(3, 1, Special(3, 0), 0, ref));
        w.Record(0x0006, Formula(4, 1, Special(0, 0), 0, ref));
        w.Record(0x0207, TFields().U16(2).U8(1).Wide(u"好的"));
        w.Record(0x0006, Formula(5, 1, TFields().F64(9), 0, {}));  // no tokens: no cell
        // The next record is a NUMBER, not the STRING this result needs. The formula gives no
        // cell, but the NUMBER must not be swallowed in the search.
        w.Record(0x0006, Formula(6, 1, Special(0, 0), 0, ref));   // no STRING follows
        w.Number(7, 1, 8);
    });
    EXPECT_EQ(static_cast<const TNumberFormulaCell*>(s.Cell(1, 0))->Value, 2.5);
    EXPECT_EQ(static_cast<const TNumberFormulaCell*>(s.Cell(1, 0))->TokenLength, 5u);
    EXPECT_EQ(s.Cell(1, 1)->CellType(), ctBooleanFormula);
    // The file's code 0x07, the division by zero error, is kept as the reader's number 2.
    EXPECT_EQ(static_cast<const TErrorFormulaCell*>(s.Cell(1, 2))->Value, 2);
    EXPECT_EQ(static_cast<const TStringFormulaCell*>(s.Cell(1, 3))->Value(), u"");
    EXPECT_EQ(static_cast<const TStringFormulaCell*>(s.Cell(1, 4))->Value(), u"好的");
    EXPECT_EQ(s.Cell(1, 5), nullptr);
    EXPECT_EQ(s.Cell(1, 6), nullptr);
    EXPECT_EQ(NumberAt(s, 1, 7), 8.0);
}

TEST(FormulaRecords, SharedAndArrayFormulas) {
    TXLSWorkbook wb;
    const TSheet& s = ReadOneSheet(wb, [](TBiffWriter& w) {
        // This token only points to the formula's base cell, row 1, column 0; the real tokens come
        // from the shared formula that follows the first cell.
        TBytes exp = TFields().U8(0x01).U16(1).U16(0);
        // A2:A10 share "the cell one row up": a relative reference of -1 rows.
        w.Record(0x0006, Formula(1, 0, TFields().F64(1), 0x0008, exp));
        // The row offset 0xFFFF is -1 and 0xC000 marks row and column as relative. The token
        // length is 5, so the trailing "xx" is not part of the formula.
        w.Record(0x04BC, TFields().U16(1).U16(9).U8(0).U8(0).U16(0).U16(5)
                             .U8(0x2C).U16(0xFFFF).U16(0xC000).Raw("xx"));
        w.Record(0x0006, Formula(9, 0, TFields().F64(2), 0x0008, exp));
        // An array formula with a number and one with a text result.
        w.Record(0x0006, Formula(0, 3, TFields().F64(6), 0, TFields().U8(0x01).U16(0).U16(3)));
        w.Record(0x0221, TFields().U16(0).U16(0).U8(3).U8(3).Zeros(6).U16(1).U8(0x1E).U16(6));
        w.Record(0x0006, Formula(1, 3, Special(0, 0), 0, TFields().U8(0x01).U16(1).U16(3)));
        w.Record(0x0221, TFields().U16(1).U16(1).U8(3).U8(3).Zeros(6).U16(1).U8(0x1E).U16(6));
        // The text result comes after the ARRAY record, not right after its FORMULA, so the reader
        // has to look past the array to find it.
        w.Record(0x0207, TFields().U16(1).U8(0).Raw("t"));
    });
    // Each cell must get its own converted copy: 0x2C becomes the plain reference 0x24, and the
    // row becomes 0 for row 1 and 8 for row 9, with the relative bits kept.
    for (uint32_t row : {1u, 9u}) {
        auto* cell = static_cast<const TNumberFormulaCell*>(s.Cell(0, row));
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(cell->TokenLength, 5u);
        EXPECT_EQ(cell->Tokens[0], 0x24);
        EXPECT_EQ(GetWord(cell->Tokens + 1), row - 1);
        EXPECT_EQ(GetWord(cell->Tokens + 3), 0xC000u);
    }
    ASSERT_EQ(s.Cell(3, 0)->CellType(), ctArrayFormula);
    EXPECT_EQ(static_cast<const TArrayFormulaCell*>(s.Cell(3, 0))->Value, 6.0);
    // The length covers the whole ARRAY record: 6 bytes of range, 6 zeros, 2 of token length and 3
    // of tokens make 17.
    EXPECT_EQ(static_cast<const TArrayFormulaCell*>(s.Cell(3, 0))->ArrayLength, 17u);
    ASSERT_EQ(s.Cell(3, 1)->CellType(), ctStringFormula);
    EXPECT_EQ(static_cast<const TStringFormulaCell*>(s.Cell(3, 1))->Value(), u"t");
}

TEST(FormulaRecords, SharedFormulaConversionOfOlderFilesAndUnknownTokens) {
    // BIFF5 relative area: rows with their relative bits, 8-bit columns.
    TBytes tokens = TFields().U8(0x2D).U16(0xC000 | 0xFF).U16(0x8000 | 0x01).U8(0xFE).U8(5);
    // The base cell is column 10, row 20. Row offset 0xFF is -1 and gives 19, 0x01 gives 21, and
    // column offset 0xFE is -2 and gives 8. The second corner lacks the bit 0x4000, so its column
    // is absolute and stays 5.
    ConvertSharedFormula(false, tokens.data(), static_cast<uint32_t>(tokens.size()), 10, 20);
    EXPECT_EQ(tokens[0], 0x25);
    EXPECT_EQ(GetWord(tokens.data() + 1), 0xC000u | 19);
    EXPECT_EQ(GetWord(tokens.data() + 3), 0x8000u | 21);
    EXPECT_EQ(tokens[5], 8);
    EXPECT_EQ(tokens[6], 5);
    // An unknown token ends the walk without failing it.
    TBytes odd = TFields().U8(0x18).U8(0x2C).U16(0).U16(0);
    TBytes before = odd;
    // The length of an unknown token is not known, so nothing after it can be found reliably; the
    // 0x2C behind it must stay unconverted.
    ConvertSharedFormula(true, odd.data(), static_cast<uint32_t>(odd.size()), 1, 1);
    EXPECT_EQ(odd, before);
}

}  // namespace
