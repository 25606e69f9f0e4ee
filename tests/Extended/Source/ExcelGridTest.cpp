/*
 * Builds small sheets in memory, loads them into a mapping grid, and checks what the grid shows
 * and what its iterators hand out. A load copies the used range into the inner string grid behind
 * a border of five columns and four rows, so the first used cell lands at grid cell (5, 4). Tests
 * then map fields to columns, set record types on rows, and read both back through records and
 * field walks. Loading drops the column mappings but keeps the fields and record types, so mapping
 * has to follow the load. The rule tests call static functions and need no grid.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GridAssert.h"
#include "GridFixtures.h"
#include "VEGRecords.h"
#include "VelaApplication.h"
#include "VelaExcelGrid.h"
#include "VelaGraphics.h"
#include "VelaText.h"
#include "GridWorkbook.h"
#include "PavoHostCalls.h"
#include "Sheet.h"

namespace {

class ExcelGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        TApplication::Instance(true);
        grid = std::make_unique<TVelaExcelGrid>(nullptr);
    }

    TSplitStringGrid& Inner() { return *grid->InnerGrid; }

    // A sheet whose used range is (firstCol, firstRow) to (lastCol, lastRow).
    TSheet& NewSheet(int firstCol, int firstRow, int lastCol, int lastRow) {
        // Sets the dimensions only and clears no cell, so texts written earlier in the same test
        // stay in the sheet. Bounds are zero-based and inclusive: C5:E7 is (2, 4) to (4, 6).
        TSheet& sheet = workbook.FirstSheet();
        sheet.FirstCol = static_cast<std::uint16_t>(firstCol);
        sheet.FirstRow = static_cast<std::uint16_t>(firstRow);
        sheet.LastCol = static_cast<std::uint16_t>(lastCol);
        sheet.LastRow = static_cast<std::uint16_t>(lastRow);
        return sheet;
    }

    // A loaded sheet of `cols` by `rows` data cells "r<row>c<col>".
    void LoadGrid(int cols, int rows) {
        // Both counts must be at least 1, since a count of 0 would give a last index of -1, which
        // the cast turns into 65535. The text r1c2 ends up in grid cell (7, 5).
        TSheet& sheet = NewSheet(0, 0, cols - 1, rows - 1);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) Write(sheet, c, r, "r" + std::to_string(r) + "c" + std::to_string(c));
        grid->LoadFromSheet(sheet);
    }

    static void Write(TSheet& sheet, int col, int row, const std::string& text) {
        sheet.WriteWideString(static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row), Utf16(text), 0);
    }

    // Adds the field to the grid's vocabulary only. It belongs to no column until MapFieldToColumn
    // is called with the returned pointer.
    TMappedField* AddField(const std::string& name, const std::string& code) {
        TMappedField* field = NewField(name, code);
        grid->Fields.Add(field);
        return field;
    }

    // Every record of an iterator as (grid row, sub index, id).
    struct TSeen {
        int row;
        int sub;
        std::int64_t id;
        // Lets a whole walk be compared with an expected list in a single check.
        friend bool operator==(const TSeen&, const TSeen&) = default;
    };
    // Starts with First, so an iterator can be walked again from any position. The iterator's
    // items must be TVEGRecord objects, because the row and sub index are read from that class.
    static std::vector<TSeen> Walk(const ComPtr<IVEGRecordIterator>& it) {
        std::vector<TSeen> seen;
        for (it->First(); !it->IsDone(); it->Next()) {
            auto* record = static_cast<TVEGRecord*>(it->CurrentItem().Get());
            seen.push_back(TSeen{record->Row, record->SubIndex, record->GetID()});
        }
        return seen;
    }

    // Declared before the grid, so it is destroyed after it.
    TGridWorkbook workbook;  // in memory
    std::unique_ptr<TVelaExcelGrid> grid;
};

}  // namespace

// ---------------------------------------------------------------- layout and looks

TEST_F(ExcelGridTest, NewGridShowsTheBorderOnly) {
    // The five columns are all border: 1 holds the tick, 2 the record types, 3 the row link and 4
    // the row number. Row 3 is the header row, so data starts at column 5 and row 4, numbers the
    // other tests rely on.
    EXPECT_EQ(Inner().ColCount(), 5);
    EXPECT_EQ(Inner().FixedCols(), 4);
    EXPECT_EQ(Inner().FixedEditCols(), 3);
    EXPECT_EQ(Inner().FixedRows(), 4);
    EXPECT_EQ(Inner().FixedEditRows(), 3);
    EXPECT_EQ(Inner().GetCell(0, 2), "匹配电子表格数据");
    EXPECT_EQ(Inner().GetCell(1, 3), "选择");
    EXPECT_EQ(Inner().GetCell(2, 3), "行类型");
    EXPECT_EQ(Inner().GetCell(4, 3), "序号");
    EXPECT_EQ(Inner().GetRowStyle(2), 2);
    EXPECT_EQ(Inner().ColWidths(1), 40);
    EXPECT_EQ(Inner().ColWidths(3), 40);
    // Records start below this row, so 3 means that grid row 4 is the first one.
    EXPECT_EQ(grid->HeaderBottomRow, 3);
    EXPECT_EQ(Walk(grid->GetRecords()).size(), 0u) << "no sheet, no records";
}

TEST_F(ExcelGridTest, CellAttributesFollowColumnAndRow) {
    LoadGrid(3, 3);  // data columns 5-7, data rows 4-6
    const TColor info = clInfoBk;
    const TColor border = RGBColor(192, 220, 192);
    const TColor none = clNone;  // left to the view grid
    struct Case {
        int col, row;
        TColor color;
        bool link;
        int headerLook, switchCell, mergeId;
    };
    // The looks follow from the position alone, so the cases take at least one cell from each
    // zone. The two cells of column 1 at the end and in the middle differ by their row: row 4 has
    // row tag 1 and shows a switch, row 2 has tag 0 and does not.
    const Case cases[] = {
        {5, 4, info, false, 0, 0, 0},      // data cell
        {7, 6, info, false, 0, 0, 0},      // data cell
        {6, 1, info, true, 0, 0, 0},       // field link over a data column
        {2, 5, info, false, 0, 0, 0},      // record types
        {3, 5, info, true, 0, 0, 0},       // record-type link
        {4, 5, border, false, 3, 0, 0},    // row number
        {6, 3, border, false, 3, 0, 0},    // column letters
        {1, 3, border, false, 3, 0, 0},    // caption of the header row
        {0, 0, border, false, 0, 0, 0},    // corner block
        {3, 1, border, false, 0, 0, 0},    // corner block, not a link
        {1, 4, none, false, 0, 1, 0},      // tick of a data row
        {0, 5, none, false, 0, 0, 0},      // column 0 of a data row
        {6, 0, none, false, 0, 0, 0},      // field names
        {6, 2, none, false, 0, 0, 2000},   // split title row
        {0, 2, border, false, 0, 0, 2000}, // title cell
        {1, 2, border, false, 0, 0, 2000}, // no switch where the row tag is 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cell " + std::to_string(c.col) + "," + std::to_string(c.row));
        TVelaCellAttrs attrs;
        // All bits are set so that the grid answers for each attribute. The colour starts as
        // clNone, so a cell the grid leaves alone still reads clNone afterwards.
        attrs.Asked = 0xFFFFFFFFu;
        attrs.Color = clNone;
        grid->QueryCellAttr(c.col, c.row, attrs);
        EXPECT_EQ(attrs.Color, c.color);
        EXPECT_EQ(attrs.FontColor == RGBColor(0, 0, 255), c.link);
        EXPECT_EQ((attrs.FontStyle & fsUnderline) != 0, c.link);
        EXPECT_EQ(attrs.HeaderLook, c.headerLook);
        EXPECT_EQ(attrs.Switch, c.switchCell);
        EXPECT_EQ(attrs.MergeId, c.mergeId);
    }
    EXPECT_EQ(Inner().CellAttrs(5, 4).Color, info) << "the inner grid asks the mapping grid";
}

TEST_F(ExcelGridTest, OnlyTickAndFirstColumnOfDataRowsTakeEdits) {
    LoadGrid(2, 3);
    struct Case {
        int col, row;
        bool byDefault, expected;
    };
    // The mapping grid can only narrow the default. Cell (1, 5) takes edits when the default
    // allows them and refuses when it does not, while (1, 3) in the header row refuses in spite of
    // a default of true.
    const Case cases[] = {
        {1, 5, true, true},   {0, 5, true, true},  {1, 5, false, false}, {2, 5, true, false},
        {3, 4, true, false},  {5, 4, true, false}, {5, 1, true, false},  {1, 1, true, false},
        {1, 3, true, false},  {0, 2, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid->CanEditCell(c.col, c.row, c.byDefault), c.expected) << c.col << "," << c.row;
    EXPECT_TRUE(Inner().CanEditCell(1, 5)) << "the inner grid asks the mapping grid";
    EXPECT_FALSE(Inner().CanEditCell(2, 5));
}

TEST(ExcelGridRules, ColumnLetters) {
    // The number is one-based and has no zero digit: 52 is 1 * 26 + 26 and gives AZ, and 255 is 9
    // * 26 + 21 and gives IU. From 256 on, and below 1, the result is empty.
    const std::pair<int, const char*> cases[] = {{1, "A"},  {26, "Z"},  {27, "AA"}, {52, "AZ"}, {53, "BA"},
                                                 {78, "BZ"}, {255, "IU"}, {256, ""},  {0, ""},    {-3, ""}};
    for (const auto& [n, letters] : cases) EXPECT_EQ(TVelaExcelGrid::ColumnLetters(n), letters) << n;
}

TEST(ExcelGridRules, DataColumnWidthsStayBetween65And150) {
    const std::pair<int, int> cases[] = {{20, 65}, {64, 65}, {65, 65}, {100, 100}, {150, 150}, {151, 150}, {400, 150}};
    for (const auto& [fitted, clamped] : cases) EXPECT_EQ(TVelaExcelGrid::ClampDataColWidth(fitted), clamped);
}

TEST(ExcelGridRules, NumberTextsWithMoreThanFourDecimalsAreRounded) {
    // The text changes only where rounding to four decimals changes its value. So 1.23450 keeps
    // its last zero, 1.5e3 keeps its exponent, and texts that are no number stay as they are. When
    // it does change, trailing zeros go: -2.000049 becomes -2 and not -2.0000.
    const std::pair<const char*, const char*> cases[] = {
        {"3.14159265", "3.1416"}, {"2.5", "2.5"},         {"1.23450", "1.23450"}, {"1.2.3", "1.2.3"},
        {"0.123456", "0.1235"},   {"-2.000049", "-2"},    {"9.99999", "10"},      {"12", "12"},
        {"1.00001", "1"},         {"1.23445", "1.2345"},  {"abc.def", "abc.def"}, {"1.5e3", "1.5e3"},
        {"", ""},                 {"0.00001234", "0"},    {"5.", "5."},
        // Short texts with at most four decimals stay, unless they carry an
        // exponent.
        {"12345678901.2345", "12345678901.2345"}, {"-0.0001", "-0.0001"}, {"12.3e-7", "0"},
        {"1234567890123.4567", "1234567890123.4567"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(TVelaExcelGrid::AdjustNumberText(text), shown) << text;
}

// ---------------------------------------------------------------- loading

TEST_F(ExcelGridTest, SheetFillsDataCellsRowNumbersAndLetters) {
    TSheet& sheet = NewSheet(2, 4, 4, 6);  // C5:E7
    Write(sheet, 2, 4, "编码");
    Write(sheet, 4, 6, "  单价 ");
    Write(sheet, 3, 5, "3.14159265");
    grid->LoadFromSheet(sheet);
    // Five border columns plus C to E make 8, and four border rows plus rows 5 to 7 make 7.
    EXPECT_EQ(Inner().ColCount(), 8);
    EXPECT_EQ(Inner().RowCount(), 7);
    EXPECT_EQ(Inner().GetCell(5, 4), "编码") << "sheet column C, row 5 is data column A, row 1";
    EXPECT_EQ(Inner().GetCell(7, 6), "单价") << "texts are trimmed";
    EXPECT_EQ(Inner().GetCell(6, 5), "3.1416");
    for (int col = 5; col < 8; ++col) {
        // Letters and row numbers count from the start of the used range, so sheet column C is
        // lettered A and sheet row 5 is numbered 1.
        EXPECT_EQ(Inner().GetCell(col, 3), TVelaExcelGrid::ColumnLetters(col - 4));
        EXPECT_EQ(Inner().GetCell(col, 1), "列识别");
        // A data column without fields has an empty list, not a null one.
        ASSERT_NE(grid->ColumnFields(col), nullptr);
        EXPECT_EQ(grid->ColumnFields(col)->Count(), 0);
    }
    for (int row = 4; row < 7; ++row) {
        EXPECT_EQ(Inner().GetCell(4, row), std::to_string(row - 3));
        EXPECT_EQ(Inner().RowTags(row), row - 3);
        EXPECT_EQ(Inner().GetCell(1, row), "F");
        EXPECT_EQ(Inner().GetCell(3, row), "行识别");
    }
    EXPECT_EQ(Inner().GetCell(0, 2), "匹配电子表格数据") << "the border captions stay";
    EXPECT_EQ(grid->UsedRange.FirstCol, 2);
    EXPECT_EQ(grid->UsedRange.LastRow, 6);
}

// Each text of a string cell and each number of a number cell is shown as
// trimming and then AdjustNumberText make it, whichever way the fill takes:
// texts told at once to stand as they are, and those beside them (blanks,
// a fifth decimal, a second point, a plus sign, an exponent, 17 characters).
TEST_F(ExcelGridTest, CellTextsAreShownTrimmedAndRoundedToFourDecimals) {
    const std::vector<std::string> texts = {
        "12",          "-12",         "0012",         "12.3456",      "12.34567",      "-0.0001",
        "-0.00001",    "1.2.3",       "--",           ".",            "5.",            "-.5",
        "+1.5",        "1e5",         "1.5E3",        " 12.5",        "12.5 ",         "\t7",
        "010101001001", "0101010010011", "1234567890123.45", "12345678901234.56", "1234567890.123456",
        "12345678901234567", "9.99999",  "abc",        "1.部位:5层",   "",             "1.23450",
    };
    const std::vector<double> numbers = {
        1, -1, 12.5, 1234.56, 0.125, 3.14159265, -2.000049, 9.99999, 1e15, 1.5e20, 1e-7, 0.00001234,
        123456789012.34, 98765.4321, 98765.43215, 1.0 / 3,
    };
    // One column holds the 29 texts and then the 16 numbers, so number i lies in sheet row 29 + i.
    // The last cell holds a number, which keeps the scan for the last text from cutting rows off
    // the end.
    const int rows = static_cast<int>(texts.size() + numbers.size());
    TSheet& sheet = NewSheet(0, 0, 0, rows - 1);
    for (std::size_t i = 0; i < texts.size(); ++i) Write(sheet, 0, static_cast<int>(i), texts[i]);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        sheet.WriteNumber(0, static_cast<std::uint32_t>(texts.size() + i), numbers[i], -1);
    grid->LoadFromSheet(sheet);
    const int firstRow = grid->FirstDataRow();
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(Inner().GetCell(grid->FirstDataCol(), firstRow + static_cast<int>(i)),
                  TVelaExcelGrid::AdjustNumberText(TrimText(texts[i])))
            << texts[i];
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        // The expected text starts from the sheet's own rendering of the number, so the check
        // covers trimming and rounding but does not fix how a double is printed.
        const std::string general = sheet.GetCellText(0, static_cast<std::uint32_t>(texts.size() + i));
        EXPECT_EQ(Inner().GetCell(grid->FirstDataCol(), firstRow + static_cast<int>(texts.size() + i)),
                  TVelaExcelGrid::AdjustNumberText(TrimText(general)))
            << general;
    }
}

TEST_F(ExcelGridTest, UsedRangeEndsAtTheLastText) {
    struct Case {
        const char* what;
        int firstCol, firstRow, lastCol, lastRow;
        int cols, rows;
    };
    // Dimensions of 0 to 0 still describe one cell, so the grid gets one data column and one data
    // row. A first index beyond the last leaves no data column, yet one data row remains and is
    // numbered 1.
    const Case cases[] = {
        {"no cell, dimensions 0", 0, 0, 0, 0, 6, 5},
        {"cleared sheet", 65535, 65535, 0, 0, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGridWorkbook book;
        TSheet& sheet = book.FirstSheet();
        sheet.FirstCol = static_cast<std::uint16_t>(c.firstCol);
        sheet.FirstRow = static_cast<std::uint16_t>(c.firstRow);
        sheet.LastCol = static_cast<std::uint16_t>(c.lastCol);
        sheet.LastRow = static_cast<std::uint16_t>(c.lastRow);
        grid->LoadFromSheet(sheet);
        EXPECT_EQ(Inner().ColCount(), c.cols);
        EXPECT_EQ(Inner().RowCount(), c.rows);
        EXPECT_EQ(Inner().GetCell(4, 4), "1");
        EXPECT_EQ(Inner().GetCell(3, 4), "行识别");
    }
    // Dimensions wider than the texts: empty trailing columns and rows go.
    TSheet& sheet = NewSheet(0, 0, 9, 9);
    // The last column and the last row come from different cells: x gives column 2 and the blanks
    // give row 3. That makes 5 + 3 columns and 4 + 4 rows. The blanks count for the range although
    // trimming shows them as empty.
    Write(sheet, 2, 1, "x");
    Write(sheet, 0, 3, "   ");  // blanks are text for the scan
    grid->LoadFromSheet(sheet);
    EXPECT_EQ(grid->UsedRange.LastCol, 2);
    EXPECT_EQ(grid->UsedRange.LastRow, 3);
    EXPECT_EQ(Inner().ColCount(), 8);
    EXPECT_EQ(Inner().RowCount(), 8);
}

TEST_F(ExcelGridTest, MergedCellsShowTheirTextOnlyTopLeft) {
    TSheet& sheet = NewSheet(0, 0, 2, 2);
    Write(sheet, 0, 0, "标题");
    // This text lies in the sheet but inside the merge, so its grid cell (6, 5) must stay empty.
    Write(sheet, 1, 1, "hidden under the merge");
    // Outside the merge, this cell shows that the neighbours keep their texts, and it also holds
    // the used range at three by three.
    Write(sheet, 2, 2, "z");
    sheet.MergedCells.push_back(TMergedCell{0, 0, 1, 1});  // A1:B2
    grid->LoadFromSheet(sheet);
    EXPECT_EQ(Inner().GetCell(5, 4), "标题");
    EXPECT_EQ(Inner().GetCell(6, 4), "");
    EXPECT_EQ(Inner().GetCell(5, 5), "");
    EXPECT_EQ(Inner().GetCell(6, 5), "");
    EXPECT_EQ(Inner().GetCell(7, 6), "z");
}

TEST_F(ExcelGridTest, CellThatCannotBeRenderedIsEmptyAndTheSheetStillLoads) {
    TSheet& sheet = NewSheet(0, 0, 3, 2);
    Write(sheet, 0, 0, "ok");
    sheet.WriteNumber(1, 0, 2.5, 9999);  // a cell format the workbook does not have
    Write(sheet, 2, 1, "end");
    sheet.WriteNumber(3, 2, 7.5, 9999);  // the last cell of the dimensions fails too
    // Without this check the test would pass for the wrong reason if the sheet could render the
    // cell after all.
    ASSERT_ANY_THROW(sheet.GetCellText(1, 0)) << "the fixture must hold a cell that fails";
    grid->LoadFromSheet(sheet);
    // The failing cell at (3, 2) is the only one in its column and row, so the range ends at "end"
    // in (2, 1).
    EXPECT_EQ(grid->UsedRange.LastCol, 2) << "failing cells count as empty in the scan";
    EXPECT_EQ(grid->UsedRange.LastRow, 1);
    EXPECT_EQ(Inner().GetCell(5, 4), "ok");
    EXPECT_EQ(Inner().GetCell(6, 4), "");
    EXPECT_EQ(Inner().GetCell(7, 5), "end");
}

TEST_F(ExcelGridTest, LoadingReplacesMappingsButKeepsVocabularies) {
    LoadGrid(3, 3);
    TMappedField* price = AddField("单价", "Price");
    grid->Records.Add(NewRecordType("清单", "Item"));
    grid->MapFieldToColumn(6, price);
    grid->AllowMultiFields = true;
    // Two columns are enough for grid column 6 to exist again, so its empty name cell shows that
    // the mapping was dropped, not that the column is gone.
    LoadGrid(2, 2);
    EXPECT_EQ(grid->ColumnOfField("单价"), -1);
    EXPECT_EQ(Inner().GetCell(6, 0), "");
    EXPECT_EQ(grid->Fields.Count(), 1);
    EXPECT_EQ(grid->Records.Count(), 1);
    EXPECT_TRUE(grid->AllowMultiFields);
}

TEST_F(ExcelGridTest, DataColumnWidthsAreFittedThenClamped) {
    TSheet& sheet = NewSheet(0, 0, 1, 0);
    Write(sheet, 0, 0, "1");
    // Fits far wider than 150, while the single digit beside it fits below 65, so both ends of the
    // clamp are reached.
    Write(sheet, 1, 0, std::string(200, 'W'));
    grid->LoadFromSheet(sheet);
    EXPECT_EQ(Inner().ColWidths(5), 65);
    EXPECT_EQ(Inner().ColWidths(6), 150);
}

TEST_F(ExcelGridTest, FittedWidthsMatchTheViewGridsOwnFit) {
    TSheet& sheet = NewSheet(0, 0, 2, 1);
    Write(sheet, 0, 0, "项目编码 ABC");
    Write(sheet, 1, 0, "0101010010");
    Write(sheet, 1, 1, "1.部位:屋面\n2.等级:C15");
    Write(sheet, 2, 0, "mm");
    grid->LoadFromSheet(sheet);
    for (int col = 4; col < 7; ++col) {
        // Read before SetColSuitWidth, which overwrites the width.
        const int fitted = Inner().ColWidths(col);
        Inner().SetColSuitWidth(col, false);
        // Column 4 holds the row numbers and is not clamped on loading, so it is compared as
        // fitted. The view grid's own fit of a data column must pass through the clamp first.
        const int own = col == 4 ? Inner().ColWidths(col) : TVelaExcelGrid::ClampDataColWidth(Inner().ColWidths(col));
        EXPECT_NEAR(fitted, own, 2) << "column " << col;
    }
}

TEST_F(ExcelGridTest, ColumnsWidenForWideTextsOfRowsScrolledIntoView) {
    // Far down a long sheet, below the rows a load measures, one text needs
    // more than the short texts above it.
    constexpr int kRows = 3000, kWideRow = 2500;
    const std::string wide = "挖一般土方运距一千米";
    TSheet& sheet = NewSheet(0, 0, 0, kRows - 1);
    for (int r = 0; r < kRows; ++r) Write(sheet, 0, r, r == kWideRow ? wide : "m3");
    TForm form(nullptr);
    form.SetBounds(0, 0, 600, 400);
    // The grid has to be shown and painted here, so the test uses one of its own, owned by the
    // form, in place of the fixture's.
    auto* shown = new TVelaExcelGrid(&form);
    shown->SetParent(&form);
    shown->SetAlign(alClient);
    shown->LoadFromSheet(sheet);
    TSplitStringGrid& inner = *shown->InnerGrid;
    const int gridRow = kWideRow + 4;
    // The text is in its cell from the start. Only the width lags behind: it is still 65 after the
    // first picture, which shows the top rows.
    ASSERT_EQ(inner.GetCell(5, gridRow), wide);
    form.Show();
    TBitmap picture;
    ASSERT_TRUE(inner.GrabToBitmap(picture));
    EXPECT_EQ(inner.ColWidths(5), 65) << "the rows on screen need no more";

    inner.MakeVisible(5, gridRow);
    ASSERT_TRUE(inner.GrabToBitmap(picture));
    // The width must be read before the next call fits the column anew, or the comparison would
    // hold the fit against itself.
    const int widened = inner.ColWidths(5);
    inner.SetColSuitWidth(5, true);
    EXPECT_NEAR(widened, TVelaExcelGrid::ClampDataColWidth(inner.ColWidths(5)), 2);
    EXPECT_GT(widened, 65);
    form.Hide();
}

TEST_F(ExcelGridTest, FileThatFailsToLoadEmptiesTheGrid) {
    LoadGrid(3, 3);
    AddField("单价", "Price");
    grid->MapFieldToColumn(6, grid->Fields.Items(0));
    struct Case {
        const char* what;
        std::string file, sheet;
        int index = -1;  // the sheet's position, which must still bear the name; -1: by name
        bool unreadable = false;  // the reader's cause goes to the host's trace
    };
    const std::string twins = std::string(LUMO4_SOURCE_DIR) + "/tests/Plugins/Modules/Importers/ImportFromExcel/fixtures/twins.xls";
    // The first two files yield no sheet at all, which leaves a line in the trace. The other three
    // are readable, but no sheet matches the request, and that fails silently.
    const Case cases[] = {
        {"missing file", "/nonexistent/none.xls", "", -1, true},
        {"not a workbook", std::string(LUMO4_SOURCE_DIR) + "/README.md", "", -1, true},
        {"missing sheet", LUMO4_WORKBOOKS_DIR "/boq-1.xls", "no such sheet"},
        // "BILL" is the first sheet, "bill" the second.
        {"another sheet's name at the position", twins, "BILL", 1},
        {"a position beyond the sheets", twins, "bill", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Refills the grid for each case, so there are rows that the failing load has to remove.
        LoadGrid(3, 3);
        std::vector<std::string> traces;
        // Declared after the list it writes to, so the guard is gone before the list is destroyed.
        TScopedHostTrace traceGuard([&](const std::string& line) { traces.push_back(line); });
        EXPECT_FALSE(c.index < 0 ? grid->LoadFromExcel(c.file, c.sheet) : grid->LoadFromExcel(c.file, c.index, c.sheet));
        if (c.unreadable) {
            ASSERT_EQ(traces.size(), 1u);
            // Searching backwards from position 0 tests for a prefix. The reader's own cause
            // follows it and is left open, since it differs between the two files.
            EXPECT_EQ(traces[0].rfind("The workbook \"" + c.file + "\" shows no sheet: ", 0), 0u) << traces[0];
        } else {
            EXPECT_TRUE(traces.empty());
        }
        EXPECT_EQ(Inner().ColCount(), 5);
        EXPECT_EQ(Walk(grid->GetRecords()).size(), 0u) << "no stale rows";
        for (int row = 4; row < Inner().RowCount(); ++row)
            for (int col = 0; col < Inner().ColCount(); ++col) EXPECT_EQ(Inner().GetCell(col, row), "");
        EXPECT_EQ(Inner().GetCell(0, 2), "匹配电子表格数据");
        EXPECT_EQ(grid->Fields.Count(), 1) << "the rule file's fields stay";
    }
}

// ---------------------------------------------------------------- column field lists

TEST_F(ExcelGridTest, MappingMovesAFieldBetweenColumns) {
    LoadGrid(6, 2);  // data columns 5-10
    TMappedField* code = AddField("项目编码", "Code");
    TMappedField* name = AddField("项目名称", "Name");
    grid->MapFieldToColumn(7, code);
    // A field sits in one column at a time, so this takes it off column 7, and both that column's
    // list and its name cell must follow.
    grid->MapFieldToColumn(9, code);
    EXPECT_EQ(grid->ColumnFields(7)->Count(), 0);
    EXPECT_EQ(Inner().GetCell(7, 0), "");
    EXPECT_EQ(Inner().GetCell(9, 0), "项目编码");
    EXPECT_EQ(grid->ColumnOfField("项目编码"), 9);

    grid->MapFieldToColumn(9, name);  // single field per column: replaces
    EXPECT_EQ(Inner().GetCell(9, 0), "项目名称");
    EXPECT_EQ(grid->ColumnOfField("项目编码"), -1);

    grid->AllowMultiFields = true;
    // With several fields allowed, the new one joins the end of the list, so the name cell shows
    // 项目名称 before 项目编码 although the latter is the older field.
    grid->MapFieldToColumn(9, code);
    EXPECT_EQ(Inner().GetCell(9, 0), "项目名称/项目编码") << "mapping order";
    grid->UnmapField(9, name);
    EXPECT_EQ(Inner().GetCell(9, 0), "项目编码");
    grid->ClearFieldMappings();
    EXPECT_EQ(grid->ColumnOfField("项目编码"), -1);
    EXPECT_EQ(grid->Fields.Count(), 2) << "emptying column lists leaves the fields";
}

TEST_F(ExcelGridTest, CodeIndexFindsTheRightmostOfEqualCodes) {
    LoadGrid(5, 2);
    grid->AllowMultiFields = true;
    grid->MapFieldToColumn(6, AddField("单价", "Price"));
    grid->MapFieldToColumn(8, AddField("综合单价", "PRICE"));
    // The index is built after the mappings it has to cover. The two codes differ in case only and
    // count as equal, so column 8 takes the entry from column 6.
    grid->BuildCodeIndex();
    EXPECT_EQ(grid->FindCodeColumn("price"), 8);
    EXPECT_EQ(grid->FindCodeColumn("Missing"), -1);
}

TEST_F(ExcelGridTest, EmptiedColumnsLeaveNoCodesToLookUp) {
    LoadGrid(3, 2);
    grid->MapFieldToColumn(6, AddField("单价", "Price"));
    grid->BuildCodeIndex();
    ASSERT_EQ(grid->FindCodeColumn("Price"), 6);
    // The load itself must empty the index. Column 6 exists in the new sheet too, so a leftover
    // entry would make the record return r0c1 instead of an empty text.
    LoadGrid(3, 2);
    auto origin = grid->GetOriginRecords();  // built without a new index
    origin->First();
    EXPECT_EQ(origin->CurrentItem()->GetValue("Price"), "") << "column 6 no longer holds the field";

    grid->MapFieldToColumn(7, grid->Fields.Items(0));
    grid->BuildCodeIndex();
    // Again no new index follows: clearing the mappings must also forget the code found in column
    // 7.
    grid->ClearFieldMappings();
    EXPECT_EQ(grid->FindCodeColumn("Price"), -1);
}

// ---------------------------------------------------------------- records and iterators

TEST_F(ExcelGridTest, RecordsComeOncePerRecordTypeBelowTheHeader) {
    LoadGrid(2, 6);  // data rows 4-9, numbered 1-6
    // A comma separates the record types of a row, and each gives a record with its own sub index.
    // A row without a type still gives one record, with sub index 0.
    grid->SetRowRecordType(5, "A,B");
    grid->SetRowRecordType(8, "A");
    // The id is (row number - 1) * 65536 + sub index. Grid row 5 is row number 2, so its two
    // records are 65536 and 65537.
    const std::vector<TSeen> expected = {
        {4, 0, 0}, {5, 0, 65536}, {5, 1, 65537}, {6, 0, 131072}, {7, 0, 196608}, {8, 0, 262144}, {9, 0, 327680},
    };
    EXPECT_EQ(Walk(grid->GetRecords()), expected);

    grid->HeaderBottomRow = 6;  // a header found in grid row 6
    const std::vector<TSeen> below = {{7, 0, 196608}, {8, 0, 262144}, {9, 0, 327680}};
    EXPECT_EQ(Walk(grid->GetRecords()), below);
    // Origin records ignore the header position and the record types: each of the six data rows
    // gives one record, including rows 4 to 6, which the other walk now skips.
    const std::vector<TSeen> origin = Walk(grid->GetOriginRecords());
    ASSERT_EQ(origin.size(), 6u);
    EXPECT_EQ(origin.front(), (TSeen{4, 0, 1}));
    EXPECT_EQ(origin[4], (TSeen{8, 0, 5})) << "the origin record's id is its row number";
}

TEST_F(ExcelGridTest, RecordsReadAndWriteTheirRow) {
    LoadGrid(3, 3);
    grid->Records.Add(NewRecordType("清单", "Item"));
    grid->Records.Add(NewRecordType("标题", "Title"));
    grid->Records.Add(NewRecordType("标题", "Title2"));
    grid->MapFieldToColumn(7, AddField("单价", "Price"));
    grid->SetRowRecordType(5, "清单,标题");
    int errors = 0;
    std::string missing;
    // Called when a record is asked for a code that no column carries. The value is then an empty
    // text, and the handler receives the code as it was asked for.
    grid->OnGetValueError = [&](TObject* sender, const std::string& code) {
        EXPECT_EQ(sender, grid.get());
        ++errors;
        missing = code;
    };
    auto it = grid->GetRecords();
    it->First();
    it->Next();  // row 5, first type
    // Held across the next step of the iterator: a record keeps its own row and type after the
    // iterator has moved on.
    ComPtr<IVEGRecord> item = it->CurrentItem();
    it->Next();
    ComPtr<IVEGRecord> title = it->CurrentItem();
    EXPECT_EQ(item->GetRowNo(), 2);
    EXPECT_EQ(item->GetRecordTypeName(), "清单");
    EXPECT_EQ(item->GetRecordTypeCode(), "Item");
    EXPECT_EQ(title->GetRecordTypeName(), "标题");
    EXPECT_EQ(title->GetRecordTypeCode(), "Title2") << "the last type of that name";
    // Codes are matched without case. Price is mapped to grid column 7, data column 2, and grid
    // row 5 is data row 1, hence r1c2.
    EXPECT_EQ(item->GetValue("pRiCe"), "r1c2");
    EXPECT_EQ(title->GetValue("PRICE"), "r1c2");
    EXPECT_EQ(item->GetValue("Amount"), "");
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(missing, "Amount");

    EXPECT_FALSE(item->GetSelected());
    // The tick lives in the row's cell and not in the record, so both records of row 5 see the
    // change, also when the cell is written directly.
    grid->SetRowSelected(5, true);
    EXPECT_EQ(Inner().GetCell(1, 5), "T");
    EXPECT_TRUE(item->GetSelected()) << "a ticked row ticks its records";
    EXPECT_TRUE(title->GetSelected());
    Inner().SetCell(1, 5, "t");
    EXPECT_TRUE(item->GetSelected()) << "the tick is read without case";

    // The code is looked up from the name, so a name outside the vocabulary gives an empty code
    // and no error.
    item->SetRecordTypeName("Unknown");
    EXPECT_EQ(item->GetRecordTypeCode(), "");
    it->First();
    ComPtr<IVEGRecord> untyped = it->CurrentItem();
    // Row 4 has no record type, so its record refuses the tick, and the cell must still read F
    // after the exception.
    EXPECT_THROW(untyped->SetSelected(true), EExcelGridException);
    EXPECT_EQ(Inner().GetCell(1, 4), "F");

    while (!it->IsDone()) it->Next();
    EXPECT_THROW(it->CurrentItem(), std::out_of_range);
}

TEST_F(ExcelGridTest, RecordIdentifiersPastRow32768DoNotOverflow) {
    LoadGrid(1, 1);
    const int dataRow = 40000;
    // The record is made directly because the loaded grid has just one data row, and the id is
    // worked out from the row index alone.
    auto record = MakeCom<TVEGRecord>(*grid, grid->HeaderRow + dataRow, 1);
    const std::int64_t id = record->GetID();
    // 39999 * 65536 + 1 is 2621374465, above the 32-bit limit of 2147483647. Row 32769 is the
    // first whose id passes that limit.
    EXPECT_EQ(id, std::int64_t{dataRow - 1} * 65536 + 1);
    EXPECT_GT(id, std::int64_t{std::numeric_limits<std::int32_t>::max()});
}

TEST_F(ExcelGridTest, FieldIteratorWalksColumnsInMappingOrder) {
    LoadGrid(6, 1);
    grid->AllowMultiFields = true;
    TMappedField* a = AddField("名称A", "A");
    TMappedField* b = AddField("名称B", "B");
    TMappedField* c = AddField("名称C", "C");
    grid->MapFieldToColumn(9, b);
    grid->MapFieldToColumn(6, c);
    grid->MapFieldToColumn(9, a);

    auto fields = grid->GetFields();
    EXPECT_TRUE(fields->IsDone()) << "done before First";
    std::vector<std::string> codes;
    for (fields->First(); !fields->IsDone(); fields->Next()) codes.push_back(fields->CurrentItem()->GetCode());
    // Columns come first, from left to right, and the mapping order counts only within a column.
    // So C in column 6 leads although it was mapped second, and column 9 gives B before A.
    EXPECT_EQ(codes, (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_TRUE(fields->HasField("名称a"));
    EXPECT_FALSE(fields->HasField("A")) << "by caption, not by code";
    // The walk has ended here, so there is no field left to read and asking for its code is an
    // assertion.
    EXPECT_THROW(fields->CurrentItem()->GetCode(), EGridAssertion);

    // The grid's own walk behaves alike.
    grid->First();
    EXPECT_EQ(grid->GetCode(), "C");
    EXPECT_EQ(grid->GetName(), "名称C");
}

TEST_F(ExcelGridTest, NestedWalksDoNotResetAnOuterFieldWalk) {
    LoadGrid(4, 2);
    TMappedField* a = AddField("甲", "A");
    TMappedField* b = AddField("乙", "B");
    grid->MapFieldToColumn(5, a);
    grid->MapFieldToColumn(7, b);

    std::vector<std::string> outer;
    auto fields = grid->GetFields();
    for (fields->First(); !fields->IsDone(); fields->Next()) {
        outer.push_back(fields->CurrentItem()->GetCode());
        // The result is dropped on purpose: the call matters for what it does to the grid in the
        // middle of the outer walk. A cursor shared with the inner walk would end the outer one
        // after A.
        grid->GetRecords();  // rebuilds the code index
        auto inner = grid->GetFields();
        for (inner->First(); !inner->IsDone(); inner->Next()) inner->CurrentItem()->GetCode();
    }
    EXPECT_EQ(outer, (std::vector<std::string>{"A", "B"}));

    // First and Next put the grid's cursor on B, where it must still be after records are asked
    // for.
    grid->First();
    grid->Next();
    grid->GetRecords();
    EXPECT_EQ(grid->GetCode(), "B") << "the grid's own cursor is left alone too";
}

TEST_F(ExcelGridTest, EmptyGridWalksAreDoneAtOnce) {
    auto fields = grid->GetFields();
    fields->First();
    EXPECT_TRUE(fields->IsDone());
    grid->First();
    EXPECT_TRUE(grid->IsDone());
    // The grid has several interfaces, so the cast picks one of them as the way to IUnknown. From
    // there As asks for an interface the way a client would, and both the grid data and the field
    // must be found.
    ComPtr<IVEGGridData> data = ComPtr<IUnknown>(static_cast<IVEGGridData*>(grid.get())).As<IVEGGridData>();
    ASSERT_TRUE(data);
    EXPECT_TRUE(ComPtr<IUnknown>(static_cast<IVEGGridData*>(grid.get())).As<IVEGField>());
}
