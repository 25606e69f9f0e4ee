// The import run of the Excel command end to end: the corpus bill into a new
// project, appending or clearing, the log page with escaped workbook texts,
// a locked measure-item import, a cancelled matching step, a failing run
// rolled back, a failure of the command shown at its boundary, a log page
// that cannot be written, the project's bill library and lock option, and
// what the log page of a run lists.

#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "ExcelImportFixture.h"
#include "KiroEngine.h"
#include "Lumo4ImportFromExcelFrm.h"
#include "Lumo4NormDirectInput.h"
#include "TestHelpers.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const char* const kSuccess = "导入成功!\\r\\n注意：在报表预览界面执行导入后，报表不会立即刷新；";

std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 1;
    t.tm_hour = 12;
    return t;
}

// The corpus bill's sheet with Excel row 6 unticked, as the user would.
std::string BillScript(const std::string& afterImport = "") {
    return "form Lumo4ImportFromExcelForm\n"
           "select tvCatalog \"分部分项工程量清单\"\n"
           "click btnDB\n"
           "file \"" + kCorpusBill + "\"\n"
           "expect cmbSheet.Text \"分部分项工程量清单\"\n"
           "select cmbSheet \"分部分项工程量清单\"\n"
           "tick :TSplitStringGrid 1 9\n"
           "click btnImport\n" + afterImport +
           "prompt \"" + kSuccess + "\"\n"
           "click btnCancel\n";
}

std::string Dump(IKiroModel* model) {
    std::string out;
    ComPtr<IKiroDatabase> db = model->GetDatabase(0);
    for (int t = 0; t < db->GetTableCount(); ++t) {
        ComPtr<IKiroTable> table = db->GetTable(t);
        out += table->GetName() + "\n";
        if (table->IsPropTable()) {
            ComPtr<IKiroPropTable> props = table.As<IKiroPropTable>();
            for (int p = 0; p < props->GetPropertyCount(); ++p) {
                const std::string name = props->GetPropertyName(p);
                out += " " + name + "=" + (props->IsNull(name) ? "<null>" : props->GetAsString(name)) + "\n";
            }
            continue;
        }
        for (int r = 0; r < table->GetRecordCount(); ++r) {
            ComPtr<IKiroRecord> rec = table->GetRecord(r);
            out += " " + std::to_string(rec->GetID());
            for (int f = 0; f < rec->GetFieldCount(); ++f) {
                ComPtr<IKiroField> field = rec->GetField(f);
                out += "|" + (field->IsNull() ? std::string("<null>") : field->GetAsString());
            }
            out += "\n";
        }
    }
    return out;
}


TEST_F(ExcelImportTest, TheCorpusBillIsImportedShownAndLocked) {
    EXPECT_EQ(Run(BillScript()), "");
    ComPtr<IKiroTable> items = FindTable(project.Get(), "FBFX:BQItem");
    ASSERT_EQ(items->GetRecordCount(), 8);  // nine less the unticked Excel row 6
    ComPtr<IKiroRecord> first = items->GetRecord(0);
    EXPECT_EQ(first->GetAsString("Code"), "010101001003");
    EXPECT_EQ(first->GetAsString("Unit"), "m2");
    EXPECT_DOUBLE_EQ(first->GetAsFloat("QuantityExpr"), 765.952);
    for (int i = 0; i < items->GetRecordCount(); ++i) EXPECT_NE(items->GetRecord(i)->GetAsString("Code"), "010101002008");
    EXPECT_EQ(Count("FBFX:BQItemTitle"), 5);  // the root and four chapters
    EXPECT_TRUE(BQLocked());
    EXPECT_THAT(pages->ShownPages(), ElementsAre("Lumo4.Pages.BQItem"));
    EXPECT_THAT(pages->LookedUpKeys(), ElementsAre("BQItem"));
    EXPECT_THAT(hostCalls, ElementsAre("DoAfterExecute 1", "IgnoreLogRemark"));
    EXPECT_THAT(opener.calls, IsEmpty());  // nothing was left out
    EXPECT_FALSE(project->IsUpdating());
    EXPECT_FALSE(project->InTransaction());
}

