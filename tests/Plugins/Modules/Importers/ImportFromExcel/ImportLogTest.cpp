// The import log and its report page: rows and title escaped, sections
// filled or commented out, the page named by the DOS date and time, and only
// the log's own earlier pages removed.

#include <gmock/gmock.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "FullDisk.h"
#include "KiroEngine.h"
#include "Lumo4ImportLog.h"
#include "PavoHost.h"
#include "SystemSettings.h"
#include "TestFolders.h"
#include "TestHelpers.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 1;
    t.tm_hour = 12;
    return t;
}


class ImportLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        programFolder = NewTestFolder("log");
        fs::remove_all(programFolder);
        fs::create_directories(programFolder);
        previousFolder = SystemSettings().programFolder;
        SystemSettings().programFolder = programFolder.string() + "/";
        ext = MakeCom<TPavoExtension>(MakeCom<TPavoModule>("Lumo4.modules.Importers", kModuleFolder),
                                      MakeCom<TPavoRegistry>());
    }
    void TearDown() override {
        SystemSettings().programFolder = previousFolder;
        fs::remove_all(programFolder);
    }

    std::unique_ptr<TLumo4ImportLog> NewLog() {
        auto log = std::make_unique<TLumo4ImportLog>(ComPtr<IPavoExtension>(ext.Get()));
        log->SetClock(FixedTime);
        return log;
    }

    static constexpr const char* kModuleFolder = LUMO4_OUTPUT_DIR "/modules/first/";
    fs::path programFolder;
    std::string previousFolder;
    ComPtr<TPavoExtension> ext;
};

TEST(ImportLogFormatTest, DosDateTimeAndDateText) {
    EXPECT_EQ(DosDateTime(FixedTime()), 1486970880);
    std::tm t = FixedTime();
    t.tm_sec = 59;  // two-second units: 59 s is stored as 58
    EXPECT_EQ(DosDateTime(t), 1486970880 + 29);
    t.tm_year = 2044 - 1900;  // the date's upper bit set: a negative number
    EXPECT_LT(DosDateTime(t), 0);
    EXPECT_EQ(LogDateTimeText(FixedTime()), "2024/5/1 12:00:00");
}

TEST(ImportLogFormatTest, RowValuesAreEscapedAndNeverScannedAgain) {
    EXPECT_EQ(FormatHtmlRow("<td>%s</td><td>%s</td>", {"a%sb", "<&>\"'"}),
              "<td>a%sb</td><td>&lt;&amp;&gt;&quot;&#39;</td>");
    EXPECT_EQ(FormatHtmlRow("%s|%s", {"only"}), "only|");
}

TEST_F(ImportLogTest, EntriesAreAddedAsTheirRulesSay) {
    auto log = NewLog();
    EXPECT_TRUE(log->IsLogEmpty());
    log->AddNotImported("5", "");  // an empty reason adds nothing
    EXPECT_TRUE(log->IsLogEmpty());
    log->AddImportError("010101001001", "");  // here it adds a record
    EXPECT_FALSE(log->IsLogEmpty());
    log->ClearLog();
    EXPECT_TRUE(log->IsLogEmpty());
}

