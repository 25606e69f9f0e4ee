// The shared routines, the cell storage, the shared string table and the
// record loop.

#include "ReaderTestUtil.h"
#include "XLSReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// Tests the reader from the bottom up: value decoding, the sparse cell storage, the shared string
// table, then whole workbooks put through the record loop. Input is assembled in memory by writer
// helpers, so a test controls each record, its order and where the stream is cut. The lower tests
// call a routine or class directly, while the later ones read a stream into a TXLSWorkbook and
// look at its sheets, charts or error text. Cells are addressed column first when they are looked
// up, but records and the writer's Number put the row first.
TEST(BiffRoutines, HashErrorCodesRkAndKeys) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(CalcStringHash(abc, 3), 0x8822);
    EXPECT_EQ(CalcStringHash(abc, 0), 0);
    // Known codes map to 1 through 7; an unknown one such as 0x99 gives 0, which no real error
    // uses.
    const std::pair<uint8_t, uint8_t> errors[] = {{0x00, 1}, {0x07, 2}, {0x0F, 3}, {0x17, 4},
                                                  {0x1D, 5}, {0x24, 6}, {0x2A, 7}, {0x99, 0}};
    for (auto [code, index] : errors) EXPECT_EQ(ErrorCodeToIndex(code), index) << int(code);
    // Bit 0 of an RK value means divide by 100 and bit 1 means a signed 30-bit integer. 0x322
    // shifted right by two is 200, 0x323 is the same 200 divided to 2, and 0x405EC001 holds the
    // double 123 and yields 1.23.
    const std::pair<uint32_t, double> rks[] = {{0x3FF00000, 1.0}, {0x3FF00001, 0.01}, {0x00000322, 200},
                                               {0x00000323, 2},   {0xFFFFFFFE, -1},   {0x405EC001, 1.23}};
    for (auto [rk, value] : rks) EXPECT_DOUBLE_EQ(DecodeRK(rk), value) << std::hex << rk;
    // The key keeps eight bits of the column, so 300 wraps to 300 - 256 = 44. Callers have to keep
    // columns below 256 themselves.
    EXPECT_EQ(CellKey(300, 1), CellKey(44, 1));
    // Positions count from 1, and a missing character gives -1 rather than 0.
    EXPECT_EQ(CPos('b', "abc"), 2);
    EXPECT_EQ(CPos('z', "abc"), -1);
}

TEST(BiffRoutines, BiffStringsByVersion) {
    const uint8_t flagged[] = {0x00, 'a', 'b', 'c'};
    const uint8_t bare[] = {'a', 'b', 'c'};
    // Text of the older version may come with or without a leading option byte of 0; both forms
    // must give the same three characters.
    EXPECT_EQ(BIFFStrToWide(xvExcel50, flagged, 3, flagged + 4, 1252), u"abc");
    EXPECT_EQ(BIFFStrToWide(xvExcel50, bare, 3, bare + 3, 1252), u"abc");
    const uint8_t wide[] = {0x01, 'h', 0, 'i', 0};
    EXPECT_EQ(BIFFStrToWide(xvExcel97, wide, 2, wide + 5, 1252), u"hi");
    // 8-bit BIFF8 text is Latin-1 whatever the system code page.
    const uint8_t latin[] = {0x00, 0xE9};
    // Under code page 936 the byte 0xE9 would begin a two-byte character, so a result of é shows
    // that the code page was not consulted.
    EXPECT_EQ(BIFFStrToWide(xvExcel97, latin, 1, latin + 2, 936), u"é");
    // Earlier versions decode through the code page.
    const uint8_t gbk[] = {0xD6, 0xD0};
    // The length counts bytes here: two bytes make one character.
    EXPECT_EQ(BIFFStrToWide(xvExcel50, gbk, 2, gbk + 2, 936), u"中");
    // A length past the end is cut there.
    EXPECT_EQ(BIFFStrToWide(xvExcel97, wide, 200, wide + 5, 1252), u"hi");
}