// A cancelled question appends, as No does.
TEST_F(ExcelImportTest, ASecondImportClearsOnYesAndAppendsOnNo) {
    for (const char* answer : {"yes", "no", "cancel"}) {
        SCOPED_TRACE(answer);
        SetUp();
        ASSERT_EQ(Run(BillScript()), "");
        ASSERT_EQ(Run(BillScript(std::string("confirm \"当前页面存在内容*\" ") + answer + "\n")), "");
        EXPECT_EQ(Count("FBFX:BQItem"), std::string(answer) == "yes" ? 8 : 16);
        TearDown();
    }
}

TEST_F(ExcelImportTest, TheLogPageEscapesWorkbookTextsAndIsOpenedOnce) {
    std::string script = "form Lumo4ImportFromExcelForm\n"
                         "click btnDB\n"
                         "file \"" + kFixtures + "escape.xls\"\n"
                         "expect cmbSheet.Text \"清单<1>\"\n"
                         // The rules see no item code in it; the user marks the row.
                         "menu :TSplitStringGrid 3 8 \"清单项\"\n"
                         "click btnImport\n"
                         "prompt \"" + std::string(kSuccess) + "\"\n"
                         "click btnCancel\n";
    onDialog = [&](TLumo4ImportFromExcelForm&) { command->Log().SetClock(FixedTime); };
    EXPECT_EQ(Run(script), "");
    const std::string page = (programFolder / "1486970880.htm").string();
    ASSERT_EQ(opener.calls.size(), 1u);
    EXPECT_THAT(opener.calls[0].second, ElementsAre("xdg-open", page));
    const std::string html = ReadFile(page);
    EXPECT_THAT(html, HasSubstr("010101001001&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_THAT(html, Not(HasSubstr("<script")));
    EXPECT_THAT(html, HasSubstr("清单计价\\分部分项工程量清单\\清单&lt;1&gt;"));
    // The rejected row is named by its row in Excel (the fifth).
    EXPECT_THAT(html, HasSubstr("<i><font color=\"#008000\"> 5 </font></i>"));
    ASSERT_EQ(Count("FBFX:BQItem"), 1);
    EXPECT_EQ(FindTable(project.Get(), "FBFX:BQItem")->GetRecord(0)->GetAsString("Description"), "挖一般土方 & <b>");
}

// Every ticked row rejected: nothing is asked, cleared or written, and the
// user still gets the page that says why.
TEST_F(ExcelImportTest, AnImportTableWithoutRecordsStopsButShowsTheRejectedRows) {
    ComPtr<IKiroTable> items = FindTable(project.Get(), "FBFX:BQItem");
    ComPtr<IKiroRecord> old = items->NewRecord();
    old->SetAsString("Code", "010101001999");
    items->Append(old.Get());
    const std::string before = Dump(project.Get());
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kFixtures + "escape.xls\"\n"
                  "click acCancelAll\n"
                  "menu :TSplitStringGrid 3 8 \"清单项\"\n"
                  "click btnImport\n"
                  "prompt \"您没有进行行数据识别或者没有识别出行数据.您可以在每条记录上进行手动行识别.\"\n"
                  "click btnCancel\n"),
              "");
    EXPECT_EQ(Dump(project.Get()), before);
    ASSERT_EQ(opener.calls.size(), 1u);
    const std::string html = ReadFile(opener.calls[0].second[1]);
    EXPECT_THAT(html, HasSubstr("010101001001&lt;script&gt;"));
    // Titled like the page of an import that ran.
    EXPECT_THAT(html, HasSubstr("<h1>清单计价\\分部分项工程量清单\\清单&lt;1&gt;</h1>"));
    EXPECT_THAT(hostCalls, ElementsAre("IgnoreLogRemark"));
    EXPECT_THAT(pages->ShownPages(), IsEmpty());
}

TEST_F(ExcelImportTest, ALogPageThatCannotBeWrittenLeavesTheImportASuccess) {
    SystemSettings().programFolder = (programFolder / "no-such-folder").string() + "/";
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kFixtures + "escape.xls\"\n"
                  "menu :TSplitStringGrid 3 8 \"清单项\"\n"
                  "click btnImport\n"
                  "prompt \"" + std::string(kSuccess) + "\"\n"
                  "prompt \"导入日志写入失败!\\n\\r详细信息:*\"\n"
                  "click btnCancel\n"),
              "");
    EXPECT_EQ(Count("FBFX:BQItem"), 1);
    EXPECT_THAT(hostCalls, ElementsAre("DoAfterExecute 1", "IgnoreLogRemark"));
    EXPECT_TRUE(BQLocked());
}