TEST_F(ImportLogTest, ReportEscapesWorkbookTextsAndCommentsOutEmptySections) {
    auto log = NewLog();
    log->SetLogTitle("清单计价", "分部分项工程量清单", "表<1>");
    log->AddImportError("010101001001<script>alert(1)</script>", "[名称]为空 %s");
    const std::string path = log->BuildLogReport();
    EXPECT_EQ(fs::path(path).filename(), "1486970880.htm");
    EXPECT_EQ(fs::path(path).parent_path(), programFolder);
    const std::string page = ReadFile(path);
    EXPECT_THAT(page, HasSubstr("010101001001&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_THAT(page, Not(HasSubstr("<script")));
    EXPECT_THAT(page, HasSubstr("[名称]为空 %s"));
    // The title in both of its places, escaped; the date as the system writes it.
    const std::string title = "清单计价\\分部分项工程量清单\\表&lt;1&gt;";
    const std::size_t first = page.find(title);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(page.find(title, first + 1), std::string::npos);
    EXPECT_THAT(page, Not(HasSubstr("<!--RPL_")));
    EXPECT_THAT(page, HasSubstr("2024/5/1 12:00:00"));
    // The row as the log writes it.
    EXPECT_THAT(page, HasSubstr("\t\t\t\t\t<tr>\r\n<td width=\"400\" height=\"16\"><font color=\"#008000\"><i> "
                                "010101001001&lt;script&gt;alert(1)&lt;/script&gt; </i></font></td>\r\n"));
    // The two empty sections became comments; the filled one did not.
    EXPECT_THAT(page, HasSubstr("<!--\n<h2>以下Excel行没有导入"));
    EXPECT_THAT(page, HasSubstr("<!--\n<h2>没有匹配到历史工程的清单"));
    EXPECT_THAT(page, Not(HasSubstr("<!--\n<h2>导入后检查出错的记录")));
}

TEST_F(ImportLogTest, UnmatchedBillItemsTakeTheirExcelRowAndValues) {
    auto log = NewLog();
    ComPtr<IKiroModel> excel = KiroEngine().CreateModel(true);
    ComPtr<IKiroTable> table = excel->GetDatabase(0)->GetTables()->Add("ExcelTable");
    for (const char* name : {"_ExcelRowNo", "SequenceNo", "Description", "Unit", "Amount"})
        table->GetSchemas()->Add(fkValue, name);
    ComPtr<IKiroRecord> row = table->NewRecord();
    row->SetAsString("_ExcelRowNo", "12");
    row->SetAsString("SequenceNo", "3.1");
    row->SetAsString("Description", "<b>土方</b>");
    row->SetAsString("Unit", "m3");
    row->SetAsString("Amount", "1,200.50");
    table->Append(row.Get());
    log->AddNotMatchedBQItem(row.Get());

    const std::string page = ReadFile(log->BuildLogReport());
    for (const char* text : {"> 12 <", "> 3.1 <", "> &lt;b&gt;土方&lt;/b&gt; <", "> m3 <", "> 1,200.50 <"})
        EXPECT_THAT(page, HasSubstr(text));
}

TEST_F(ImportLogTest, OnlyTheLogsOwnEarlierPagesAreRemoved) {
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(programFolder / name, std::ios::binary) << text;
    };
    write("readme.htm", kLumo4ImportLogMarker);
    write("2024.html", kLumo4ImportLogMarker);
    write("1234567890.htm", "a page someone else keeps");
    write("-42.htm", std::string("old log ") + kLumo4ImportLogMarker);
    write("77.htm", std::string("old log ") + kLumo4ImportLogMarker);

    auto log = NewLog();
    log->AddImportError("A", "B");
    const std::string first = log->BuildLogReport();
    for (const char* kept : {"readme.htm", "2024.html", "1234567890.htm"}) EXPECT_TRUE(fs::exists(programFolder / kept)) << kept;
    EXPECT_FALSE(fs::exists(programFolder / "-42.htm"));
    EXPECT_FALSE(fs::exists(programFolder / "77.htm"));
    // Written again within the same two seconds: the same name, replaced.
    EXPECT_EQ(log->BuildLogReport(), first);
    EXPECT_TRUE(fs::exists(first));
}

// A link planted under the name the next page takes (to a file, or to
// where none is yet) is replaced by the page; what it points to is never
// written.
TEST_F(ImportLogTest, ThePageNeverFollowsALinkPlantedUnderItsName) {
    const fs::path outside = programFolder / "outside";
    fs::create_directories(outside);
    const fs::path page = programFolder / (std::to_string(DosDateTime(FixedTime())) + ".htm");
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "a link to no file yet" : "a link to a file");
        const fs::path victim = outside / (dangling ? "new.txt" : "kept.txt");
        if (!dangling) std::ofstream(victim) << "kept";
        fs::remove(page);
        fs::create_symlink(victim, page);
        auto log = NewLog();
        log->AddImportError("A", "B");
        EXPECT_EQ(log->BuildLogReport(), page.string());
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(page)));
        EXPECT_THAT(ReadFile(page), HasSubstr(kLumo4ImportLogMarker));
        if (dangling) {
            EXPECT_FALSE(fs::exists(victim));
        } else {
            EXPECT_EQ(ReadFile(victim), "kept");
        }
    }
}

// A disk that fills up while the page is written leaves no page, empty or
// cut short, and no file of the writing.
TEST_F(ImportLogTest, APageThatCannotBeWrittenWhollyLeavesNothing) {
    auto log = NewLog();
    log->AddImportError("A", std::string(10000, 'r'));
    std::string error;
    {
        const TFileSizeLimit limit(512);
        try {
            log->BuildLogReport();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    EXPECT_THAT(error, HasSubstr("Cannot write the import log page " + programFolder.string() + "/"));
    EXPECT_TRUE(fs::is_empty(programFolder)) << fs::directory_iterator(programFolder)->path();
}

TEST_F(ImportLogTest, MissingTemplatesAreErrorsNamingTheFile) {
    const fs::path bare = programFolder / "bare-module";
    fs::create_directories(bare);
    ComPtr<TPavoExtension> bareExt = MakeCom<TPavoExtension>(
        MakeCom<TPavoModule>("Lumo4.modules.Importers", bare.string() + "/"), MakeCom<TPavoRegistry>());
    try {
        TLumo4ImportLog log{ComPtr<IPavoExtension>(bareExt.Get())};
        FAIL() << "a log without its template model";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("LogKiro/TempKiro.Kiro"));
    }
    // A module folder with the model but without the page template.
    fs::create_directories(bare / "LogKiro");
    fs::copy_file(std::string(kModuleFolder) + "LogKiro/TempKiro.Kiro", bare / "LogKiro" / "TempKiro.Kiro");
    TLumo4ImportLog log{ComPtr<IPavoExtension>(bareExt.Get())};
    log.AddImportError("A", "B");
    try {
        log.BuildLogReport();
        FAIL() << "a report without its page template";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("LogImportFromExcel.htm"));
    }
}

}  // namespace