TEST(CellStorage, FindPutReplaceAndClear) {
    TCellStorage storage;
    EXPECT_EQ(storage.Find(CellKey(3, 7)), nullptr);
    // Cells are made in the storage's own arena and then linked in with Put; creating one does not
    // make it findable.
    auto* blank = storage.Arena().New<TBlankCell>(CellKey(3, 7), 15);
    storage.Put(CellKey(3, 7), blank);
    EXPECT_EQ(storage.Find(CellKey(4, 7)), nullptr);   // level-3 block exists, slot empty
    EXPECT_EQ(storage.Find(CellKey(3, 300)), nullptr); // level-1 block exists, level 2 not
    storage.Put(CellKey(3, 7), blank);                  // the same cell again: nothing freed
    EXPECT_EQ(storage.Find(CellKey(3, 7)), blank);
    // A BIFF2 number (XF -1) over it takes over its format.
    auto* number = storage.Arena().New<TFloatCell>(CellKey(3, 7), -1, 2.5);
    storage.Put(CellKey(3, 7), number);
    ASSERT_EQ(storage.Find(CellKey(3, 7)), number);
    // The number was built with format -1, so 15 can only have come from the blank cell it
    // replaced.
    EXPECT_EQ(number->FormatIndex(), 15);
    EXPECT_EQ(storage.CellCount(), 1u);
    // Row 65535 is the last possible row, far from row 7, so the visit has to cross empty blocks
    // without reporting anything for them.
    storage.Put(CellKey(200, 65535), storage.Arena().New<TBlankCell>(CellKey(200, 65535), 0));
    std::vector<uint32_t> keys;
    storage.ForEach([&](const TCell& c) { keys.push_back(c.Key); });
    EXPECT_EQ(keys, (std::vector<uint32_t>{CellKey(3, 7), CellKey(200, 65535)}));
    storage.Clear();
    EXPECT_EQ(storage.Find(CellKey(3, 7)), nullptr);
    EXPECT_EQ(storage.CellCount(), 0u);
}

// Rows whose cells lie in the first 16 columns, rows that gain a cell
// beyond them later, and rows that begin beyond them: every cell is found
// where it was put, no other, and visited in key order.
TEST(CellStorage, RowsOfTheFirstColumnsAndBeyondKeepEveryCell) {
    const std::vector<std::vector<uint32_t>> rows = {
        {3, 15, 0},           // the first 16 columns only
        {3, 15, 200, 16, 0},  // a cell beyond them after the first ones
        {40, 2, 255, 17},     // beyond them first
        {16},
        {0},
    };
    TCellStorage storage;
    std::vector<uint32_t> expected;
    for (uint32_t row = 0; row < rows.size(); ++row)
        for (const uint32_t col : rows[row]) {
            // Rows are spread 300 apart, giving 0, 300, 600, 900 and 1200, so that they do not
            // share one small block of neighbouring rows.
            const uint32_t key = CellKey(col, row * 300);
            // The value encodes its place: column 15 of the second row holds 15.1. A cell returned
            // for the wrong position is therefore noticed, not just a missing one.
            storage.Put(key, storage.Arena().New<TFloatCell>(key, 15, col + row / 10.0));
            expected.push_back(key);
        }
    // All 256 columns of each row are probed, so a cell that shows up in a column where none was
    // put fails as well.
    for (uint32_t row = 0; row < rows.size(); ++row)
        for (uint32_t col = 0; col < 256; ++col) {
            const TCell* cell = storage.Find(CellKey(col, row * 300));
            const bool put = std::find(rows[row].begin(), rows[row].end(), col) != rows[row].end();
            ASSERT_EQ(cell != nullptr, put) << row << " " << col;
            if (put) {
                EXPECT_EQ(static_cast<const TFloatCell*>(cell)->Value, col + row / 10.0);
            }
        }
    // Cells were put in mixed column order, so the expected keys are sorted before they are
    // compared with the visiting order.
    std::sort(expected.begin(), expected.end());
    std::vector<uint32_t> visited;
    storage.ForEach([&](const TCell& c) { visited.push_back(c.Key); });
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(storage.CellCount(), expected.size());
}