TEST_F(ExcelImportTest, ALockedMeasureImportShowsItsPageAndLeavesTheBillUnlocked) {
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "expect tvCatalog.Items \"措施项目清单\"\n"
                  "click btnDB\n"
                  "file \"" + kCorpusBill + "\"\n"
                  "expect cmbSheet.Text \"措施项目清单\"\n"
                  "click btnImport\n"
                  "prompt \"" + std::string(kSuccess) + "\"\n"
                  "click btnCancel\n",
                  1),
              "");
    EXPECT_GT(Count("CSXM:MeasureItem"), 0);
    EXPECT_EQ(Count("FBFX:BQItem"), 0);
    EXPECT_THAT(pages->ShownPages(), ElementsAre("Lumo4.Pages.Measure"));
    EXPECT_FALSE(BQLocked());
}

TEST_F(ExcelImportTest, ACancelledMatchingStepWritesAndShowsNothing) {
    const std::filesystem::path history = programFolder / "history.Kiro";
    KiroEngine().SaveModel(LoadKiroModel(LUMO4_OUTPUT_DIR "/bin/Template/Project.Kiro").Get(), history.string());
    int matchings = 0;
    matchRunner = [&](IPavoExtension*, IKiroModel* historyModel, IKiroTable* importTable) {
        ++matchings;
        EXPECT_NE(historyModel, nullptr);
        EXPECT_EQ(importTable->GetRecordCount(), 13);
        return TBQItemMatchResult{};
    };
    const std::string before = Dump(project.Get());
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kCorpusBill + "\"\n"
                  "click btnLumo\n"
                  "file \"" + history.string() + "\"\n"
                  "click btnImport\n"
                  "click btnCancel\n"),
              "");
    EXPECT_EQ(matchings, 1);
    EXPECT_EQ(Dump(project.Get()), before);
    EXPECT_THAT(pages->ShownPages(), IsEmpty());
    EXPECT_THAT(hostCalls, ElementsAre("IgnoreLogRemark"));
    EXPECT_THAT(opener.calls, IsEmpty());
}

// A run that fails after the page was cleared and the rows written loses
// nothing: the project is as it was, the failure is shown, and the host is
// not told of an import. Here the matching result lacks its resources, so
// the copy of the matched compositions fails after every row is in.
TEST_F(ExcelImportTest, AFailingRunIsRolledBackAndReported) {
    ComPtr<IKiroTable> items = FindTable(project.Get(), "FBFX:BQItem");
    ComPtr<IKiroRecord> old = items->NewRecord();
    old->SetAsString("Code", "010101001999");
    old->SetAsString("Description", "旧清单");
    items->Append(old.Get());
    const std::filesystem::path history = programFolder / "history.Kiro";
    KiroEngine().SaveModel(LoadKiroModel(LUMO4_OUTPUT_DIR "/bin/Template/Project.Kiro").Get(), history.string());
    matchRunner = [&](IPavoExtension*, IKiroModel* historyModel, IKiroTable*) {
        return TBQItemMatchResult{false, KiroEngine().CreateModel(true), ComPtr<IKiroModel>(historyModel)};
    };
    const std::string before = Dump(project.Get());
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kCorpusBill + "\"\n"
                  "click btnLumo\n"
                  "file \"" + history.string() + "\"\n"
                  "click btnImport\n"
                  "confirm \"当前页面存在内容*\" yes\n"
                  "prompt \"导入Excel文件失败!可能是某些必要更没有识别, 请重新识别Excel列\\n\\r详细信息:匹配结果中没有数据表[Resource]*\"\n"
                  "click btnCancel\n"),
              "");
    EXPECT_EQ(Dump(project.Get()), before);
    EXPECT_FALSE(project->IsUpdating());
    EXPECT_FALSE(project->InTransaction());
    EXPECT_THAT(hostCalls, ElementsAre("IgnoreLogRemark"));
    EXPECT_THAT(pages->ShownPages(), IsEmpty());
    EXPECT_THAT(opener.calls, IsEmpty());
    EXPECT_FALSE(BQLocked());
}

