#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "VelaApplication.h"
#include "VelaGraphics.h"
#include "VelaExcelGrid.h"

namespace {

const std::string kBoq = LUMO4_WORKBOOKS_DIR "/boq-1.xls";
const std::string kBoqSheet = "分部分项工程量清单";

class CorpusGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        TApplication::Instance(true);
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(0, 0, 1100, 560);
        grid = new TVelaExcelGrid(form.get());
        grid->SetParent(form.get());
        grid->SetAlign(alClient);
    }

    TSplitStringGrid& Inner() { return *grid->InnerGrid; }

    std::unique_ptr<TForm> form;
    TVelaExcelGrid* grid = nullptr;  // owned by the form
};

}  // namespace

TEST_F(CorpusGridTest, BillOfQuantitiesSheetShowsItsTexts) {
    ASSERT_TRUE(grid->LoadFromExcel(kBoq, kBoqSheet));
    // Sheet A1:G17: seven data columns, seventeen data rows.
    EXPECT_EQ(Inner().ColCount(), 12);
    EXPECT_EQ(Inner().RowCount(), 21);

    const char* letters[] = {"A", "B", "C", "D", "E", "F", "G"};
    for (int col = 5; col < 12; ++col) EXPECT_EQ(Inner().GetCell(col, 3), letters[col - 5]);
    for (int row = 4; row < 21; ++row) EXPECT_EQ(Inner().GetCell(4, row), std::to_string(row - 3));

    struct Case {
        int col, row;
        const char* text;
    };
    const Case cells[] = {
        {5, 4, "分部分项工程量清单与计价表"},  // the merged title, in its top-left cell only
        {6, 4, ""},
        {11, 4, ""},
        {5, 5, "工程名称：某住宅楼工程"},
        {10, 5, "第1页 共1页"},
        {6, 6, "项目编码"},
        {11, 6, "综合单价"},
        {6, 7, "A.1"},
        {7, 7, "土石方工程"},
        {5, 8, "1"},
        {6, 8, "010101001003"},
        {7, 8, "平整场地"},
        {8, 8, "1.部位:屋面\n2.等级:C15"},
        {9, 8, "m2"},
        {10, 8, "765.952"},
        {11, 8, "299.78"},
        {7, 20, "合计"},
    };
    for (const Case& c : cells) EXPECT_EQ(Inner().GetCell(c.col, c.row), c.text) << c.col << "," << c.row;
    for (int col = 5; col < 12; ++col) {
        EXPECT_GE(Inner().ColWidths(col), 65);
        EXPECT_LE(Inner().ColWidths(col), 150);
    }
}

TEST_F(CorpusGridTest, SheetNamesAreFoundIgnoringCaseAndTheFirstSheetByDefault) {
    ASSERT_TRUE(grid->LoadFromExcel(kBoq, ""));
    // The cover sheet comes first: its title in sheet cell A3.
    const int titleRow = 4 + 2 - grid->UsedRange.FirstRow;
    EXPECT_EQ(Inner().GetCell(5 - grid->UsedRange.FirstCol, titleRow), "某住宅楼工程 工程量清单");
    ASSERT_TRUE(grid->LoadFromExcel(kBoq, "措施项目清单"));
    ASSERT_TRUE(grid->LoadFromExcel(LUMO4_WORKBOOKS_DIR "/boq-1-biff5.xls", kBoqSheet));
    EXPECT_EQ(Inner().GetCell(6, 6), "项目编码");
}

TEST_F(CorpusGridTest, GridInAWindowKeepsEachCellsTextInsideIt) {
    ASSERT_TRUE(grid->LoadFromExcel(kBoq, kBoqSheet));
    form->Show();
    Application().ProcessMessages();
    // One picture per kind of display, so the two runs never share a file.
    const std::string png = std::string(LUMO4_OUTPUT_DIR) + "/grid-boq-1" +
                            (Application().HasWindowSystem() ? "" : "-offscreen") + ".png";
    std::filesystem::remove(png);
    ASSERT_TRUE(form->GrabToPng(png));
    EXPECT_GT(std::filesystem::file_size(png), 1000u);

    // The row link's text stays whole in the font the display gives it: the
    // column is at least as wide as the view grid's own fit of its texts.
    const int linkWidth = Inner().ColWidths(3);
    EXPECT_GE(linkWidth, 40);
    Inner().SetColSuitWidth(3, false);
    EXPECT_GE(linkWidth, Inner().ColWidths(3)) << "the row link is cut";
    Inner().SetColWidths(3, linkWidth);

    // The rows keep their one-line heights; two-line cells fit in them.
    ASSERT_EQ(Inner().GetCell(8, 8), "1.部位:屋面\n2.等级:C15");
    EXPECT_EQ(Inner().RowHeights(8), Inner().DefaultRowHeight());
    TBitmap picture;
    ASSERT_TRUE(Inner().GrabToBitmap(picture));
    TCanvas& pixels = picture.Canvas();
    // Inside a cell, left of its right and above its bottom grid line.
    auto inked = [&](const TRect& cell) {
        const TColor background = pixels.GetPixel(cell.Left + 1, cell.Top + 1);
        int count = 0;
        for (int y = cell.Top; y < cell.Bottom - 1; ++y)
            for (int x = cell.Left; x < cell.Right - 1; ++x)
                if (pixels.GetPixel(x, y) != background) ++count;
        return count;
    };
    // The empty cells above and below two-line cells show nothing of them,
    // and are painted in the data cells' colour.
    for (int row : {7, 11}) {
        ASSERT_EQ(Inner().GetCell(8, row), "") << row;
        const TRect cell = Inner().CellRect(8, row);
        ASSERT_FALSE(cell.IsEmpty()) << row;
        EXPECT_EQ(inked(cell), 0) << "text spilled into cell (8, " << row << ")";
        EXPECT_EQ(pixels.GetPixel((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2), ColorToRGB(clInfoBk))
            << "colour at the centre of data cell (8, " << row << ")";
    }
    // Every two-line cell starts its text at its top, and no glyph is cut by
    // the cell's edges: the first and last rows inside the cell stay blank
    // (a row too low for two lines shows the first, ending in an ellipsis),
    // and its grid lines stay whole.
    int twoLineCells = 0;
    for (int row = 4; row < Inner().RowCount(); ++row) {
        if (Inner().GetCell(8, row).find('\n') == std::string::npos) continue;
        ++twoLineCells;
        const TRect cell = Inner().CellRect(8, row);
        ASSERT_FALSE(cell.IsEmpty()) << row;
        EXPECT_GT(inked(Rect(cell.Left, cell.Top, cell.Right, cell.Top + cell.Height() / 2)), 0) << row;
        EXPECT_EQ(inked(Rect(cell.Left, cell.Top + 1, cell.Right, cell.Top + 3)), 0) << "cut at the top: row " << row;
        EXPECT_EQ(inked(Rect(cell.Left, cell.Bottom - 3, cell.Right, cell.Bottom)), 0) << "cut at the bottom: row " << row;
        const TColor line = pixels.GetPixel(cell.Left, cell.Bottom - 1);
        for (int x = cell.Left; x < cell.Right; ++x)
            EXPECT_EQ(pixels.GetPixel(x, cell.Bottom - 1), line) << "bottom line of row " << row << " at x " << x;
        for (int y = cell.Top; y < cell.Bottom; ++y)
            EXPECT_EQ(pixels.GetPixel(cell.Right - 1, y), line) << "right line of row " << row << " at y " << y;
    }
    EXPECT_EQ(twoLineCells, 9);
    form->Hide();
}