TEST(CellStorage, CellsInManyArenaBlocksAreFoundAndVisitedInKeyOrder) {
    // 65,536 rows of 10 cells fill many arena blocks; a copy larger than a
    // block lies between them.
    TCellStorage storage;
    std::vector<uint8_t> large(3 << 20, 7);
    for (uint32_t row = 0; row < 65536; ++row) {
        // The large copy is made halfway, before row 30000 gets its cells. Rows 29999 and 30000,
        // checked below, lie on either side of it.
        if (row == 30000) {
            ASSERT_EQ(storage.Arena().Copy(large.data(), large.size())[large.size() - 1], 7);
        }
        // Columns run downward from 250 to 241, so insertion order within a row is the reverse of
        // key order and the visit cannot pass by following insertion.
        for (uint32_t col = 250; col > 240; --col)
            storage.Put(CellKey(col, row), storage.Arena().New<TFloatCell>(CellKey(col, row), 15, row + col / 1000.0));
    }
    EXPECT_EQ(storage.CellCount(), 655360u);
    for (uint32_t row : {0u, 29999u, 30000u, 65535u}) {
        const TCell* cell = storage.Find(CellKey(247, row));
        ASSERT_NE(cell, nullptr) << row;
        // Exact comparison works because 247 / 1000.0 and the literal 0.247 round to the same
        // double.
        EXPECT_EQ(static_cast<const TFloatCell*>(cell)->Value, row + 0.247);
    }
    uint32_t previous = 0, visited = 0;
    bool ordered = true;
    storage.ForEach([&](const TCell& c) {
        // Strictly greater also rules out a cell visited twice. The first visit has no predecessor
        // and is let through.
        ordered = ordered && (visited == 0 || c.Key > previous);
        previous = c.Key;
        ++visited;
    });
    EXPECT_TRUE(ordered);
    EXPECT_EQ(visited, 655360u);
    // A cell the storage's arena did not make is refused, and nothing changes.
    TFloatCell stranger(CellKey(1, 1), 15, 1);
    EXPECT_THROW(storage.Put(CellKey(1, 1), &stranger), std::logic_error);
    EXPECT_EQ(storage.Find(CellKey(1, 1)), nullptr);
    EXPECT_EQ(storage.CellCount(), 655360u);
}

// An SST record and its CONTINUE records.
TBytes SstStream(const std::vector<TBytes>& parts, uint32_t count) {
    TBiffWriter w;
    TFields first;
    // An SST body starts with two counts, total and unique strings; the tests use the same number
    // for both. Only the first part carries them, the others become CONTINUE bodies as they are.
    first.U32(count).U32(count).Raw(parts[0]);
    w.Record(0x00FC, first);
    for (size_t i = 1; i < parts.size(); ++i) w.Record(0x003C, parts[i]);
    // An EOF record follows the table so that a test can check where the reader stopped.
    w.Record(0x000A, {});
    return w.Bytes();
}

// The stream belongs to the caller, who can go on reading from it afterwards. ReadSST starts at
// the SST record's own header, as nothing has consumed it here.
void ReadSst(TSST2& sst, const TBytes& bytes, TXLSStream& stream) {
    stream.OpenData(bytes);
    sst.ReadSST(stream);
}