// The command's Execute is the boundary to the host: whatever its work
// throws, a standard exception or any other, is shown with its cause and the
// command returns with the project as it was.
TEST_F(ExcelImportTest, AFailureOfTheCommandIsShownWithItsCauseAndTheHostGoesOn) {
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { throw std::runtime_error("the dialog broke"); }, "the dialog broke"},
        {[] { throw 42; }, "未知错误"},
    };
    for (const auto& [fail, cause] : cases) {
        SCOPED_TRACE(cause);
        SetUp();
        const std::string before = Dump(project.Get());
        onDialog = [&fail = fail](TLumo4ImportFromExcelForm&) { fail(); };
        EXPECT_EQ(Run(std::string("prompt \"导入Excel文件失败!\\n\\r详细信息: ") + cause + "\"\n"), "");
        EXPECT_EQ(Dump(project.Get()), before);
        EXPECT_FALSE(project->IsUpdating());
        EXPECT_THAT(pages->ShownPages(), IsEmpty());
    }
}

// The bid-evaluation materials stop at a row they cannot write: the whole
// run is undone, the page that Yes cleared included.
TEST_F(ExcelImportTest, AFailingBidEvaluationImportIsRolledBack) {
    ComPtr<IKiroTable> materials = FindTable(project.Get(), "MaterialForEvaluation");
    ComPtr<IKiroRecord> old = materials->NewRecord();
    old->SetAsString("PartACode", "OLD1");
    old->SetAsString("Description", "原有材料");
    materials->Append(old.Get());
    ComPtr<IKiroTable> supply = FindTable(project.Get(), "SupplyTypeDict");
    for (int i = supply->GetRecordCount() - 1; i >= 0; --i)
        if (supply->GetRecord(i)->GetAsString("Description") == "自行采购") supply->Delete(i);
    const std::string before = Dump(project.Get());
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kFixtures + "owner.xls\"\n"
                  "expect cmbSheet.Text \"甲方评标材料表\"\n"
                  "click btnImport\n"
                  "confirm \"当前页面存在内容*\" yes\n"
                  "prompt \"导入Excel文件失败!可能是某些必要更没有识别, 请重新识别Excel列\\n\\r详细信息:字典*\"\n"
                  "click btnCancel\n",
                  4),
              "");
    EXPECT_EQ(Dump(project.Get()), before);
    EXPECT_FALSE(project->IsUpdating());
    EXPECT_FALSE(project->InTransaction());
    EXPECT_THAT(hostCalls, ElementsAre("IgnoreLogRemark"));
    EXPECT_THAT(pages->ShownPages(), IsEmpty());
}


// The items take the bill library of the project they go into.
TEST_F(ExcelImportTest, ImportedBillItemsTakeTheProjectsBillLibrary) {
    GetOptionTable(project.Get())->SetAsInteger("BQDBID", 7);
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kFixtures + "sample-bill.xls\"\n"
                  "click btnImport\n"
                  "prompt \"" + std::string(kSuccess) + "\"\n"
                  "click btnCancel\n"),
              "");
    ComPtr<IKiroTable> items = FindTable(project.Get(), "FBFX:BQItem");
    ASSERT_EQ(items->GetRecordCount(), 5);
    for (int i = 0; i < items->GetRecordCount(); ++i) EXPECT_EQ(items->GetRecord(i)->GetAsString("DBID"), "7");
}

// A project whose options have no "BQLocked" gets its bill items all the
// same, and no such option.
TEST_F(ExcelImportTest, AProjectWithoutTheLockOptionIsNotGivenOne) {
    ComPtr<IKiroTable> options = GetOptionTable(project.Get()).As<IKiroTable>();
    for (int i = options->GetRecordCount() - 1; i >= 0; --i)
        if (GetOptionTable(project.Get())->GetPropertyName(i) == "BQLocked") options->Delete(i);
    ASSERT_FALSE(GetOptionTable(project.Get())->HasProperty("BQLocked"));
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kFixtures + "sample-bill.xls\"\n"
                  "click btnImport\n"
                  "prompt \"" + std::string(kSuccess) + "\"\n"
                  "click btnCancel\n"),
              "");
    EXPECT_EQ(Count("FBFX:BQItem"), 5);
    EXPECT_THAT(pages->ShownPages(), ElementsAre("Lumo4.Pages.BQItem"));
    EXPECT_FALSE(GetOptionTable(project.Get())->HasProperty("BQLocked"));
}


