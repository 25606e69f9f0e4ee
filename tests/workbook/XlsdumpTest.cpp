// The xlsdump tool over the tests' bill and the corpus of real workbooks:
// every file the reader accepts is printed, refused files exit with 1 and
// their error on standard error, and a few files give exactly their golden
// dumps (golden/, written by golden/make_golden.sh).

#include "Corpus.h"
#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

struct TRun {
    int status;
    std::string out;
};

// The arguments go into a command line as they are, so callers must quote file names. Standard
// error is dropped: tests see only the exit status and the dump.
TRun Xlsdump(const std::string& args) {
    const TProgramRun run = RunProgram(std::string(LUMO4_OUTPUT_DIR) + "/bin/xlsdump " + args + " 2>/dev/null");
    return {run.status, run.output};
}

// Both helpers add the single quotes that `Xlsdump` expects, so a name must not contain one
// itself.
std::string Corpus(const char* name) { return "'" + test_support::CorpusFile(name) + "'"; }
std::string Workbook(const char* name) { return "'" LUMO4_WORKBOOKS_DIR "/" + std::string(name) + "'"; }

TEST(Xlsdump, PrintsSheetsAndCells) {
    // An "S" line gives a sheet's index and name; a "C" line gives a cell's position, a type
    // letter ("s" for text, "n" for a number) and its value. A line break inside a text is printed
    // as a backslash and "n", which keeps each cell on one line.
    TRun run = Xlsdump(Workbook("boq-1.xls"));
    ASSERT_EQ(run.status, 0);
    for (const char* line : {"S\t0\t封面\n", "S\t1\t分部分项工程量清单\n", "S\t2\t措施项目清单\n",
                             "C\t4\t2\ts\t平整场地\n", "C\t4\t3\ts\t1.部位:屋面\\n2.等级:C15\n",
                             "C\t4\t4\ts\tm2\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    TRun values = Xlsdump(Workbook("boq-1-biff5.xls") + " --values");
    ASSERT_EQ(values.status, 0);
    EXPECT_NE(values.out.find("C\t4\t2\ts\t平整场地\n"), std::string::npos);
    EXPECT_NE(values.out.find("C\t4\t0\tn\t1\n"), std::string::npos);
}

TEST(Xlsdump, EveryCorpusFileIsPrintedOrRefused) {
    LUMO4_NEEDS_CORPUS();
    const char* accepted[] = {
        "boq/boq-1.xls", "boq/boq-1-biff5.xls", "sheetjs/1904/1900.xls", "sheetjs/1904/1904.xls",
        "sheetjs/AutoFilter.xls", "sheetjs/BlankSheetTypes.xls", "sheetjs/ErrorTypes.xls",
        "sheetjs/LONumbers.xls", "sheetjs/RkNumber.xls", "sheetjs/comments_stress_test.xls",
        "sheetjs/defined_names_unicode.xls", "sheetjs/formula_stress_test.xls",
        "sheetjs/merge_cells.xls", "sheetjs/number_format.xls", "sheetjs/sushi.xls",
        "sheetjs/text_and_numbers.xls", "sheetjs/biff5/ErrorTypes.xls", "sheetjs/biff5/RkNumber.xls",
        "sheetjs/biff5/defined_names_simple.xls", "sheetjs/biff5/merge_cells.xls",
        "sheetjs/biff5/number_format.xls", "sheetjs/biff5/rich_text_stress.xls",
        "sheetjs/biff5/text_and_numbers.xls", "sheetjs/crlf/CRLFX5_2.XLS", "sheetjs/crlf/CRLFX5_3.XLS",
        "sheetjs/crlf/CRLFX5_4.XLS", "sheetjs/crlf/CRLFX5_5.XLS", "sheetjs/crlf/crlf.xls",
        "xlrd/Formate.xls", "xlrd/biff4_no_format_no_window2.xls", "xlrd/namesdemo.xls", "xlrd/ragged.xls",
    };
    for (const char* file : accepted) {
        TRun run = Xlsdump(Corpus(file));
        EXPECT_EQ(run.status, 0) << file;
        // `rfind` from position 0 can match only at the start, so this checks that the dump begins
        // with sheet 0.
        EXPECT_EQ(run.out.rfind("S\t0\t", 0), 0u) << file;
    }
    // The last name does not exist at all; a file that cannot be found must end with the same
    // status as a refused one.
    for (const char* file : {"sheetjs/password_2002_40_xor.xls", "sheetjs/phpexcel_bad_cfb_dir.xls",
                             "xlrd/corrupted_error.xls", "no/such/file.xls"})
        EXPECT_EQ(Xlsdump(Corpus(file)).status, 1) << file;
}

// The first line where two dumps differ, for the failure message.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
    std::istringstream a(expected), b(actual);
    std::string x, y;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(a, x));
        const bool moreB = static_cast<bool>(std::getline(b, y));
        if (!moreA && !moreB) return "no line differs";
        if (!moreA || !moreB || x != y)
            return "line " + std::to_string(line) + ": expected \"" + (moreA ? x : "<end>") + "\", got \"" +
                   (moreB ? y : "<end>") + "\"";
    }
}

TEST(Xlsdump, FilesGiveTheirGoldenDumps) {
    LUMO4_NEEDS_CORPUS();
    namespace fs = std::filesystem;
    const fs::path golden = fs::path(LUMO4_SOURCE_DIR) / "tests/workbook/golden";
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(golden)) {
        std::string name = entry.path().filename().string();
        if (!name.ends_with(".dump")) continue;
        const bool values = name.ends_with(".values.dump");
        // Cuts off ".values.dump" (12 characters) or ".dump" (5). Then "__" stands for a directory
        // separator: "xlrd__ragged.xls.dump" leads to the corpus file "xlrd/ragged.xls".
        name.resize(name.size() - (values ? 12 : 5));
        for (std::size_t at; (at = name.find("__")) != std::string::npos;) name.replace(at, 2, "/");
        // Binary mode keeps the bytes as stored, since the comparison is exact.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const TRun run = Xlsdump(Corpus(name.c_str()) + (values ? " --values" : ""));
        ASSERT_EQ(run.status, 0) << name;
        // EXPECT_TRUE instead of EXPECT_EQ keeps two whole dumps out of the failure message; only
        // the first differing line is shown, and the loop goes on to the next file.
        EXPECT_TRUE(run.out == expected) << name << (values ? " --values" : "") << ": "
                                         << FirstDifference(expected, run.out)
                                         << " (golden/make_golden.sh rewrites the dumps)";
        ++compared;
    }
    // Without this check a directory with no dumps would pass, having compared nothing.
    EXPECT_GT(compared, 0) << "no golden dumps in " << golden;
}

}  // namespace