TEST(SharedStrings, ReadsPlainSplitRichAndExtendedStrings) {
    TSST2 sst;
    TXLSStream stream;
    // "ab" 8-bit; "cdéf" whose 8-bit characters go on in a UTF-16 part;
    // "gh" with two runs and 3 bytes of extended data that cross a record;
    // an empty string; "中文" in UTF-16 up to the record's last byte; "ijk"
    // whose head is cut by the record's end.
    TBytes first = TFields().U16(2).U8(0).Raw("ab").U16(4).U8(0).Raw("cd");
    // The leading 1 is the option byte repeated at the start of a continued string, here switching
    // to UTF-16. Option 12 is 4 + 8, extended data plus formatting runs. Two runs take 8 bytes, of
    // which 6 fit here and 2 open the next part.
    TBytes second = TFields().U8(1).Wide(u"é中").U16(2).U8(12).U16(2).U32(3).Raw("gh").Zeros(6);
    TBytes third = TFields().Zeros(2).Zeros(3).U16(0).U8(0).U16(2).U8(1).Wide(u"中文");
    // The final 3 is a string's length alone. Its option byte comes first in the next part, and
    // there it belongs to the head and is not a repeated one.
    TBytes fourth = TFields().U16(3).U8(0).Raw("hij").U16(3);
    TBytes fifth = TFields().U8(0).Raw("ijk").Raw("PAD");
    ReadSst(sst, SstStream({first, second, third, fourth, fifth}, 7), stream);
    ASSERT_EQ(sst.Count(), 7);
    EXPECT_EQ(sst.GetWideString(0), u"ab");
    EXPECT_EQ(sst.GetWideString(1), u"cdé中");
    // A string that mixes both widths is stored as UTF-16 throughout, so its width bit is set
    // although its head said 8-bit.
    EXPECT_EQ(sst.Entry(1).Options & 1, 1);
    EXPECT_EQ(sst.GetWideString(2), u"gh");
    EXPECT_EQ(sst.GetWideString(3), u"");
    EXPECT_EQ(sst.GetWideString(4), u"中文");
    EXPECT_EQ(sst.Entry(4).Options & 1, 1);
    EXPECT_EQ(sst.GetString(4), "中文");
    EXPECT_EQ(sst.GetWideString(5), u"hij");
    EXPECT_EQ(sst.GetWideString(6), u"ijk");
    // The stream is left after the last record read, padding included.
    TBIFFHeader next;
    ASSERT_TRUE(stream.ReadHeader(next));
    EXPECT_EQ(next.Id, 0x000A);
}