// The page of a run of the sample bill; `adjust` changes the import table
// the dialog built before the command imports it.
class ImportLogAfterARunTest : public ExcelImportTest {
protected:
    std::string RunSampleBill(std::function<void(IKiroTable&)> adjust, const std::string& history = "") {
        onDialog = [&, adjust](TLumo4ImportFromExcelForm& form) {
            command->Log().SetClock(FixedTime);
            form.SetOnImport([&, adjust](const TExcelImportRequest& request) {
                if (adjust) adjust(*request.ExcelModel->GetDatabase(0)->GetTable(0));
                return command->ImportFromForm(request);
            });
        };
        std::string script = "form Lumo4ImportFromExcelForm\n"
                             "click btnDB\n"
                             "file \"" + kFixtures + "sample-bill.xls\"\n";
        if (!history.empty()) script += "click btnLumo\nfile \"" + history + "\"\n";
        script += "click btnImport\n"
                  "prompt \"" + std::string(kSuccess) + "\"\n"
                  "click btnCancel\n";
        EXPECT_EQ(Run(script), "");
        EXPECT_EQ(opener.calls.size(), 1u);
        return opener.calls.empty() ? std::string() : ReadFile(opener.calls[0].second.back());
    }
};

const char* const kErrorRow = "\t\t\t\t\t<tr>\r\n"
                              "<td width=\"400\" height=\"16\"><font color=\"#008000\"><i> %CODE% </i></font></td>\r\n"
                              "<td width=\"400\" height=\"16\"><font color=\"#008000\"><i> %WHY% </i></font></td>\r\n"
                              "</tr>\r\n";

std::string ErrorRow(const std::string& code, const std::string& why) {
    std::string row = kErrorRow;
    row.replace(row.find("%CODE%"), 6, code);
    row.replace(row.find("%WHY%"), 5, why);
    return row;
}

// A record without its code is named by its place in the import table (the
// fourth record: the title A.1 and two items come first); a title without
// its name is not checked after the import.
TEST_F(ImportLogAfterARunTest, ARecordWithoutItsCodeIsNamedByItsPlaceAndTitlesAreNotChecked) {
    const std::string page = RunSampleBill([](IKiroTable& table) {
        ASSERT_EQ(table.GetRecord(3)->GetAsString("_RecordType"), "Item");
        table.GetRecord(3)->SetNull("Code");
        ASSERT_EQ(table.GetRecord(4)->GetAsString("_RecordType"), "Title");
        table.GetRecord(4)->SetNull("Description");
    });
    EXPECT_THAT(page, HasSubstr("<h1>清单计价\\分部分项工程量清单\\分部分项工程量清单</h1>"));
    EXPECT_THAT(page, Not(HasSubstr("<!--RPL_")));
    EXPECT_THAT(page, HasSubstr("<!--??@ErrorImportToLumo4-->\n<h2>导入后检查出错的记录</h2>\n"));
    EXPECT_THAT(page, HasSubstr("<table class=\"errors\">\n\t<tr>\n\t\t<th width=\"400\" height=\"16\">编码</th>\n\t\t<th width=\"400\" height=\"16\">原因</th>\n\t</tr>\n" +
                                ErrorRow("第[4]行", "[编码]为空") + "\n</table>"));
    EXPECT_THAT(page, HasSubstr("<!--\n<h2>以下Excel行没有导入</h2>"));
    EXPECT_THAT(page, HasSubstr("<!--\n<h2>没有匹配到历史工程的清单</h2>"));
    EXPECT_THAT(page, Not(HasSubstr("[名称]为空")));
}


