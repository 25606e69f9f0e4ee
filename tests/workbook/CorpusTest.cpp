// Real workbooks written by other programs.

#include "CodePage.h"
#include "Corpus.h"
#include "ReaderTestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

// Reads workbooks through TXLSWorkbook and checks sheet names, single cells and the errors raised
// for files that must be refused. The cell checks run from tables of file, sheet, column, row and
// expected value, with a new workbook for each entry. TextAt and ValueAt reduce a cell to
// something comparable and answer with a marker when it is missing or of another kind. The last
// test passes shortened file contents to ReadData instead of naming a file.
std::string Corpus(const char* name) { return test_support::CorpusFile(name); }

// The text of a plain string cell or the string result of a formula. The markers make a wrong
// position or cell type appear in the failure message instead of ending in a null dereference or a
// wrong cast.
std::u16string TextAt(const TXLSWorkbook& wb, const TSheet& sheet, uint32_t col, uint32_t row) {
    const TCell* cell = sheet.Cell(col, row);
    if (!cell) return u"<none>";
    if (cell->CellType() == ctString) return StringAt(wb, sheet, col, row);
    if (cell->CellType() == ctStringFormula) return std::u16string(static_cast<const TStringFormulaCell*>(cell)->Value());
    return u"<not text>";
}

// The two negative results are markers, the first for no cell and the second for a cell that is
// not numeric. Neither may be used as an expected value in the table.
double ValueAt(const TSheet& sheet, uint32_t col, uint32_t row) {
    const TCell* cell = sheet.Cell(col, row);
    if (!cell) return -999999.0;
    if (cell->CellType() == ctFloat) return static_cast<const TFloatCell*>(cell)->Value;
    if (cell->CellType() == ctNumberFormula) return static_cast<const TNumberFormulaCell*>(cell)->Value;
    return -888888.0;
}

// The sheet index counts from 0, so 1 means the second sheet, and the column stands before the row
// as in the Cell calls.
struct TTextCheck { const char* file; int sheet; uint32_t col, row; std::u16string text; };
struct TNumberCheck { const char* file; int sheet; uint32_t col, row; double value; };

TEST(Corpus, SheetNamesAndCells) {
    LUMO4_NEEDS_CORPUS();
    const TTextCheck texts[] = {
        {"boq/boq-1.xls", 1, 0, 0, u"分部分项工程量清单与计价表"},
        {"boq/boq-1.xls", 1, 2, 4, u"平整场地"},
        {"boq/boq-1.xls", 1, 4, 4, u"m2"},
        {"boq/boq-1-biff5.xls", 1, 0, 0, u"分部分项工程量清单与计价表"},
        {"boq/boq-1-biff5.xls", 1, 2, 4, u"平整场地"},
        {"boq/boq-1-biff5.xls", 1, 1, 4, u"010101001003"},
        {"boq/boq-1-biff5.xls", 1, 4, 4, u"m2"},
        {"sheetjs/crlf/CRLFX5_2.XLS", 0, 1, 0, u"abc\ndef"},
        {"sheetjs/crlf/CRLFX5_3.XLS", 0, 1, 1, u"abc\r\ndef"},  // a formula's STRING
        {"sheetjs/crlf/CRLFX5_4.XLS", 0, 1, 1, u"abc\r\ndef"},
        {"sheetjs/crlf/CRLFX5_5.XLS", 0, 1, 0, u"abc\ndef"},
        {"sheetjs/crlf/crlf.xls", 0, 1, 1, u"abc\r\ndef"},
        {"xlrd/Formate.xls", 0, 0, 0, u"Huber"},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.col) + "," + std::to_string(c.row));
        TXLSWorkbook wb;
        wb.Filename = Corpus(c.file);
        wb.Read();
        // Stops before indexing a sheet that does not exist. A fatal assertion leaves the whole
        // test, so the remaining entries are not checked either.
        ASSERT_LT(c.sheet, wb.Sheets.Count());
        // Both sides are converted to UTF-8 so that a failure prints readable text.
        EXPECT_EQ(Utf16ToUtf8(TextAt(wb, wb.Sheets[c.sheet], c.col, c.row)), Utf16ToUtf8(c.text));
    }
    const TNumberCheck numbers[] = {
        {"sheetjs/RkNumber.xls", 0, 2, 1, 10000000.0},
        {"sheetjs/biff5/RkNumber.xls", 0, 2, 1, 10000000.0},
        {"boq/boq-1.xls", 1, 5, 4, 765.952},
        {"boq/boq-1-biff5.xls", 1, 5, 4, 765.952},
    };
    for (const auto& c : numbers) {
        SCOPED_TRACE(c.file);
        TXLSWorkbook wb;
        wb.Filename = Corpus(c.file);
        wb.Read();
        // Exact equality is intended: the cell must yield the very double that the literal
        // denotes, such as 765.952, with no tolerance for rounding on the way.
        EXPECT_EQ(ValueAt(wb.Sheets[c.sheet], c.col, c.row), c.value);
    }
    TXLSWorkbook wb;
    wb.Filename = Corpus("boq/boq-1-biff5.xls");
    wb.Read();
    ASSERT_EQ(wb.Sheets.Count(), 3);
    EXPECT_EQ(wb.Sheets[1].Name(), "分部分项工程量清单");
    EXPECT_EQ(wb.Sheets[2].Name(), "措施项目清单");
    // The same object reads a second file. Index 1 must now name that file's sheet, which would
    // fail if the three earlier sheets were still at the front of the list.
    wb.Filename = Corpus("xlrd/Formate.xls");
    wb.Read();
    EXPECT_EQ(wb.Sheets[1].Name(), "ÖÄÜ");
}