TEST(SharedStrings, DamagedTablesRaise) {
    struct TCase {
        const char* what;
        std::vector<TBytes> parts;
        std::string message;
    };
    // The third case differs from a permitted switch of width in its continuation byte: 1 is
    // accepted in the test above, 5 is refused. The first case promises 50 characters, holds 2 and
    // has no record to go on with.
    const std::vector<TCase> cases = {
        {"characters past the last record", {TFields().U16(50).U8(0).Raw("ab")}, "CONTINUE record is missing in SST"},
        {"bad option byte", {TFields().U16(1).U8(2).Raw("a")}, "STT: Unhandled string type in Read (02) # 1"},
        {"unicode part in compressed string", {TFields().U16(4).U8(0).Raw("ab"), TFields().U8(5).Raw("cd")},
         "SST split error: unicode part in compressed string."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSST2 sst;
        TXLSStream stream;
        try {
            ReadSst(sst, SstStream(c.parts, 1), stream);
            // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test function.
            ADD_FAILURE() << "no error";
        } catch (const EXLSError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(SharedStrings, AddStringReusesOnlyEqualEntries) {
    TSST2 sst;
    EXPECT_EQ(sst.AddString("abc"), 0);
    EXPECT_EQ(sst.AddString("ab"), 1);  // a prefix is another string
    EXPECT_EQ(sst.AddString("abc"), 0);
    // Two adds of "abc" give it two references, while the total counts all three calls made so
    // far, including "ab".
    EXPECT_EQ(sst.Entry(0).RefCount, 2u);
    EXPECT_EQ(sst.TotalCount, 3u);
    EXPECT_EQ(sst.AddWideString(u"中文"), 2);
    EXPECT_EQ(sst.AddWideString(u"中文"), 2);
    // Narrow and wide text share one table: the wide "ab" finds the entry that was added as 8-bit.
    EXPECT_EQ(sst.AddWideString(u"ab"), 1);
    EXPECT_EQ(sst.AddString("\xE9"), 3);
    EXPECT_EQ(sst.GetWideString(3), u"é");
    try {
        sst.GetWideString(9);
        ADD_FAILURE();
    } catch (const EXLSError& e) {
        // The message gives the requested index, then the number of entries, which is 4 by now.
        EXPECT_STREQ(e.what(), "SST index out of range (9:4)");
    }
}

TEST(RecordReader, NamesSheetsInOrderAndStopsAfterTheLastEof) {
    TBiffWriter w;
    // Names are listed apart from the substreams and matched to them in order. The chart sheet
    // uses up the second name but goes to InFileCharts, so "B" becomes sheet index 1.
    w.Bof8(0x0005).BoundSheet8("A").BoundSheet8("Chart", 2).BoundSheet8("B").Eof();
    w.Bof8(0x0010).Number(0, 0, 1).Eof();
    w.Bof8(0x0020).Record(0x1001, TFields().U16(1)).Eof();  // a chart sheet
    w.Bof8(0x0010).Number(0, 0, 2);
    // Records whose id ends in 0x09 but that are no BOF (BITMAP, USERBVIEW).
    w.Record(0x00E9, TFields().U16(0x0010).Zeros(10)).Record(0x01A9, TFields().U16(0x0010).Zeros(6));
    w.Eof();
    w.Number(5, 5, 5);  // after the last EOF: not read
    TXLSWorkbook wb;
    ReadStream(wb, w.Bytes());
    ASSERT_EQ(wb.Sheets.Count(), 2);
    EXPECT_EQ(wb.Sheets[0].Name(), "A");
    EXPECT_EQ(wb.Sheets[1].Name(), "B");
    EXPECT_EQ(NumberAt(wb.Sheets[1], 0, 0), 2.0);
    ASSERT_EQ(wb.InFileCharts.size(), 1u);
    EXPECT_EQ(wb.InFileCharts[0].Name, u"Chart");
    EXPECT_EQ(wb.InFileCharts[0].Records.size(), 20u + 6 + 4);  // BOF, record, EOF
}

TEST(RecordReader, SheetNamesFollowTheBofOffsetsWhereTheyAreGiven) {
    // A module listed between two worksheets has no substream of its own.
    auto boundSheet = [](uint32_t offset, std::string_view name, uint8_t type) {
        return TFields().U32(offset).U8(0).U8(type).U8(static_cast<uint32_t>(name.size())).U8(0).Raw(name);
    };
    TBiffWriter head;
    head.Bof8(0x0005);
    // Each BOUNDSHEET takes 4 header and 12 body bytes. With the 20-byte BOF already written, the
    // globals end at 20 + 48 + 4 = 72, and the second sheet starts 24 bytes later at 96.
    const size_t globals = head.Size() + 3 * (4 + 12) + 4;  // three BOUNDSHEETs of 4-letter names, EOF
    const uint32_t first = static_cast<uint32_t>(globals), second = first + 20 + 4;
    // No BOF starts at 0x7777. Matching by order alone would give the second worksheet the name
    // "Modl".
    head.Record(0x0085, boundSheet(first, "Aaaa", 0)).Record(0x0085, boundSheet(0x7777, "Modl", 6));
    head.Record(0x0085, boundSheet(second, "Bbbb", 0)).Eof();
    // The offsets were computed before the records were written; this stops the test if the
    // arithmetic and the written size disagree.
    ASSERT_EQ(head.Size(), globals);
    head.Bof8(0x0010).Eof().Bof8(0x0010).Number(0, 0, 1).Eof();
    TXLSWorkbook wb;
    ReadStream(wb, head.Bytes());
    ASSERT_EQ(wb.Sheets.Count(), 2);
    EXPECT_EQ(wb.Sheets[0].Name(), "Aaaa");
    EXPECT_EQ(wb.Sheets[1].Name(), "Bbbb");
}

TEST(RecordReader, SingleSheetFilesOfEveryOldVersion) {
    // Plain BIFF2 to BIFF4 files; the BIFF4 one holds an embedded chart,
    // which no drawing record announced.
    struct TCase { uint16_t bofId; TExcelVersion version; };
    for (TCase c : {TCase{0x0009, xvExcel21}, TCase{0x0209, xvExcel30}, TCase{0x0409, xvExcel40}}) {
        SCOPED_TRACE(c.bofId);
        TBiffWriter w;
        w.Record(c.bofId, TFields().U16(0).U16(0x0010));
        w.Record(0x0003, TFields().U16(1).U16(2).Zeros(3).F64(4.5));      // BIFF2 NUMBER
        // 65535 must come back positive, so the integer is read as unsigned.
        w.Record(0x0002, TFields().U16(2).U16(2).Zeros(3).U16(65535));    // BIFF2 INTEGER
        if (c.version == xvExcel40) {
            w.Record(0x0809, TFields().U16(0x0500).U16(0x0020).Zeros(4)).Record(0x1001, TFields().U16(0)).Eof();
            // This cell follows the embedded chart's EOF, so it is found only if that EOF closes
            // the chart and not the sheet.
            w.Record(0x0203, TFields().U16(3).U16(2).U16(15).F64(7));
        }
        if (c.version == xvExcel21) {
            w.Record(0x0001, TFields().U16(4).U16(1).Zeros(3));                  // BLANK
            // The final 1 marks the value as an error code, not a boolean. 0x2A is stored as its
            // index, 7.
            w.Record(0x0005, TFields().U16(4).U16(2).Zeros(3).U8(0x2A).U8(1));   // BOOLERR: #N/A
        }
        w.Eof();
        w.Number(9, 9, 9);
        TXLSWorkbook wb;
        ReadStream(wb, w.Bytes(), TContainer::Plain);
        EXPECT_EQ(wb.Version(), c.version);
        ASSERT_EQ(wb.Sheets.Count(), 1);
        EXPECT_EQ(wb.Sheets[0].Name(), "Sheet 2");  // sheet 1 was the new workbook's
        EXPECT_EQ(NumberAt(wb.Sheets[0], 2, 1), 4.5);
        EXPECT_EQ(NumberAt(wb.Sheets[0], 2, 2), 65535.0);
        // BIFF2 cell records name no XF, which shows as format -1.
        EXPECT_EQ(wb.Sheets[0].Cell(2, 1)->FormatIndex(), -1);
        EXPECT_EQ(wb.Sheets[0].Cell(9, 9), nullptr);
        if (c.version == xvExcel40) {
            EXPECT_EQ(NumberAt(wb.Sheets[0], 2, 3), 7.0);
            EXPECT_EQ(wb.Sheets[0].InFileCharts.size(), 1u);
        }
        if (c.version == xvExcel21) {
            EXPECT_EQ(wb.Sheets[0].Cell(1, 4)->CellType(), ctBlank);
            const TCell* error = wb.Sheets[0].Cell(2, 4);
            ASSERT_EQ(error->CellType(), ctError);
            EXPECT_EQ(static_cast<const TErrorCell*>(error)->Value, 7);
        }
    }
}

TEST(RecordReader, FailuresAndTheirMessages) {
    struct TCase {
        const char* what;
        TBytes stream;
        TContainer container;
        std::string message;
    };
    TBiffWriter encrypted;
    // Record numbers in the messages count from 0 at the first BOF: CODEPAGE is 1 and the password
    // record is 2.
    encrypted.Bof8(0x0005).Record(0x0042, TFields().U16(1200)).Record(0x002F, TFields().U16(0).Zeros(4)).Eof();
    TBiffWriter cellInGlobals;
    cellInGlobals.Bof8(0x0005).Number(0, 0, 1).Eof();
    TBiffWriter unnamed;  // two substreams, one name
    unnamed.Bof8(0x0005).BoundSheet8("A").Eof().Bof8(0x0010).Bof8(0x0040);
    TBiffWriter bigBof;
    bigBof.Record(0x0809, TBytes(300, 0));
    TBiffWriter biff4Workbook;
    biff4Workbook.Record(0x0409, TFields().U16(0).U16(0x0100)).Eof();
    TBiffWriter noBof;
    noBof.Record(0x00E9, TFields().U16(0x0600).U16(0x0005));
    // Cut-off streams: each would read as a complete workbook with fewer cells.
    TBiffWriter cutSheet;
    cutSheet.Bof8(0x0005).BoundSheet8("Bill").Eof().Bof8(0x0010).Number(0, 0, 1).Number(1, 0, 2);
    TBytes cutRecord = cutSheet.Bytes();
    // The last NUMBER loses its final 5 bytes, so its header promises more than the stream holds.
    // The expected message is the same as for a sheet that stops between records.
    cutRecord.resize(cutRecord.size() - 5);
    TBiffWriter cutGlobals;
    cutGlobals.Bof8(0x0005).BoundSheet8("Bill");
    TBiffWriter cutChart;
    // A chart sheet is collected as a whole from its BOF, so the error names record 3, that BOF,
    // and not the record after which the data ran out.
    cutChart.Bof8(0x0005).BoundSheet8("Pie", 2).Eof().Bof8(0x0020).Record(0x1001, TFields().U16(1));
    TBiffWriter cutPlain;
    cutPlain.Record(0x0209, TFields().U16(0).U16(0x0010)).Record(0x0003, TFields().U16(1).U16(2).Zeros(3).F64(4.5));
    TBiffWriter cutBeforeSheet;  // cut right after an EOF: the second sheet's BOF lies beyond the end
    // The second entry points to offset 4000, well past the end of this short stream. The globals
    // and the first sheet are complete, so only that offset reveals the loss.
    cutBeforeSheet.Bof8(0x0005).BoundSheet8("One").Record(
        0x0085, TFields().U32(4000).U8(0).U8(0).U8(3).U8(0).Raw("Two")).Eof();
    cutBeforeSheet.Bof8(0x0010).Number(0, 0, 1).Eof();
    TBiffWriter moduleLast;  // a module listed last has no substream: not a cut
    // The offset lies past the end here too, but type 6 marks a module, and the file must read
    // without an error.
    moduleLast.Bof8(0x0005).BoundSheet8("One").Record(
        0x0085, TFields().U32(4000).U8(0).U8(6).U8(3).U8(0).Raw("Mod")).Eof();
    moduleLast.Bof8(0x0010).Number(0, 0, 1).Eof();
    const TCase cases[] = {
        {"encrypted", encrypted.Bytes(), TContainer::Workbook, "Error on reading record # 2\rFile is password protected"},
        {"cell outside a worksheet", cellInGlobals.Bytes(), TContainer::Workbook,
         "Error on reading record # 1\rCell record outside a worksheet"},
        {"sheet without a name", unnamed.Bytes(), TContainer::Workbook,
         "Error on reading record # 4\rSubstream 2 has no sheet name"},
        {"BOF too long", bigBof.Bytes(), TContainer::Workbook, "Invalid BOF size"},
        {"no BOF", noBof.Bytes(), TContainer::Workbook, "BOF is missing in file"},
        {"BIFF4 workbook", biff4Workbook.Bytes(), TContainer::Plain,
         "BIFF4 workbooks of several sheets are not supported"},
        {"empty plain file", {}, TContainer::Plain, "BOF is missing in file"},
        {"sheet without its EOF", cutSheet.Bytes(), TContainer::Workbook, "The sheet \"Bill\" ends before its end record"},
        {"record cut by the end", cutRecord, TContainer::Workbook, "The sheet \"Bill\" ends before its end record"},
        {"globals without their EOF", cutGlobals.Bytes(), TContainer::Book, "The workbook globals end before their end record"},
        {"chart sheet without its EOF", cutChart.Bytes(), TContainer::Workbook,
         "Error on reading record # 3\rThe chart sheet \"Pie\" ends before its end record"},
        {"single-sheet file without its EOF", cutPlain.Bytes(), TContainer::Plain,
         "The sheet \"Sheet 2\" ends before its end record"},
        {"stream cut before a sheet", cutBeforeSheet.Bytes(), TContainer::Workbook,
         "The sheet \"Two\" is missing: the stream ends before it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh workbook, so a failed read cannot affect the next one.
        TXLSWorkbook wb;
        EXPECT_EQ(ReadError(wb, c.stream, c.container), c.message);
    }
    TXLSWorkbook withModule;
    ReadStream(withModule, moduleLast.Bytes());
    EXPECT_EQ(NumberAt(withModule.Sheets[0], 0, 0), 1.0);
    TCompoundWriter other;
    // The stream name is matched by case: "WORKBOOK" is not taken for "Workbook". The contents
    // would raise the password error if they were read, so the message shows they were not.
    other.Stream(u"WORKBOOK", encrypted.Bytes());
    TXLSWorkbook wb;
    try {
        wb.ReadData(other.Build());
        ADD_FAILURE();
    } catch (const EXLSError& e) {
        EXPECT_STREQ(e.what(), "File is not a Excel Workbook");
    }
}

TEST(RecordReader, PrefersWorkbookOverBookAndSkipsOverlongRecords) {
    TBytes book = Biff8Workbook({"Old"}, [](TBiffWriter&, int) {});
    TBytes workbook = Biff8Workbook({"New"}, [](TBiffWriter& w, int) {
        // One byte over the limit of 8224. The cell after it is read only if the skip covers the
        // whole body and lands on the next header.
        w.Record(0x1234, TBytes(8225, 0x77));  // longer than MaxRecSize: skipped whole
        w.Number(1, 1, 3);
    });
    TCompoundWriter cw;
    // Book is added first, so the choice depends on the stream's name and not on its place in the
    // container.
    cw.Stream(u"Book", book).Stream(u"Workbook", workbook);
    TXLSWorkbook wb;
    wb.ReadData(cw.Build());
    EXPECT_EQ(wb.Version(), xvExcel97);
    EXPECT_EQ(wb.MaxRecSize(), 8224u);
    EXPECT_EQ(wb.Sheets[0].Name(), "New");
    EXPECT_EQ(NumberAt(wb.Sheets[0], 1, 1), 3.0);
}

TEST(RecordReader, ReportsProgress) {
    TBytes stream = Biff8Workbook({"S"}, [](TBiffWriter& w, int) {
        // These cells make the stream long enough for two reports between the opening 0 and the
        // closing 100.
        for (int i = 0; i < 246; ++i) w.Number(static_cast<uint16_t>(i), 0, i);
    });
    TXLSWorkbook wb;
    std::vector<int> values;
    wb.OnProgress = [&](void*, int value) { values.push_back(value); };
    ReadStream(wb, stream);
    ASSERT_EQ(values.size(), 4u);  // 250 records after the first BOF
    EXPECT_EQ(values.front(), 0);
    EXPECT_GT(values[1], 0);
    EXPECT_LT(values[2], 100);
    EXPECT_EQ(values.back(), 100);
}

TEST(Workbook, DefaultsAndSettings) {
    TXLSWorkbook wb;
    EXPECT_EQ(wb.Sheets.Count(), 1);
    EXPECT_EQ(wb.Sheets[0].Name(), "Sheet 1");
    EXPECT_EQ(wb.Fonts.Count(), 5);
    EXPECT_EQ(wb.Formats.Count(), 1);
    EXPECT_EQ(wb.Version(), xvExcel97);
    wb.SetVersion(xvExcel50);
    // The record size limit follows the version: 2080 here, 8224 for xvExcel97.
    EXPECT_EQ(wb.MaxRecSize(), 2080u);
    wb.SetCodepage(0);
    EXPECT_EQ(wb.Codepage(), 1252);
    // The palette is a global shared by all workbooks, and constructing another one puts the
    // defaults back. Colours changed by hand do not survive that.
    ExcelPalette[8] = 0x123456;
    TXLSWorkbook other;
    EXPECT_EQ(ExcelPalette[8], DefaultExcelPalette[8]);
    // Reading twice gives the same workbook.
    TBytes stream = Biff8Workbook({"X", "Y"}, [](TBiffWriter& w, int i) { w.Number(0, 0, i); });
    ReadStream(wb, stream);
    // A read replaces the former contents; if it appended, four sheets would be counted below.
    ReadStream(wb, stream);
    ASSERT_EQ(wb.Sheets.Count(), 2);
    EXPECT_EQ(wb.Sheets[1].Name(), "Y");
    EXPECT_EQ(NumberAt(wb.Sheets[1], 0, 0), 1.0);
    // The five default fonts are gone after a read, so a file that brings none leaves no font to
    // return.
    EXPECT_THROW(wb.Font(), EXLSError);  // no FONT records in the file
}

}  // namespace