// The matching step kept the first item only: the other Excel items are
// listed with their Excel rows and values, the titles are not.
TEST_F(ImportLogAfterARunTest, TheBillItemsTheMatchingStepLeftOutAreListed) {
    const std::filesystem::path history = programFolder / "history.Kiro";
    KiroEngine().SaveModel(LoadKiroModel(LUMO4_OUTPUT_DIR "/bin/Template/Project.Kiro").Get(), history.string());
    matchRunner = [&](IPavoExtension*, IKiroModel* historyModel, IKiroTable* importTable) {
        ComPtr<IKiroModel> result = LoadKiroModel(LUMO4_OUTPUT_DIR "/bin/Template/Project.Kiro");
        ComPtr<IKiroTable> matched = FindTable(result.Get(), "FBFX:BQItem");
        ComPtr<IKiroRecord> first = matched->NewRecord();
        first->SetID(importTable->GetRecord(1)->GetID());
        matched->Append(first.Get());
        return TBQItemMatchResult{false, result, ComPtr<IKiroModel>(historyModel)};
    };
    const std::string page = RunSampleBill(nullptr, history.string());
    auto row = [](std::initializer_list<const char*> cells) {
        std::string text = "\t\t\t\t\t<tr>\r\n";
        for (const char* cell : cells)
            text += std::string("<td width=\"160\"><i><font color=\"#008000\"> ") + cell + " </font></i></td>\r\n";
        return text + "</tr>\r\n";
    };
    EXPECT_THAT(page, HasSubstr("<!--??@NotMatchedExcelBQItem-->\n<h2>没有匹配到历史工程的清单</h2>"));
    EXPECT_THAT(page, Not(HasSubstr("> 010101001001 <")));  // matched
    EXPECT_THAT(page, HasSubstr(row({"6", "010101002001", "挖一般土方", "m3", "1280.25"}) +
                                row({"7", "010103001001", "回填方", "m3", "860"}) +
                                row({"9", "010501001001", "垫层", "m3", "36.8"}) +
                                row({"10", "010515001001", "现浇构件钢筋", "t", "12.345"}) + "\n</table>"));
    EXPECT_THAT(page, Not(HasSubstr("> A.1 <")));
    EXPECT_THAT(page, Not(HasSubstr("> A.4 <")));
}

// The notes of the strategy (here: norm codes that no library knows) are
// in the section of records that failed after the import.
TEST_F(ImportLogAfterARunTest, TheStrategysNotesAreListed) {
    GetOptionTable(project.Get())->SetAsInteger("EstiType", 2);
    RegisterNormDirectInputService(ext->Registry().Get());
    onDialog = [&](TLumo4ImportFromExcelForm&) { command->Log().SetClock(FixedTime); };
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kFixtures + "norm-items.xls\"\n"
                  "expect cmbSheet.Text \"预算书子目表\"\n"
                  "click btnImport\n"
                  "prompt \"" + std::string(kSuccess) + "\"\n"
                  "click btnCancel\n"),
              "");
    ASSERT_EQ(opener.calls.size(), 1u);
    const std::string page = ReadFile(opener.calls[0].second.back());
    EXPECT_THAT(page, HasSubstr("<h1>定额计价\\预算书子目导入\\预算书子目表</h1>"));
    EXPECT_THAT(page, HasSubstr(ErrorRow("9-99", "不能识别子目[9-99], 以补充子目导入到工程中")));
}

// Each press imports with a strategy of its own: the page of a second
// import in the same dialog lists that import's notes, none of the first's.
TEST_F(ImportLogAfterARunTest, ASecondImportInTheDialogListsOnlyItsOwnNotes) {
    GetOptionTable(project.Get())->SetAsInteger("EstiType", 2);
    RegisterNormDirectInputService(ext->Registry().Get());
    onDialog = [&](TLumo4ImportFromExcelForm&) { command->Log().SetClock(FixedTime); };
    EXPECT_EQ(Run("form Lumo4ImportFromExcelForm\n"
                  "click btnDB\n"
                  "file \"" + kFixtures + "norm-items.xls\"\n"
                  "click btnImport\n"
                  "prompt \"" + std::string(kSuccess) + "\"\n"
                  "click btnImport\n"
                  "confirm \"当前页面存在子目项，是否要清空子目项，是表示清空子目项，否表示追加\" no\n"
                  "prompt \"" + std::string(kSuccess) + "\"\n"
                  "click btnCancel\n"),
              "");
    ASSERT_EQ(opener.calls.size(), 2u);
    const std::string page = ReadFile(opener.calls[1].second.back());
    const std::string note = ErrorRow("9-99", "不能识别子目[9-99], 以补充子目导入到工程中");
    const std::size_t first = page.find(note);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(page.find(note, first + 1), std::string::npos);
}

}  // namespace