TEST(Corpus, RefusedFiles) {
    LUMO4_NEEDS_CORPUS();
    const std::pair<const char*, const char*> refused[] = {
        {"sheetjs/password_2002_40_xor.xls", "Error on reading record # 2\rFile is password protected"},
        {"sheetjs/phpexcel_bad_cfb_dir.xls", "The compound file is damaged: two streams share sector 3"},
        {"xlrd/corrupted_error.xls", "The compound file is damaged: two streams share sector 2"},
    };
    for (auto [file, message] : refused) {
        SCOPED_TRACE(file);
        TXLSWorkbook wb;
        wb.Filename = Corpus(file);
        try {
            wb.Read();
            ADD_FAILURE() << "read";
        } catch (const std::exception& e) {
            // The whole message is compared, including the carriage return between its two parts,
            // so rewording an error means changing this table.
            EXPECT_STREQ(e.what(), message);
        }
    }
}

// Real files cut short anywhere are refused, not read as fewer cells. (A
// cut compound file fails in its container; the plain files are the ones
// whose record stream itself is cut.)
TEST(Corpus, CutCopiesAreRefused) {
    LUMO4_NEEDS_CORPUS();
    for (const char* file : {"sheetjs/crlf/CRLFX5_2.XLS", "sheetjs/crlf/CRLFX5_3.XLS", "sheetjs/crlf/CRLFX5_4.XLS",
                             "xlrd/biff4_no_format_no_window2.xls"}) {
        std::ifstream in(Corpus(file), std::ios::binary);
        const std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), {});
        // An unopened file gives an empty vector. This stops the test before size() - 4 could wrap
        // around or a cut at 40 could reach past the end.
        ASSERT_GT(whole.size(), 100u) << file;
        // Cuts near the start, in the middle and just before the end; a file of 1000 bytes would
        // be cut to 40, 500, 996 and 999 bytes.
        for (size_t cut : {size_t(40), whole.size() / 2, whole.size() - 4, whole.size() - 1}) {
            SCOPED_TRACE(std::string(file) + " cut at " + std::to_string(cut));
            TXLSWorkbook wb;
            try {
                wb.ReadData(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
                ADD_FAILURE() << "read";
            } catch (const EXLSError& e) {
                // Only part of the message is matched, so text around it may vary. An exception of
                // another type is not caught here and fails the test.
                EXPECT_NE(std::string(e.what()).find("ends before its end record"), std::string::npos) << e.what();
            }
        }
    }
}

}  // namespace
