// Rendered texts of real workbooks against what the sheets themselves show:
// their formula cells cache the text the writing program displayed.

#include "Corpus.h"
#include "TestSettings.h"
#include "XLSWorkbook.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the text the workbook code renders for cells of real files against text cached in the
// same sheet, against literal expectations, or against a second rendering path. The fixture
// replaces the process-wide format settings before each test and restores them afterwards, so
// workbooks are created and read inside the test bodies, while the replaced settings are in force.
// The last test sets GetCellText beside a TCellTextRenderer that walks the same cells.
std::string Corpus(const char* name) { return test_support::CorpusFile(name); }

class CorpusRendering : public ::testing::Test {
protected:
    // The readable settings; the workbook's mask renders with the process's.
    void SetUp() override {
        // Saved before anything can end SetUp early: GoogleTest still runs TearDown after a
        // skipped or failed SetUp, and it would otherwise put back default-constructed settings.
        saved_ = FormatSettings();
        FormatSettings() = TestSettings();
        // A "/" in a date mask renders as this separator, and expected texts such as "03/07/1907"
        // contain slashes.
        FormatSettings().dateSeparator = "/";
        LUMO4_NEEDS_CORPUS();
    }
    void TearDown() override { FormatSettings() = saved_; }

    static void Read(TXLSWorkbook& workbook, const char* name) {
        workbook.Filename = Corpus(name);
        workbook.Read();
    }

private:
    TFormatSettings saved_;
};

TEST_F(CorpusRendering, DatesOfBothDateSystemsMatchTheCachedTexts) {
    for (const char* name : {"sheetjs/1904/1900.xls", "sheetjs/1904/1904.xls"}) {
        TXLSWorkbook workbook;
        Read(workbook, name);
        const TSheet& sheet = workbook.Sheets[0];
        int compared = 0;
        for (uint32_t row = 0; row < 10; ++row) {
            const std::string cached = sheet.GetCellText(2, row);
            // Rows with no cached text have nothing to compare with and do not count towards the
            // minimum below.
            if (cached.empty()) continue;
            EXPECT_EQ(sheet.GetCellText(1, row), cached) << name << " row " << row;
            ++compared;
        }
        // Without a minimum, a sheet that read as empty would skip every row and still pass.
        EXPECT_GE(compared, 5) << name;
    }
}

TEST_F(CorpusRendering, NumberFormatsMatchTheTextsTheSheetComputed) {
    // Column 1 holds the value under the format, column 5 the text the
    // writing program made of it.
    TXLSWorkbook workbook;
    Read(workbook, "sheetjs/number_format.xls");
    const TSheet& sheet = workbook.Sheets[0];
    int compared = 0;
    for (uint32_t row = 2; row < 40; ++row) {
        const std::string expected = sheet.GetCellText(5, row);
        if (expected.empty()) continue;
        EXPECT_EQ(sheet.GetCellText(1, row), expected) << "format " << sheet.GetCellText(4, row);
        ++compared;
    }
    EXPECT_GE(compared, 20);
}

TEST_F(CorpusRendering, GeneralInAColouredSectionShowsTheGeneralText) {
    // Row 0 holds the values under the plain general format, row 26 the
    // same values under "[BLUE]GENERAL".
    TXLSWorkbook workbook;
    Read(workbook, "sheetjs/LONumbers.xls");
    const TSheet& sheet = workbook.Sheets[0];
    // The label in column 0 proves that row 26 is the intended one; on any other row the
    // comparisons below would mean nothing.
    ASSERT_EQ(sheet.GetCellText(0, 26), "[BLUE]");
    for (uint32_t col = 1; col <= 9; ++col)
        EXPECT_EQ(sheet.GetCellText(col, 26), sheet.GetCellText(col, 0)) << "column " << col;
}

TEST_F(CorpusRendering, FormatsOfAGermanWorkbook) {
    TXLSWorkbook workbook;
    Read(workbook, "xlrd/Formate.xls");
    const TSheet& sheet = workbook.Sheets[0];
    EXPECT_EQ(sheet.GetCellText(1, 0), "03/07/1907");
    EXPECT_EQ(sheet.GetCellText(1, 2), "Tuesday, May 03, 1988");
    EXPECT_EQ(sheet.GetCellText(1, 3), "06:34");
    EXPECT_EQ(sheet.GetCellText(1, 5), "5:47:13 PM");
    EXPECT_EQ(sheet.GetCellText(1, 6), "97.4%");
    // The spaces at both ends belong to the rendered text; the three escaped bytes are the euro
    // sign in UTF-8.
    EXPECT_EQ(sheet.GetCellText(1, 8), "  1,000.30 \xE2\x82\xAC ");
}

}  // namespace

TEST_F(CorpusRendering, ARendererGivesEveryCellTheTextOfItsOwnRendering) {
    // Number formats of every kind (general, fixed, dates, fractions,
    // scientific, literals), strings, Booleans, errors and formulas.
    for (const char* name : {"sheetjs/number_format.xls", "sheetjs/biff5/number_format.xls", "sheetjs/1904/1904.xls",
                             "sheetjs/ErrorTypes.xls", "sheetjs/formula_stress_test.xls", "xlrd/Formate.xls",
                             "boq/boq-1.xls"}) {
        TXLSWorkbook workbook;
        Read(workbook, name);
        for (int32_t s = 0; s < workbook.Sheets.Count(); ++s) {
            const TSheet& sheet = workbook.Sheets[s];
            // One renderer serves the whole sheet, so anything it wrongly carried from one cell to
            // the next would show up as a difference from GetCellText.
            TCellTextRenderer renderer(sheet.TextContext());
            int compared = 0;
            sheet.Cells().ForEach([&](const TCell& cell) {
                std::string own, rendered;
                // Throwing is an accepted outcome as long as both paths throw. In that case own is
                // still empty, so the text comparison also requires Append to have left nothing
                // behind.
                bool ownFailed = false, renderedFailed = false;
                try {
                    own = sheet.GetCellText(cell.Col(), cell.Row());
                } catch (const std::exception&) {
                    ownFailed = true;
                }
                try {
                    renderer.Append(cell, rendered);
                } catch (const std::exception&) {
                    renderedFailed = true;
                }
                EXPECT_EQ(renderedFailed, ownFailed) << name << " " << cell.Col() << "," << cell.Row();
                EXPECT_EQ(rendered, own) << name << " " << cell.Col() << "," << cell.Row();
                ++compared;
            });
            // Only the first sheet must hold cells; later sheets may be empty.
            if (s == 0) {
                EXPECT_GT(compared, 0) << name;
            }
        }
    }
}
